#include "SshServer.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace {

// Spawn uses execv, which does not search PATH, so programs are named by their full path.
const char* const kSshd = "/usr/sbin/sshd";
const char* const kSftpServer = "/usr/lib/openssh/sftp-server";

// A port on 127.0.0.1 that nothing listens on now.
int FreePort() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    // The port in address is still 0 here, which lets the kernel choose a free one; getsockname
    // then reads back its choice.
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        if (fd >= 0) close(fd);
        throw std::runtime_error("no free port on 127.0.0.1");
    }
    // Closed so that sshd can bind the port itself.
    close(fd);
    return ntohs(address.sin_port);
}

bool Accepts(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return ok;
}

// Starts a program without waiting for it. A negative out or err leaves that stream as the caller
// has it. Descriptors opened with O_CLOEXEC reach the program only as the copies dup2 makes, as
// those do not carry the flag.
pid_t Spawn(const std::vector<std::string>& arguments, int out, int err) {
    std::vector<char*> argv;
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("cannot fork");
    if (pid == 0) {
        // With an empty input, a program that asks a question reads end of file instead of waiting
        // at the terminal.
        const int null = open("/dev/null", O_RDONLY);
        dup2(null, 0);
        if (out >= 0) dup2(out, 1);
        if (err >= 0) dup2(err, 2);
        execv(argv[0], argv.data());
        // Reached only when execv failed. _exit skips the exit handlers and stream buffers copied
        // from the test process; the parent sees the status 127 as a failure.
        _exit(127);
    }
    return pid;
}

int Wait(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

// A file that cannot be opened gives an empty string, which ProcessesBelow relies on for processes
// that have just ended.
std::string ReadText(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void WriteText(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::trunc);
    out << text;
    if (!out) throw std::runtime_error("cannot write " + path);
}

}  // namespace

void RunProgram(const std::vector<std::string>& arguments, const std::string& log) {
    const int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    const int status = Wait(Spawn(arguments, fd, fd));
    if (fd >= 0) close(fd);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        throw std::runtime_error(arguments[0] + " failed; see " + log);
    }
}

std::string ProgramOutput(const std::vector<std::string>& arguments) {
    int pipes[2];
    if (pipe2(pipes, O_CLOEXEC) != 0) throw std::runtime_error("cannot make a pipe");
    const pid_t pid = Spawn(arguments, pipes[1], -1);
    // The parent's copy of the writing end must go, or the read below would never see end of file.
    close(pipes[1]);
    std::string text;
    char buffer[4096];
    ssize_t got;
    while ((got = read(pipes[0], buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<std::size_t>(got));
    close(pipes[0]);
    // Waiting comes after reading to the end: a program blocked on a full pipe would never exit.
    const int status = Wait(pid);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error(arguments[0] + " failed");
    return text;
}

TSshServer::TSshServer(const std::string& folder, const TSshServerOptions& options)
    : FFolder(folder + "/sshd"), FHome(folder + "/home"), FOptions(options) {
    mkdir(FFolder.c_str(), 0700);
    mkdir(FHome.c_str(), 0700);
    mkdir((FHome + "/.ssh").c_str(), 0700);
    const std::string log = FFolder + "/keygen.log";
    RunProgram({"/usr/bin/ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", FFolder + "/host_key"}, log);
    RunProgram({"/usr/bin/ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", FHome + "/.ssh/id_ed25519"},
               log);
    // The server reads this copy, not the one in the home folder, so a test can remove or move
    // .ssh without changing which key is let in.
    WriteText(FFolder + "/authorized_keys", ReadText(FHome + "/.ssh/id_ed25519.pub"));
    // The server's folder for privilege separation, which it needs when run
    // as root.
    mkdir("/run/sshd", 0755);
    FPort = FreePort();
    WriteConfig();
    Start();
}

TSshServer::~TSshServer() { Stop(); }

void TSshServer::WriteConfig() {
    std::string config;
    config += "ListenAddress 127.0.0.1\n";
    config += "Port " + std::to_string(FPort) + "\n";
    config += "HostKey " + FFolder + "/host_key\n";
    // A fixed path without a user in it, so the same key is accepted for whichever user logs in.
    config += "AuthorizedKeysFile " + FFolder + "/authorized_keys\n";
    config += "PidFile " + FFolder + "/sshd.pid\n";
    config += std::string("UsePAM ") + (FOptions.Pam ? "yes" : "no") + "\n";
    config += "PermitRootLogin yes\n";
    config += "StrictModes no\n";
    config += "PubkeyAuthentication yes\n";
    config += std::string("PasswordAuthentication ") + (FOptions.Password ? "yes" : "no") + "\n";
    config += std::string("KbdInteractiveAuthentication ") + (FOptions.Questions ? "yes" : "no") + "\n";
    // With SftpOptions "-P posix-rename" this gives "Subsystem sftp /usr/lib/openssh/sftp-server
    // -P posix-rename".
    config += std::string("Subsystem sftp ") + (FOptions.SftpProgram.empty() ? kSftpServer : FOptions.SftpProgram) +
              (FOptions.SftpOptions.empty() ? "" : " " + FOptions.SftpOptions) + "\n";
    config += "ForceCommand none\n";
    // bash reads no start-up file in a shell it takes for a nested one.
    if (!FOptions.UserStartupFiles) config += "SetEnv SHLVL=1\n";
    config += "MaxStartups 100\n";
    WriteText(FFolder + "/sshd_config", config);
}

void TSshServer::Start() {
    if (FPid > 0) return;
    const int log = open((FFolder + "/sshd.log").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    // -D keeps sshd in the foreground, so FPid stays the listening process; -e sends its messages
    // to the log.
    FPid = Spawn({kSshd, "-D", "-e", "-f", FFolder + "/sshd_config"}, log, log);
    if (log >= 0) close(log);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!Accepts(FPort)) {
        int status = 0;
        if (waitpid(FPid, &status, WNOHANG) == FPid) {
            // waitpid has already reaped the process, so its id must not be signalled later.
            FPid = -1;
            throw std::runtime_error("sshd stopped at once: " + ReadText(FFolder + "/sshd.log"));
        }
        if (std::chrono::steady_clock::now() > until) {
            // A constructor that throws runs no destructor, so the process has to be ended here.
            Stop();
            throw std::runtime_error("sshd does not accept connections on port " + std::to_string(FPort));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

void TSshServer::Stop() {
    if (FPid <= 0) return;
    // Done while sshd still lives: once it exits, its children get another parent and could not be
    // found below FPid.
    DropConnections();
    kill(FPid, SIGTERM);
    Wait(FPid);
    FPid = -1;
}

std::vector<pid_t> ProcessesBelow(pid_t root) {
    std::vector<std::pair<pid_t, pid_t>> parents;  // (process, parent)
    DIR* proc = opendir("/proc");
    if (!proc) return {};
    while (const dirent* entry = readdir(proc)) {
        const pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
        // Names that are not numbers, such as "self", give 0.
        if (pid <= 0) continue;
        const std::string stat = ReadText("/proc/" + std::string(entry->d_name) + "/stat");
        // "PID (NAME) STATE PPID ...": the name may hold spaces and ")".
        const std::size_t close = stat.rfind(')');
        if (close == std::string::npos) continue;
        // For "42 (a) b) S 7 ..." the last ")" leaves " S 7 ...", so the state is S and the parent
        // 7.
        std::istringstream rest(stat.substr(close + 1));
        char state = 0;
        pid_t parent = 0;
        rest >> state >> parent;
        parents.emplace_back(pid, parent);
    }
    closedir(proc);
    std::vector<pid_t> below = {root};
    // The list grows while it is walked, hence an index and not an iterator. With root 10 and the
    // pairs (20, 10) and (30, 20), it becomes 10, 20, 30, and the result is 20, 30.
    for (std::size_t at = 0; at < below.size(); ++at) {
        for (const auto& [pid, parent] : parents) {
            if (parent == below[at]) below.push_back(pid);
        }
    }
    below.erase(below.begin());
    return below;
}

void TSshServer::DropConnections() {
    if (FPid <= 0) return;
    // Every process below sshd serves a connection (its monitor, the
    // session, sftp-server): all are stopped at once, the server itself
    // goes on.
    for (const pid_t pid : ProcessesBelow(FPid)) kill(pid, SIGKILL);
}

std::string TSshServer::Fingerprint() const {
    // "256 SHA256:... comment (ED25519)"
    const std::string line =
        ProgramOutput({"/usr/bin/ssh-keygen", "-l", "-E", "sha256", "-f", FFolder + "/host_key.pub"});
    std::istringstream words(line);
    std::string bits, fingerprint;
    words >> bits >> fingerprint;
    return fingerprint;
}

std::string TSshServer::KnownHostsLine() const {
    std::istringstream key(ReadText(FFolder + "/host_key.pub"));
    std::string type, blob;
    key >> type >> blob;
    // known_hosts puts the host in brackets when a port is given; the comment that ends the .pub
    // line is left out.
    return "[127.0.0.1]:" + std::to_string(FPort) + " " + type + " " + blob;
}

void TSshServer::NewHostKey() {
    Stop();
    // ssh-keygen asks before it overwrites a key, so the old files go first.
    unlink((FFolder + "/host_key").c_str());
    unlink((FFolder + "/host_key.pub").c_str());
    RunProgram({"/usr/bin/ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", FFolder + "/host_key"},
               FFolder + "/keygen.log");
    Start();
}
