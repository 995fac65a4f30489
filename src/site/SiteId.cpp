/*
 * Makes, checks and stores the id in the config element. EnsureSiteId ties the parts together: a
 * malformed id raises an error, an existing one is returned, and otherwise a new one is drawn and
 * put into the file and the document. SiteFileWithId edits the file's text instead of saving the
 * document, so unsaved edits are not written along with the id. SetQuietly changes the document
 * with its undo journal detached.
 */
#include "SiteId.h"

#include <sys/random.h>

#include <cerrno>

#include "Folder.h"
#include "SiteFormat.h"
#include "SiteHead.h"
#include "mekError.h"
#include "mekStrings.h"

namespace {

constexpr std::size_t kIdBytes = 16;

// The character after the name must end it, so a longer element name that merely begins with name
// does not match. Text that stops right after the name does not match either.
bool NamedAt(std::string_view text, std::size_t open, std::string_view name) {
    if (text.substr(open + 1, name.size()) != name) return false;
    const std::size_t after = open + 1 + name.size();
    return after < text.size() &&
           std::string_view(" \t\r\n/>").find(text[after]) != std::string_view::npos;
}

// The attribute set on the document alone, recorded by no undo step: undo
// must never take the id away from a site that published with it.
void SetQuietly(TSiteDocument& site, const std::string& id) {
    TmekXMLParser2& doc = site.Doc();
    TUndoJournal* journal = doc.Journal();
    // The journal has to come back on both ways out. Left detached after an exception, later edits
    // would go unrecorded.
    doc.SetJournal(nullptr);
    try {
        doc.EnsureChild(site::kConfig)->SetAttribute(site::kSiteIdAttr, id);
    } catch (...) {
        doc.SetJournal(journal);
        throw;
    }
    doc.SetJournal(journal);
}

}  // namespace

bool IsRandomHex(std::string_view text, std::size_t bytes) {
    if (text.size() != 2 * bytes) return false;
    for (const char c : text) {
        // Upper-case digits are refused, because RandomHex writes lower case only.
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

bool IsSiteId(std::string_view text) {
    return IsRandomHex(text, kIdBytes);
}

std::string RandomHex(std::size_t count) {
    std::string bytes(count, '\0');
    std::size_t got = 0;
    while (got < count) {
        // getrandom may give fewer bytes than asked for or be interrupted by a signal, so the loop
        // goes on from got until all have come.
        const ssize_t n = ::getrandom(bytes.data() + got, count - got, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) throw EmekError("Cannot draw random bytes: " + SystemReason(errno));
        got += static_cast<std::size_t>(n);
    }
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(2 * count);
    for (const char c : bytes) {
        // Plain char may be signed, and a negative value would index outside kDigits. The byte
        // 0xA7 gives 10 and 7, hence "a7".
        const auto byte = static_cast<unsigned char>(c);
        hex += kDigits[byte >> 4];
        hex += kDigits[byte & 15];
    }
    return hex;
}

std::string NewSiteId() {
    return RandomHex(kIdBytes);
}

std::string SiteIdOf(const TSiteDocument& site) {
    const TmekXMLNode2* config = site.Doc().FindChild(site::kConfig);
    return config ? std::string(config->GetAttribute(site::kSiteIdAttr)) : std::string();
}

std::string SiteIdProblem(const TSiteDocument& site) {
    const TmekXMLNode2* config = site.Doc().FindChild(site::kConfig);
    // A missing attribute is no problem, but one that is present and empty is: it fails IsSiteId
    // by its length.
    if (!config || config->AttributeIndex(site::kSiteIdAttr) < 0) return {};
    const std::string id = config->GetAttribute(site::kSiteIdAttr);
    if (IsSiteId(id)) return {};
    const std::string file = site.DocumentFile().empty() ? "the site" : site.DocumentFile();
    return "The site id in " + file +
           " (the siteid of its config element) is not one Quillmark "
           "made (32 lower-case hexadecimal digits), so its files cannot be told from other "
           "sites' on a server: remove the attribute, and the next publish gives the site a new "
           "id.";
}

std::string SiteFileWithId(std::string_view bytes, std::string_view id) {
    const std::size_t root = NextStartTag(bytes, 0);
    if (root == std::string_view::npos) return {};
    const std::size_t rootEnd = QuotedTagEnd(bytes, root + 1);
    if (rootEnd == std::string_view::npos) return {};
    const std::size_t config = NextStartTag(bytes, rootEnd);
    if (config == std::string_view::npos || !NamedAt(bytes, config, site::kConfig)) return {};
    const std::size_t end = QuotedTagEnd(bytes, config + 1);
    if (end == std::string_view::npos) return {};
    // The insertion point is before the "/>" of an empty config element, or before the '>' of one
    // with content.
    const std::size_t at = bytes[end - 2] == '/' ? end - 2 : end - 1;
    std::string text;
    text.reserve(bytes.size() + id.size() + 16);
    text.append(bytes.substr(0, at));
    text += ' ';
    text += site::kSiteIdAttr;
    text += "='";
    text += id;
    text += '\'';
    text.append(bytes.substr(at));
    // Proven by reading both heads: the attribute is the config element's,
    // and nothing else of the head reads differently.
    std::optional<TSiteHead> before = SiteHeadOfText(std::string(bytes), "", "");
    const std::optional<TSiteHead> after = SiteHeadOfText(text, "", "");
    // A file whose config element already holds an id is refused here, so the attribute is not
    // written twice.
    if (!before || !after || !before->SiteId.empty() || after->SiteId != id) return {};
    // With the ids made equal, the comparison below covers the remaining fields alone: targets,
    // folders and root name.
    before->SiteId = after->SiteId;
    if (*before != *after) return {};
    return text;
}

std::string EnsureSiteId(TSiteDocument& site) {
    if (const std::string problem = SiteIdProblem(site); !problem.empty()) throw EmekError(problem);
    std::string id = SiteIdOf(site);
    if (!id.empty()) return id;
    id = NewSiteId();
    const std::string file = site.DocumentFile();
    if (!file.empty() && site.CheckDisk() == TSiteDocument::TDiskChange::None) {
        // A file that cannot be written keeps the id in the document alone.
        try {
            const std::string withId = SiteFileWithId(FileToString(file), id);
            if (!withId.empty()) {
                // The file is written before the document is touched. If the write throws, the
                // document still lacks the id and the fallback at the end sets it.
                StringToFileAtomic(file, withId);
                SetQuietly(site, id);
                site.AcceptDisk();
                return id;
            }
            // Saving writes the whole document, so this way is taken only when there are no
            // unsaved edits that would go to disk unasked.
            if (!site.Modified()) {
                SetQuietly(site, id);
                site.Save();
                return id;
            }
        } catch (const std::exception&) {
        }
    }
    // Reached without a usable file or after a failed write. The id may already be set if Save
    // threw, hence the test. MarkUnsaved is needed because SetQuietly bypasses the journal, which
    // would otherwise not know of the change.
    if (SiteIdOf(site) != id) SetQuietly(site, id);
    site.Journal().MarkUnsaved();
    return id;
}
