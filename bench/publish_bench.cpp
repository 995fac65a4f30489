// Publishes a synthetic site of 10,000 pages to a real OpenSSH server on
// this machine, reached through a forwarder that holds data 25 ms each way
// (a 50 ms round trip, as to a distant server), and times each whole command
// as a user runs it, side by side in one run:
//   - quillmark --publish (which first generates what changed) into a folder
//     by SFTP: the first publish, again with nothing changed, and after one
//     page changed;
//   - rsync -a --delete -e ssh of the generated folder through the same
//     forwarder to the same server, the same three times (generation not
//     counted);
//   - optionally (--sftp) OpenSSH's sftp with put -r, the first upload only;
//   - quillmark --publish to a bare git repository, against git add -A &&
//     git commit && git push run by hand on a copy of the same tree.
// Everything happens below one temporary folder, removed at the end.
//
//   build/bin/publish_bench PROXY [--sftp] [--pages N] [--runs N] [--keep]
//                             [--startup-files]
// --keep: at the end, the server and the forwarder stay up (until Enter)
// with the command that publishes, for measuring by hand.
// --startup-files: the server's shells read the user's start-up files
// (~/.bashrc), as this machine's own sshd would have them do; without it
// they start bare, as on a web host, since those files can cost a second for
// every command and so for every publish and every rsync alike.
//   PROXY: the latency forwarder, ../shared/tools/latency_proxy.py

#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "PublishTargets.h"
#include "SiteDocument.h"
#include "SshServer.h"
#include "Stopwatch.h"
#include "SyntheticSite.h"
#include "WebRoot.h"
#include "mekStrings.h"

extern char** environ;
namespace fs = std::filesystem;

namespace {

std::string Quote(const std::string& text) {
    std::string quoted = "'";
    for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// Runs a shell command; its time in seconds, or a negative number when it
// failed.
double Timed(const std::string& command) {
    const auto start = Clock::now();
    const int status = std::system(command.c_str());
    const double seconds = Since(start);
    if (status != 0) {
        std::fprintf(stderr, "failed (%d): %s\n", status, command.c_str());
        return -1;
    }
    return seconds;
}

double Median(std::vector<double> times) {
    std::sort(times.begin(), times.end());
    return times.empty() ? 0 : times[times.size() / 2];
}

// The forwarder, stopped when it goes.
class TProxy {
public:
    TProxy(const std::string& script, int target, int delayMs, const fs::path& work) {
        const std::string portFile = (work / "proxy.port").string();
        std::vector<std::string> args = {"python3", script, "0", "127.0.0.1",
                                         std::to_string(target), std::to_string(delayMs),
                                         "--port-file", portFile};
        std::vector<char*> argv;
        for (std::string& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        if (posix_spawnp(&FPid, "python3", nullptr, nullptr, argv.data(), environ) != 0) {
            throw std::runtime_error("cannot start the latency proxy");
        }
        for (int i = 0; i < 200 && FPort == 0; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
            std::ifstream in(portFile);
            in >> FPort;
        }
        if (FPort == 0) throw std::runtime_error("the latency proxy did not start");
    }
    ~TProxy() {
        ::kill(FPid, SIGTERM);
        ::waitpid(FPid, nullptr, 0);
    }
    int Port() const { return FPort; }

private:
    pid_t FPid = -1;
    int FPort = 0;
};

std::string UserName() {
    const passwd* entry = ::getpwuid(::getuid());
    return entry ? entry->pw_name : "root";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: publish_bench PROXY [--sftp] [--pages N] [--runs N] [--keep] "
                             "[--startup-files]\n");
        return 2;
    }
    const std::string proxyScript = fs::absolute(argv[1]).string();
    bool withSftp = false, keep = false;
    TSshServerOptions serverOptions;
    int pages = 10000, runs = 3;
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--sftp") withSftp = true;
        if (arg == "--keep") keep = true;
        if (arg == "--startup-files") serverOptions.UserStartupFiles = true;
        if (arg == "--pages" && i + 1 < argc) pages = std::atoi(argv[++i]);
        if (arg == "--runs" && i + 1 < argc) runs = std::atoi(argv[++i]);
    }
    const std::string quillmark = (fs::path(argv[0]).parent_path() / "quillmark").string();

    char pattern[] = "/tmp/publish-bench-XXXXXX";
    const fs::path work = ::mkdtemp(pattern);
    int status = 0;
    try {
        TSshServer server(work.string(), serverOptions);
        TProxy proxy(proxyScript, server.Port(), 25, work);
        const std::string home = server.Home();
        const std::string user = UserName();
        // Both clients trust the server's key at the forwarder's port.
        std::string line = server.KnownHostsLine();
        line = "[127.0.0.1]:" + std::to_string(proxy.Port()) + line.substr(line.find(' '));
        StringToFile(home + "/.ssh/known_hosts", line + "\n");
        const std::string env = "env HOME=" + Quote(home) + " XDG_CACHE_HOME=" +
                                Quote((work / "cache").string()) + " XDG_CONFIG_HOME=" +
                                Quote((work / "config").string()) + " SSH_AUTH_SOCK= ";
        const std::string ssh = "ssh -F /dev/null -p " + std::to_string(proxy.Port()) + " -i " +
                                Quote(home + "/.ssh/id_ed25519") + " -o UserKnownHostsFile=" +
                                Quote(home + "/.ssh/known_hosts") +
                                " -o StrictHostKeyChecking=yes -o BatchMode=yes";
        const std::string remote = user + "@127.0.0.1:";

        // The site, with a target of each kind, generated once.
        const fs::path siteFile = work / "site.xml";
        const fs::path out = work / "out";
        const fs::path bare = work / "site.git";
        std::system(("git init -q --bare " + Quote(bare.string())).c_str());
        {
            TSiteDocument site;
            site.LoadText(SyntheticSiteText(pages), "");
            SetWebRoot(site, true);
            SetPublishTargets(site,
                              {{"web",
                                "sftp://" + user + "@127.0.0.1:" + std::to_string(proxy.Port()) +
                                    (work / "www").string(),
                                ""},
                               {"git", "git+file://" + bare.string(), "main"}});
            site.Doc().EnsureChild("config")->SetAttribute("output", out.string());
            site.SaveAs(siteFile.string());
        }
        const std::string site = Quote(siteFile.string());
        if (Timed(env + quillmark + " --generate " + site + " >/dev/null") < 0) return 1;
        std::uintmax_t bytes = 0, files = 0;
        for (const auto& entry : fs::recursive_directory_iterator(out)) {
            if (entry.is_regular_file()) {
                bytes += entry.file_size();
                ++files;
            }
        }
        std::printf("site: %d pages, %ju files, %.1f MB of output; round trip 50 ms; the "
                    "server's shells %s the user's start-up files\n",
                    pages, files, bytes / 1e6,
                    serverOptions.UserStartupFiles ? "read" : "do not read");

        // One page's text changed in the site file (the first page's heading).
        auto changeOnePage = [&] {
            std::string text = FileToString(siteFile.string());
            text.insert(text.find("Section ") + 8, "x");
            StringToFile(siteFile.string(), text);
        };

        struct Row {
            std::string what;
            std::vector<double> first, again, one;
        };
        std::vector<Row> rows;

        // rsync of the generated folder.
        Row rsync{"rsync -a --delete -e ssh", {}, {}, {}};
        const std::string rsyncCommand = env + "rsync -a --delete -e " + Quote(ssh) + " " +
                                         Quote(out.string() + "/") + " " + remote +
                                         Quote((work / "rsync-www").string() + "/");
        for (int run = 0; run < runs; ++run) {
            fs::remove_all(work / "rsync-www");
            rsync.first.push_back(Timed(rsyncCommand));
            rsync.again.push_back(Timed(rsyncCommand));
            changeOnePage();
            Timed(env + quillmark + " --generate " + site + " >/dev/null");  // not counted
            rsync.one.push_back(Timed(rsyncCommand));
        }
        rows.push_back(rsync);

        // quillmark --publish by SFTP (generation counted).
        Row sftp{"quillmark --publish (SFTP)", {}, {}, {}};
        const std::string publish = env + quillmark + " --publish " + site;
        for (int run = 0; run < runs; ++run) {
            fs::remove_all(work / "www");
            fs::remove_all(work / "cache");
            sftp.first.push_back(Timed(publish + " --target web >/dev/null"));
            sftp.again.push_back(Timed(publish + " --target web >/dev/null"));
            changeOnePage();
            sftp.one.push_back(Timed(publish + " --target web >/dev/null"));
        }
        rows.push_back(sftp);

        // quillmark --publish to git, against git by hand on a copy.
        Row git{"quillmark --publish (git)", {}, {}, {}};
        Row byHand{"git add -A && git commit && git push", {}, {}, {}};
        for (int run = 0; run < runs; ++run) {
            fs::remove_all(bare);
            std::system(("git init -q --bare " + Quote(bare.string())).c_str());
            fs::remove_all(work / "cache");
            git.first.push_back(Timed(publish + " --target git >/dev/null"));
            git.again.push_back(Timed(publish + " --target git >/dev/null"));
            changeOnePage();
            git.one.push_back(Timed(publish + " --target git >/dev/null"));

            const fs::path handBare = work / "hand.git";
            const fs::path tree = work / "hand";
            fs::remove_all(handBare);
            fs::remove_all(tree);
            std::system(("git init -q --bare " + Quote(handBare.string()) + " && cp -r " +
                         Quote(out.string()) + " " + Quote(tree.string()) + " && rm -f " +
                         Quote((tree / ".quillmark-files").string()) + " && cd " +
                         Quote(tree.string()) + " && git init -q -b main && git remote add origin " +
                         Quote(handBare.string()))
                            .c_str());
            const std::string cd = env + "sh -c ";
            const std::string steps = "cd " + Quote(tree.string()) +
                                      " && git add -A && git -c user.name=b -c user.email=b@b "
                                      "commit -q -m x && git push -q origin main";
            byHand.first.push_back(Timed(cd + Quote(steps)));
            const std::string nothing = "cd " + Quote(tree.string()) +
                                        " && git add -A && (git -c user.name=b -c user.email=b@b "
                                        "commit -q -m x || true) && git push -q origin main";
            byHand.again.push_back(Timed(cd + Quote(nothing)));
            changeOnePage();
            Timed(env + quillmark + " --generate " + site + " >/dev/null");
            std::system(("cp -r " + Quote(out.string()) + "/. " + Quote(tree.string()) +
                         " && rm -f " + Quote((tree / ".quillmark-files").string()))
                            .c_str());
            byHand.one.push_back(Timed(cd + Quote(steps)));
        }
        rows.push_back(git);
        rows.push_back(byHand);

        std::printf("%-40s %10s %14s %16s\n", "command (median of runs)", "first",
                    "nothing changed", "one page changed");
        for (const Row& row : rows) {
            std::printf("%-40s %9.2fs %13.2fs %15.2fs\n", row.what.c_str(), Median(row.first),
                        Median(row.again), Median(row.one));
        }
        const double rsyncFirst = Median(rsync.first), rsyncAgain = Median(rsync.again),
                     rsyncOne = Median(rsync.one);
        std::printf("SFTP against rsync: first %.2fx (goal at most 2x), nothing changed %.2fx "
                    "(goal at most 0.5x), one page changed %.2fx (goal at most 0.5x)\n",
                    Median(sftp.first) / rsyncFirst, Median(sftp.again) / rsyncAgain,
                    Median(sftp.one) / rsyncOne);
        std::printf("git against by hand: first %.2fx, nothing changed %.2fx, one page changed "
                    "%.2fx (goal at most 1x)\n",
                    Median(git.first) / Median(byHand.first),
                    Median(git.again) / Median(byHand.again), Median(git.one) / Median(byHand.one));

        if (withSftp) {
            const std::string batch = (work / "sftp.batch").string();
            StringToFile(batch, "mkdir " + (work / "sftp-www").string() + "\nput -r " +
                                    out.string() + "/. " + (work / "sftp-www").string() + "\n");
            const std::string sftpCommand =
                env + "sftp -q -F /dev/null -P " + std::to_string(proxy.Port()) + " -i " +
                Quote(home + "/.ssh/id_ed25519") + " -o UserKnownHostsFile=" +
                Quote(home + "/.ssh/known_hosts") + " -o BatchMode=yes -b " + Quote(batch) + " " +
                user + "@127.0.0.1 >/dev/null";
            std::printf("sftp put -r, first upload: %.1fs\n", Timed(sftpCommand));
        }
        if (keep) {
            // The server and the forwarder stay up for measuring by hand.
            std::printf("kept for measuring by hand until Enter:\n  %s --target web\n",
                        publish.c_str());
            std::fflush(stdout);
            std::getchar();
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "publish_bench: %s\n", error.what());
        status = 1;
    }
    fs::remove_all(work);
    return status;
}
