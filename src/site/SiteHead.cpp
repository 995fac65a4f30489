/*
 * Turns the opening bytes of a site file into a small, complete document and asks it the same
 * questions as a whole one. ReadSiteHead reads the bytes, HeadDocumentText cuts them after the
 * root folder's start tag and closes what is open, and SiteHeadOfText loads the result. HeadOf
 * fills the TSiteHead both for that short document and, through SiteHeadOf, for a full one, so the
 * two can be compared with ==. Bytes of another shape give nullopt.
 */
#include "SiteHead.h"

#include <fcntl.h>
#include <unistd.h>

#include <exception>

#include "Encoding.h"
#include "SiteFormat.h"
#include "mekStrings.h"

namespace {

constexpr std::size_t kMaxHead = std::size_t{1} << 20;

// The first bytes of the file, at most kMaxHead of them.
std::string ReadHeadBytes(const std::string& fileName) {
    // O_NONBLOCK keeps the open from waiting when the name belongs to a FIFO that nobody writes
    // to.
    const int fd = ::open(fileName.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return {};
    std::string head(kMaxHead, '\0');
    std::size_t got = 0;
    while (got < head.size()) {
        const ssize_t n = ::read(fd, head.data() + got, head.size() - got);
        // End of file and a read error end the loop alike. What was read so far is kept, and
        // HeadDocumentText decides whether it suffices.
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    head.resize(got);
    return head;
}

// The end of the tag that starts at open ('<'), just past its '>'; npos when
// the text ends first.
std::size_t TagEnd(const std::string& text, std::size_t open) {
    return QuotedTagEnd(text, open + 1);
}

std::string ElementName(const std::string& text, std::size_t open) {
    const std::size_t end = text.find_first_of(" \t\r\n/>", open + 1);
    return end == std::string::npos ? std::string() : text.substr(open + 1, end - open - 1);
}

// The head as a document of its own: the text up to the end of the root
// folder's start tag, with the elements still open closed after it.
std::string HeadDocumentText(const std::string& head) {
    const std::size_t root = NextStartTag(head, 0);
    if (root == std::string::npos) return {};
    const std::string rootName = ElementName(head, root);
    const std::size_t configEnd = head.find("</" + std::string(site::kConfig) + ">");
    if (rootName.empty() || configEnd == std::string::npos) return {};
    // After the config: the site element, then the root folder.
    const std::size_t siteTag = NextStartTag(head, configEnd);
    if (siteTag == std::string::npos || ElementName(head, siteTag) != site::kSite) return {};
    const std::size_t siteEnd = TagEnd(head, siteTag);
    // siteEnd lies just past the '>', so siteEnd - 2 is the character before it. A '/' there means
    // a site element without content, hence without a root folder.
    if (siteEnd == std::string::npos || head[siteEnd - 2] == '/') return {};
    const std::size_t folderTag = NextStartTag(head, siteEnd);
    if (folderTag == std::string::npos || ElementName(head, folderTag) != "folder") return {};
    const std::size_t folderEnd = TagEnd(head, folderTag);
    if (folderEnd == std::string::npos) return {};
    const bool closed = head[folderEnd - 2] == '/';
    // A head cut after an open folder tag gains the end tags of folder, site element and root, in
    // that order. A folder tag that ends in "/>" needs only the last two.
    return head.substr(0, folderEnd) + (closed ? "" : "</folder>") + "</" +
           std::string(site::kSite) + "></" + rootName + ">";
}

TSiteHead HeadOf(const TSiteDocument& site, const std::string& defaultOutputDir,
                 const std::string& siteFile) {
    TSiteHead head;
    head.Targets = PublishTargets(site);
    head.OutputDir = OutputFolder(site, defaultOutputDir, siteFile);
    head.FilesFolder = SiteFilesFolder(site, siteFile);
    head.RootName = ToUtf8(site.RootFolder()->GetId(),
                           site.Doc().Declaration().GetAttribute("encoding"));
    if (const TmekXMLNode2* config = site.Doc().FindChild(site::kConfig)) {
        head.SiteId = config->GetAttribute(site::kSiteIdAttr);
    }
    return head;
}

}  // namespace

std::size_t NextStartTag(std::string_view text, std::size_t from) {
    while ((from = text.find('<', from)) != std::string_view::npos) {
        // A '<' as the very last byte is not taken for a start tag, since the text does not show
        // what follows it.
        if (from + 1 < text.size() && text[from + 1] != '?' && text[from + 1] != '!' &&
            text[from + 1] != '/') {
            return from;
        }
        ++from;
    }
    return std::string_view::npos;
}

TSiteHead SiteHeadOf(const TSiteDocument& site, const std::string& defaultOutputDir) {
    return HeadOf(site, defaultOutputDir, site.DocumentFile());
}

std::optional<TSiteHead> ReadSiteHead(const std::string& fileName,
                                      const std::string& defaultOutputDir) {
    return SiteHeadOfText(ReadHeadBytes(fileName), fileName, defaultOutputDir);
}

std::optional<TSiteHead> SiteHeadOfText(const std::string& bytes, const std::string& fileName,
                                        const std::string& defaultOutputDir) {
    const std::string text = HeadDocumentText(bytes);
    if (text.empty()) return std::nullopt;
    try {
        TSiteDocument site;
        site.LoadText(text, "");
        if (!site.ReadError().empty()) return std::nullopt;
        // The short document's answers are worked out for fileName, where SiteHeadOf uses the
        // document's own file.
        return HeadOf(site, defaultOutputDir, fileName);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}
