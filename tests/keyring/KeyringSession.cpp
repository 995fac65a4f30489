/*
 * Tells a test, from environment variables, whether it was started with a private keyring or
 * deliberately without one, and searches a folder tree for traces of a secret. The two Why
 * functions build on the two folder functions: a set folder gives an empty answer, which lets the
 * tests run, and an unset one gives the reason to skip.
 */
#include "KeyringSession.h"

#include <filesystem>
#include <string>

#include "mekStrings.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kScript = "tests/support/with-keyring.sh";

QString Environment(const char* name) {
    return QString::fromLocal8Bit(qgetenv(name));
}

}  // namespace

QString KeyringFolder() {
    return Environment("QUILLMARK_TEST_KEYRING");
}

QString WhyNoKeyring() {
    if (!KeyringFolder().isEmpty()) return {};
    // Looked at only once the folder is known to be unset, so a run with both variables set counts
    // as having a keyring.
    const QString missing = Environment("QUILLMARK_TEST_KEYRING_MISSING");
    if (!missing.isEmpty()) return "No keyring service to test with: " + missing + ".";
    return QString("Not run through %1 (ctest does): the tests would use the keyring of whoever "
                   "runs them.")
        .arg(kScript);
}

QString NoKeyringFolder() {
    return Environment("QUILLMARK_TEST_NO_KEYRING");
}

QString WhyNotWithoutKeyring() {
    if (!NoKeyringFolder().isEmpty()) return {};
    return "Not run through tests/support/without-keyring.sh (ctest does): a keyring service "
           "may be reachable here.";
}

QStringList FilesHolding(const QString& folder, const QString& secret) {
    const QByteArray utf8 = secret.toUtf8();
    // The length is in bytes, two for each UTF-16 unit: "right horse" has 11 units and gives 22
    // bytes, in the machine's own byte order and without a byte order mark.
    const QByteArray utf16(reinterpret_cast<const char*>(secret.utf16()),
                           static_cast<qsizetype>(secret.size() * sizeof(char16_t)));
    const std::string forms[] = {utf8.toStdString(), utf16.toStdString(),
                                 utf8.toBase64().toStdString()};
    QStringList holding;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(folder.toStdString(),
                                             fs::directory_options::skip_permission_denied, ec),
         end;
         it != end; it.increment(ec)) {
        // Sockets and pipes (the session bus's, the daemon's) hold nothing.
        if (!it->is_regular_file(ec) || it->is_symlink(ec)) continue;
        std::string bytes;
        try {
            bytes = FileToString(it->path().string());
        } catch (const std::exception&) {
            // A running daemon may delete a file between its listing and its reading. A file that
            // is still there but cannot be read fails the test, since skipping it would pass for
            // holding nothing.
            if (fs::exists(it->path(), ec)) throw;
            continue;  // gone since it was listed
        }
        for (const std::string& form : forms) {
            if (bytes.find(form) != std::string::npos) {
                // One form is enough, so a file holding several is still listed once.
                holding << QString::fromStdString(it->path().string());
                break;
            }
        }
    }
    return holding;
}
