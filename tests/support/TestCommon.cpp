#include "TestCommon.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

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

std::string ErrorMessageOnFullDisk(std::size_t limit, const std::function<void()>& action) {
    int pipe[2];
    if (::pipe(pipe) != 0) return "no pipe";
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipe[0]);
        std::signal(SIGXFSZ, SIG_IGN);  // a write past the limit fails instead
        const rlimit size{limit, limit};
        ::setrlimit(RLIMIT_FSIZE, &size);
        const std::string message = ErrorMessage(action);
        [[maybe_unused]] const auto written = ::write(pipe[1], message.data(), message.size());
        ::_exit(0);
    }
    ::close(pipe[1]);
    std::string message;
    char buffer[4096];
    for (ssize_t got; (got = ::read(pipe[0], buffer, sizeof buffer)) > 0;)
        message.append(buffer, got);
    ::close(pipe[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    return message;
}
