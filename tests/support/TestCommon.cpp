/*
 * Gives tests a scratch folder, a way to catch error texts, a limited child process and a picture
 * of a folder tree as text. The child's result travels back to the test through a pipe, so an
 * action that crashes or runs into a limit ends the child and not the test program.
 * ErrorMessageOnFullDisk joins two of these: ErrorMessage runs inside the child, and its text is
 * what RunInChild returns.
 */
#include "TestCommon.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include "mekError.h"
#include "mekStrings.h"

namespace fs = std::filesystem;

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif
#else
constexpr bool kAddressSanitizer = false;
#endif

}  // namespace

void TTempDirTest::SetUp() {
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    // Suite and test name keep the tests of one run apart, and the process id keeps runs at the
    // same time apart.
    dir = fs::temp_directory_path() / ("quill_" + std::string(test->test_suite_name()) + "_" +
                                       test->name() + "_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
}

void TTempDirTest::TearDown() {
    std::error_code ec;
    // A test may have taken away its own write permission on dir, and without it no entry could be
    // removed. Errors go to ec, so cleaning up does not throw.
    fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(dir, ec);
}

std::string ErrorMessage(const std::function<void()>& action) {
    try {
        // Only an EmekError becomes text here. Another exception goes on to the caller, which in
        // RunInChild turns a std::exception into "exception: ...".
        action();
    } catch (const EmekError& e) {
        return e.what();
    }
    return {};
}

std::string RunInChild(const std::function<std::string()>& action, const TChildLimits& limits) {
    int pipe[2];
    if (::pipe(pipe) != 0) return "no pipe";
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipe[0]);
        if (limits.FileSize > 0) {
            std::signal(SIGXFSZ, SIG_IGN);  // a write past the limit fails instead
            const rlimit size{limits.FileSize, limits.FileSize};
            ::setrlimit(RLIMIT_FSIZE, &size);
        }
        // AddressSanitizer maps terabytes of shadow memory, which no limit
        // of the address space leaves room for: there, time alone bounds
        // the child.
        if (limits.Memory > 0 && !kAddressSanitizer) {
            const rlimit memory{limits.Memory, limits.Memory};
            ::setrlimit(RLIMIT_AS, &memory);
        }
        if (limits.Seconds > 0) ::alarm(limits.Seconds);
        std::string result;
        try {
            result = action();
        } catch (const std::exception& e) {
            result = std::string("exception: ") + e.what();
        }
        [[maybe_unused]] const auto written = ::write(pipe[1], result.data(), result.size());
        ::_exit(0);
    }
    ::close(pipe[1]);
    std::string result;
    char buffer[4096];
    // Reading comes before waitpid because a result larger than the pipe holds would keep the
    // child blocked in write. The end of the data is seen only once no write end is open, so the
    // parent closes its own copy first.
    for (ssize_t got; (got = ::read(pipe[0], buffer, sizeof buffer)) > 0;)
        result.append(buffer, got);
    ::close(pipe[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    // What a killed child had written is dropped in favour of the signal.
    if (WIFSIGNALED(status)) return "killed by signal " + std::to_string(WTERMSIG(status));
    return result;
}

std::string ErrorMessageOnFullDisk(std::size_t limit, const std::function<void()>& action) {
    return RunInChild([&] { return ErrorMessage(action); }, TChildLimits{limit, 0, 0});
}

std::map<std::string, std::string> Snapshot(const std::filesystem::path& root, bool folderTimes) {
    std::map<std::string, std::string> found;
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
         !ec && it != std::filesystem::end(it); it.increment(ec)) {
        const std::filesystem::path& path = it->path();
        struct stat info;
        if (::lstat(path.c_str(), &info) != 0) continue;
        const char kind = S_ISREG(info.st_mode)   ? 'f'
                          : S_ISDIR(info.st_mode) ? 'd'
                          : S_ISLNK(info.st_mode) ? 'l'
                                                  : 'o';
        // The mode is decimal and includes the type bits: a regular file with 0644 gives "f
        // 33188".
        std::string what = std::string(1, kind) + " " + std::to_string(info.st_mode);
        if (folderTimes || kind != 'd') {
            what += " " + std::to_string(info.st_mtim.tv_sec) + "." +
                    std::to_string(info.st_mtim.tv_nsec) + " ";
        }
        if (S_ISREG(info.st_mode)) what += FileToString(path.string());
        if (S_ISLNK(info.st_mode)) what += std::filesystem::read_symlink(path).string();
        // Keys are relative to root, so snapshots of two different folders can be compared.
        found[path.lexically_relative(root).string()] = what;
    }
    return found;
}
