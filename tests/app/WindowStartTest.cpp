// The window as the program starts it, in a process of its own, headless:
// as root it starts with the preview's web engine sandbox off and says so in
// one line; as any other user nothing of that changes; the command line's
// runs say nothing of it.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "TestCommon.h"
#include "mekStrings.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

const std::string kSandboxLine =
    "quillmark: the preview runs without the web engine's sandbox, which does not work as root; "
    "run Quillmark as a normal user to keep it.\n";
// What the web engine itself says when it is told to run without its
// sandbox, and when it refuses to start as root with it.
const std::string kEngineUnsandboxed = "Sandboxing disabled by user.";
const std::string kEngineRefusesRoot = "Running as root without --no-sandbox is not supported";

struct TWindowRun {
    bool opened = false;   // it wrote its settings file: the window is up, its site open
    bool stopped = false;  // it was still running when the test stopped it
    std::string err;       // what it wrote to the standard error output
};

std::size_t Count(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

class TWindowStart : public TTempDirTest {
protected:
    void SetUp() override {
        TTempDirTest::SetUp();
        bin = dir / "bin";
        home = dir / "home";
        site = dir / "site.xml";
        // The program and its window module in a folder of the test's own,
        // with the templates beside them: its settings file goes there too.
        fs::create_directories(bin);
        fs::copy_file(QUILLMARK_EXE, bin / "quillmark");
        fs::copy_file(QUILLMARK_WINDOW_MODULE_FILE,
                      bin / fs::path(QUILLMARK_WINDOW_MODULE_FILE).filename());
        fs::copy(QUILLMARK_SOURCE_DIR "/templates", bin / "templates", fs::copy_options::recursive);
        fs::create_directories(home);
        StringToFile(site.string(),
                     "<quillmark><config><template>[content]</template></config><site>"
                     "<folder id='site' homepage='index'><page id='index'/></folder></site>"
                     "</quillmark>");
    }

    // The program in the window system's headless platform, with a home of
    // its own and none of the web engine's settings from the test's
    // environment; settings: more of them ("NAME=value").
    std::vector<std::string> Program(const std::vector<std::string>& arguments,
                                     const std::vector<std::string>& settings = {}) const {
        std::vector<std::string> command{"/usr/bin/env",
                                         "-u",
                                         "QTWEBENGINE_DISABLE_SANDBOX",
                                         "-u",
                                         "QTWEBENGINE_CHROMIUM_FLAGS",
                                         "-u",
                                         "XDG_CONFIG_HOME",
                                         "-u",
                                         "XDG_DATA_HOME",
                                         "-u",
                                         "XDG_CACHE_HOME",
                                         "QT_QPA_PLATFORM=offscreen",
                                         "HOME=" + home.string()};
        command.insert(command.end(), settings.begin(), settings.end());
        command.push_back((bin / "quillmark").string());
        command.insert(command.end(), arguments.begin(), arguments.end());
        return command;
    }

    // Runs command (the program's window on the site), waits until the
    // window has made its settings file, which it does once it has
    // opened the site (well after the web engine started) or until the
    // program has ended, and then stops it by its process id.
    TWindowRun RunWindow(const std::vector<std::string>& command) const {
        int out[2];
        EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);
        const int watch = ::inotify_init1(IN_CLOEXEC);
        EXPECT_GE(::inotify_add_watch(watch, bin.c_str(), IN_CREATE | IN_MOVED_TO), 0);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 2);
        std::vector<char*> argv;
        for (const std::string& part : command) argv.push_back(const_cast<char*>(part.c_str()));
        argv.push_back(nullptr);
        pid_t pid = -1;
        const int spawned = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        TWindowRun run;
        EXPECT_EQ(spawned, 0) << std::strerror(spawned);

        // Its error output and the folder's changes, as they come; the
        // output ends when the program has ended.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        bool talking = spawned == 0;
        while (talking && !run.opened) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            pollfd ready[2] = {{out[0], POLLIN, 0}, {watch, POLLIN, 0}};
            if (left.count() <= 0 || ::poll(ready, 2, static_cast<int>(left.count())) <= 0) break;
            if (ready[0].revents != 0) {
                char buffer[4096];
                const ssize_t got = ::read(out[0], buffer, sizeof buffer);
                if (got > 0) run.err.append(buffer, static_cast<std::size_t>(got));
                talking = got > 0;
            }
            if (ready[1].revents != 0) {
                alignas(inotify_event) char events[4096];
                const ssize_t got = ::read(watch, events, sizeof events);
                for (ssize_t at = 0; at < got;) {
                    const auto* event = reinterpret_cast<const inotify_event*>(events + at);
                    if (event->len > 0 && std::strcmp(event->name, "quillmark.ini") == 0) {
                        run.opened = true;
                    }
                    at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
                }
            }
        }
        if (pid > 0) {
            ::kill(pid, SIGTERM);
            int status = 0;
            ::waitpid(pid, &status, 0);
            run.stopped = WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM;
        }
        // What it wrote before it ended is in the pipe; its helper processes
        // may hold the pipe open a while longer.
        ::fcntl(out[0], F_SETFL, O_NONBLOCK);
        char buffer[4096];
        for (ssize_t got; (got = ::read(out[0], buffer, sizeof buffer)) > 0;) {
            run.err.append(buffer, static_cast<std::size_t>(got));
        }
        ::close(out[0]);
        ::close(watch);
        return run;
    }

    fs::path bin, home, site;
};

// As root the web engine refuses to start with its sandbox (and before, the
// program then ended with status 1, saying nothing of its own): the program
// turns the sandbox off itself, says so in one line, and the window starts.
// A choice the environment makes stays the user's, and is not talked about.
TEST_F(TWindowStart, AsRootTheWindowStartsWithoutTheSandboxAndSaysWhy) {
    if (::geteuid() != 0) GTEST_SKIP() << "runs as root only";
    struct Case {
        const char* name;
        std::vector<std::string> settings;
        std::size_t lines;  // of kSandboxLine
    } cases[] = {
        {"nothing set", {}, 1},
        {"the sandbox turned off already", {"QTWEBENGINE_DISABLE_SANDBOX=1"}, 0},
        {"the engine told so already", {"QTWEBENGINE_CHROMIUM_FLAGS=--no-sandbox"}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(bin / "quillmark.ini");
        const TWindowRun run = RunWindow(Program({site.string()}, c.settings));
        EXPECT_TRUE(run.opened) << run.err;
        EXPECT_TRUE(run.stopped) << run.err;
        EXPECT_EQ(Count(run.err, kSandboxLine), c.lines) << run.err;
        EXPECT_EQ(run.err.find(kEngineRefusesRoot), std::string::npos) << run.err;
    }
}

// As another user the sandbox stays on and the program says nothing of it.
// Run as root, the test runs the program as "nobody".
TEST_F(TWindowStart, AsANormalUserTheSandboxStaysOn) {
    std::vector<std::string> command = Program({site.string()});
    if (::geteuid() == 0) {
        const passwd* nobody = ::getpwnam("nobody");
        ASSERT_NE(nobody, nullptr);
        for (const fs::path& path : {dir, bin, home, site}) {
            fs::permissions(path, fs::perms::others_read | fs::perms::others_exec,
                            fs::perm_options::add);
        }
        for (const auto& entry : fs::recursive_directory_iterator(dir)) {
            ASSERT_EQ(::lchown(entry.path().c_str(), nobody->pw_uid, nobody->pw_gid), 0);
        }
        command.insert(command.begin(),
                       {"/usr/bin/setpriv", "--reuid=" + std::to_string(nobody->pw_uid),
                        "--regid=" + std::to_string(nobody->pw_gid), "--clear-groups"});
    }
    const TWindowRun run = RunWindow(command);
    EXPECT_TRUE(run.opened) << run.err;
    EXPECT_TRUE(run.stopped) << run.err;
    EXPECT_EQ(run.err.find(kSandboxLine), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find(kEngineUnsandboxed), std::string::npos) << run.err;
}

// The runs without a window start no web engine: as root they say nothing
// new.
TEST_F(TWindowStart, TheCommandLineSaysNothingOfTheSandbox) {
    const std::string err = (dir / "err").string();
    for (const std::string& arguments :
         {"--generate " + site.string() + " --output " + (dir / "out").string(),
          "--check " + site.string(), "--publish " + site.string()}) {
        std::string command;
        for (const std::string& part : Program({})) command += part + " ";
        ASSERT_NE(std::system((command + arguments + " >/dev/null 2>" + err).c_str()), -1);
        EXPECT_EQ(FileToString(err).find("sandbox"), std::string::npos) << arguments << "\n"
                                                                        << FileToString(err);
    }
    EXPECT_TRUE(fs::exists(dir / "out/site/index.html"));
}

}  // namespace
