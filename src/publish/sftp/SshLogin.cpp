#include "SshLogin.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "SshConnection.h"
#include "mekError.h"

void WipeSecret(std::string& secret) {
    // explicit_bzero is not dropped as a store to memory about to be freed.
    if (!secret.empty()) explicit_bzero(secret.data(), secret.size());
    secret.clear();
}

namespace {

// The key files tried, in the order OpenSSH tries them.
const char* const kKeyFiles[] = {"id_ed25519", "id_ecdsa", "id_rsa"};

// Stands in for libssh's way of asking a key's passphrase (its own, or
// OpenSSL's on the terminal): the passphrase comes from the prompts only.
int NoPassphrase(const char*, char*, std::size_t, int, int, void*) { return -1; }

class TLogin {
public:
    TLogin(ssh_session session, const std::string& user, const std::string& host, int port,
           TSshPrompts& prompts, int silenceLimit)
        : FSession(session),
          FUser(user),
          FHost(host),
          FPort(port),
          FWho(user + "@" + host + ":" + std::to_string(port)),
          FPrompts(prompts),
          FSilenceLimit(silenceLimit) {}

    bool Agent();
    bool KeyFile(const std::string& path);
    bool Password();
    bool Questions();
    // What the server still takes (after a partial success, what is left);
    // every method until the server has refused one and so said which.
    int Methods() { return FRefused ? ssh_userauth_list(FSession, nullptr) : ~0; }
    // True when rc logged in; raises when the connection failed.
    bool Done(int rc);
    [[noreturn]] void GiveUp();

private:
    ssh_key UnlockKey(const std::string& path);

    ssh_session FSession;
    std::string FUser;
    std::string FHost;
    int FPort;
    std::string FWho;
    TSshPrompts& FPrompts;
    int FSilenceLimit;
    std::vector<std::string> FTried;
    bool FRefused = false;  // the server answered a method with the list of others
};

bool TLogin::Done(int rc) {
    if (rc == SSH_AUTH_SUCCESS) return true;
    // In blocking mode libssh gives "again" only when its wait for the
    // server's answer ran out: the server did not refuse anything, it went
    // silent, and no later method would fare better.
    if (rc == SSH_AUTH_AGAIN) {
        throw EmekError("Cannot log in to " + FWho + ": the server stopped answering (" +
                        NoAnswerFor(FSilenceLimit) + ")");
    }
    if (rc == SSH_AUTH_DENIED || rc == SSH_AUTH_PARTIAL) FRefused = true;
    if (rc == SSH_AUTH_ERROR && !ssh_is_connected(FSession)) {
        throw EmekError("Cannot log in to " + FWho + ": " + ssh_get_error(FSession));
    }
    return false;
}

bool TLogin::Agent() {
    const char* socket = std::getenv("SSH_AUTH_SOCK");
    if (!socket || !*socket) return false;
    FTried.push_back("the keys of the ssh agent");
    return Done(ssh_userauth_agent(FSession, nullptr));
}

ssh_key TLogin::UnlockKey(const std::string& path) {
    ssh_key key = nullptr;
    if (ssh_pki_import_privkey_file(path.c_str(), nullptr, NoPassphrase, nullptr, &key) == SSH_OK) {
        return key;
    }
    // Encrypted: asked for until it opens or the user declines.
    for (bool again = false;; again = true) {
        std::optional<std::string> passphrase = FPrompts.Passphrase(path, again);
        if (!passphrase) return nullptr;
        const int rc =
            ssh_pki_import_privkey_file(path.c_str(), passphrase->c_str(), NoPassphrase, nullptr, &key);
        WipeSecret(*passphrase);
        if (rc == SSH_OK) return key;
    }
}

bool TLogin::KeyFile(const std::string& path) {
    if (access(path.c_str(), F_OK) != 0) return false;
    // A key without a passphrase is offered signed at once: one round trip.
    ssh_key key = nullptr;
    if (ssh_pki_import_privkey_file(path.c_str(), nullptr, NoPassphrase, nullptr, &key) == SSH_OK) {
        const int rc = ssh_userauth_publickey(FSession, nullptr, key);
        ssh_key_free(key);
        FTried.push_back("the key file " + path);
        return Done(rc);
    }
    // Else, with the public half beside it, the server is asked first
    // whether it takes the key, so that no passphrase is asked for one it
    // would refuse.
    ssh_key publicKey = nullptr;
    if (ssh_pki_import_pubkey_file((path + ".pub").c_str(), &publicKey) == SSH_OK) {
        const int rc = ssh_userauth_try_publickey(FSession, nullptr, publicKey);
        ssh_key_free(publicKey);
        if (rc != SSH_AUTH_SUCCESS) {
            Done(rc);
            FTried.push_back("the key file " + path);
            return false;
        }
    }
    key = UnlockKey(path);
    if (!key) {
        FTried.push_back("the key file " + path + " (not unlocked)");
        return false;
    }
    const int rc = ssh_userauth_publickey(FSession, nullptr, key);
    ssh_key_free(key);
    FTried.push_back("the key file " + path);
    return Done(rc);
}

bool TLogin::Password() {
    int tries = 0;
    for (; tries < 3; ++tries) {
        std::optional<std::string> password = FPrompts.Password(FUser, FHost, FPort, tries > 0);
        if (!password) break;
        const int rc = ssh_userauth_password(FSession, nullptr, password->c_str());
        WipeSecret(*password);
        if (Done(rc)) return true;
        if (rc == SSH_AUTH_PARTIAL) {
            ++tries;
            break;
        }
    }
    FTried.push_back(tries == 0 ? "no password (none was given)"
                                : "the password (" + std::to_string(tries) +
                                      (tries == 1 ? " try)" : " tries)"));
    return false;
}

bool TLogin::Questions() {
    int rounds = 0;
    bool declined = false;
    for (int attempt = 0; attempt < 3 && !declined; ++attempt) {
        int rc = ssh_userauth_kbdint(FSession, nullptr, nullptr);
        while (rc == SSH_AUTH_INFO) {
            const int count = ssh_userauth_kbdint_getnprompts(FSession);
            if (count > 0) {
                std::vector<TSshPrompts::TPrompt> questions;
                for (int i = 0; i < count; ++i) {
                    char echo = 0;
                    const char* text = ssh_userauth_kbdint_getprompt(FSession, i, &echo);
                    questions.push_back({text ? text : "", echo != 0});
                }
                const char* name = ssh_userauth_kbdint_getname(FSession);
                const char* instruction = ssh_userauth_kbdint_getinstruction(FSession);
                std::optional<std::vector<std::string>> answers =
                    FPrompts.Answers(name ? name : "", instruction ? instruction : "", questions);
                ++rounds;
                if (!answers || answers->size() != questions.size()) {
                    if (answers) {
                        for (std::string& answer : *answers) WipeSecret(answer);
                    }
                    declined = true;
                    break;
                }
                for (int i = 0; i < count; ++i) {
                    ssh_userauth_kbdint_setanswer(FSession, i, (*answers)[i].c_str());
                    WipeSecret((*answers)[i]);
                }
            }
            rc = ssh_userauth_kbdint(FSession, nullptr, nullptr);
        }
        if (declined) break;
        if (Done(rc)) return true;
        if (rc == SSH_AUTH_PARTIAL) break;
    }
    FTried.push_back(rounds == 0 && declined ? "the server's questions (not answered)"
                                              : "answers to the server's questions");
    return false;
}

void TLogin::GiveUp() {
    std::string reason;
    if (FTried.empty()) {
        reason = "the server offers no way to log in that this program can use (keys, password, "
                 "questions)";
    } else {
        reason = "the server refused ";
        for (std::size_t i = 0; i < FTried.size(); ++i) {
            if (i > 0) reason += i + 1 == FTried.size() ? " and " : ", ";
            reason += FTried[i];
        }
    }
    throw EmekError("Cannot log in to " + FWho + ": " + reason);
}

}  // namespace

void LogIn(ssh_session session, const std::string& user, const std::string& host, int port,
           const std::string& home, TSshPrompts& prompts, int silenceLimit) {
    TLogin login(session, user, host, port, prompts, silenceLimit);
    // Keys first, taken to be offered: a refusal tells which methods the
    // server offers, so no round trip goes to asking with "none" first.
    if ((login.Methods() & SSH_AUTH_METHOD_PUBLICKEY) && login.Agent()) return;
    for (const char* name : kKeyFiles) {
        if (!(login.Methods() & SSH_AUTH_METHOD_PUBLICKEY)) break;
        if (login.KeyFile(home + "/.ssh/" + name)) return;
    }
    // "none" tells them when no key was tried, and a server may let the
    // user in without any method.
    if (login.Done(ssh_userauth_none(session, nullptr))) return;
    if ((login.Methods() & SSH_AUTH_METHOD_PASSWORD) && login.Password()) return;
    if ((login.Methods() & SSH_AUTH_METHOD_INTERACTIVE) && login.Questions()) return;
    login.GiveUp();
}
