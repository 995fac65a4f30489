#include "TestCommon.h"

#include <unistd.h>

#include "mekError.h"

namespace fs = std::filesystem;

void TTempDirTest::SetUp() {
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    dir = fs::temp_directory_path() / ("quill_" + std::string(test->test_suite_name()) + "_" +
                                       test->name() + "_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
}

void TTempDirTest::TearDown() {
    std::error_code ec;
    fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(dir, ec);
}

std::string ErrorMessage(const std::function<void()>& action) {
    try {
        action();
    } catch (const EmekError& e) {
        return e.what();
    }
    return {};
}
