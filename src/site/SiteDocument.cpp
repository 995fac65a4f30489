/*
 * Keeps an open site's XML document together with its file name, its undo journal, the copies of
 * page template and menu style, and what is known of the file on disk. Load and LoadText pass
 * through Opened, Restore builds on Load, and New starts from the skeleton. Load, Restore and
 * SaveAs record the file's state, which CheckDisk later compares with the file. The free functions
 * work out the output folder and the site files folder from the config element, and check the
 * site's address.
 */
#include "SiteDocument.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <filesystem>

#include "CharacterReferences.h"
#include "Encoding.h"

#include "SiteConversion.h"
#include "SiteFormat.h"

TmekXMLNode2* TSiteDocument::RootFolder() const {
    return FDoc.FindPath(site::kRootFolderPath);
}

// May add elements and so change the document; Opened therefore calls it before clearing the
// journal.
TmekXMLNode2* TSiteDocument::TemplateElement() {
    return FDoc.EnsureChild(site::kConfig)->EnsureChild(site::kTemplate);
}

void TSiteDocument::Load(const std::string& fileName, std::string_view defaultTemplate) {
    FDocumentFile.clear();
    FDoc.LoadFromFile(fileName);
    Opened(defaultTemplate);
    // Set only once Opened has passed, and before ReadDiskState, which opens the file by this
    // name.
    FDocumentFile = fileName;
    // The bytes read are what the file holds, unless it changed since; their
    // hash is taken when it is first needed.
    FDisk = ReadDiskState(false);
    // If the sizes differ, Hash stays 0 and the text read is not taken for what the file holds.
    FDisk.HashOfSource = FDisk.Exists && FDisk.Size == FDoc.Source().size();
}

void TSiteDocument::Restore(const std::string& copyFile, const std::string& fileName,
                            std::string_view defaultTemplate) {
    Load(copyFile, defaultTemplate);
    FDocumentFile = fileName;
    FJournal.MarkUnsaved();
    // The site file stays as it was: the copy's changes are not in it.
    FDisk = ReadDiskState(true);
}

void TSiteDocument::LoadText(std::string_view text, std::string_view defaultTemplate) {
    FDocumentFile.clear();
    FDoc.SetXmlText(text);
    Opened(defaultTemplate);
}

void TSiteDocument::Opened(std::string_view defaultTemplate) {
    TmekXMLNode2* templ = TemplateElement();
    FPageTemplate = templ->Text();
    if (FPageTemplate.empty()) SetPageTemplate(defaultTemplate);
    FMenuStyle = templ->GetAttribute(site::kMenuStyleAttr);
    FJournal.Clear();  // what opening filled in is part of the site as read

    if (!RootFolder()) throw EmekError(std::string(site::kMissingRootFolder));
}

// Only looks the element up: TemplateElement would add a missing one and so change the document
// again right after an undo.
void TSiteDocument::Reread() {
    const TmekXMLNode2* templ = FDoc.FindPath(site::kTemplatePath);
    FPageTemplate = templ ? templ->Text() : std::string();
    FMenuStyle = templ ? templ->GetAttribute(site::kMenuStyleAttr) : std::string();
}

void TSiteDocument::New(std::string_view pageTemplate) {
    FDocumentFile.clear();
    FDoc.SetXmlText(site::kSkeleton);
    // The site is UTF-8, and so are the pages its template makes.
    SetPageTemplate(WithUtf8Charset(pageTemplate));
    FMenuStyle.clear();
    FJournal.Clear();
}

void TSiteDocument::SetPageTemplate(std::string_view text) {
    FPageTemplate = Trim(text);
    TemplateElement()->SetText(FPageTemplate);
}

void TSiteDocument::SetMenuStyle(std::string_view style) {
    TemplateElement()->SetAttribute(site::kMenuStyleAttr, style);
    FMenuStyle = style;
}

namespace {

// A killed save leaves its temporary file beside the site file; the next
// save removes those of processes that are gone.
void RemoveDeadTemporaries(const std::string& fileName) {
    // canonical follows symbolic links, so the folder searched is that of the real file. It fails
    // for a file that does not exist yet, as at a first save; then the absolute path serves.
    std::error_code ec;
    std::filesystem::path file = std::filesystem::canonical(fileName, ec);
    if (ec) file = std::filesystem::absolute(fileName, ec);
    const TFolder folder = TFolder::Open(file.parent_path().string());
    if (folder.Valid()) folder.RemoveDeadTemporaries();
}

}  // namespace

void TSiteDocument::Save() {
    SaveAs(FDocumentFile);
}

void TSiteDocument::SaveAs(const std::string& fileName) {
    RemoveDeadTemporaries(fileName);
    // If this throws, the file name, the journal's saved mark and the disk state all stay as they
    // were.
    FDoc.SaveToFile(fileName);
    FDocumentFile = fileName;
    FJournal.MarkSaved();
    // Needs the new FDocumentFile. The fresh state also clears HashOfSource, so CheckDisk goes by
    // the written file and no longer by FDoc.Source().
    FDisk = ReadDiskState(true);
}

TSiteDocument::TDiskState TSiteDocument::ReadDiskState(bool hash) const {
    TDiskState state;
    try {
        const TReadFile file(FDocumentFile);
        state.Exists = true;
        state.Size = static_cast<std::uint64_t>(file.Info().st_size);
        if (!hash) return state;
        TContentHasher hasher(state.Size);
        std::string buffer(std::size_t{1} << 20, '\0');
        std::uint64_t total = 0;
        for (ssize_t got; (got = ::read(file.Descriptor(), buffer.data(), buffer.size())) != 0;) {
            if (got < 0) {
                if (errno == EINTR) continue;
                return state;  // unreadable: its hash stays unknown
            }
            hasher.Add(std::string_view(buffer.data(), static_cast<std::size_t>(got)));
            total += static_cast<std::uint64_t>(got);
        }
        state.Size = total;
        // The hasher was given the size from st_size. A file that grew or shrank during the
        // reading has another total, and its hash stays 0, meaning unknown.
        state.Hash = total == static_cast<std::uint64_t>(file.Info().st_size) ? hasher.Final() : 0;
    } catch (const EmekError&) {
        // Gone, or no longer a regular file.
    }
    return state;
}

TSiteDocument::TDiskChange TSiteDocument::CheckDisk() {
    if (FDocumentFile.empty()) return TDiskChange::None;
    const TDiskState now = ReadDiskState(false);
    // A missing file is news only if it was there when the state was last taken; one that has
    // appeared since counts as changed.
    if (!now.Exists) return FDisk.Exists ? TDiskChange::Gone : TDiskChange::None;
    if (!FDisk.Exists || now.Size != FDisk.Size) return TDiskChange::Changed;
    // The hash Load put off is taken here once and kept. FDoc.Source() is still the text of that
    // load, since LoadText and New clear the file name and so end this check above.
    if (FDisk.HashOfSource) {
        FDisk.Hash = ContentHash(FDoc.Source());
        FDisk.HashOfSource = false;
    }
    return ReadDiskState(true).Hash == FDisk.Hash ? TDiskChange::None : TDiskChange::Changed;
}

// A missing file is accepted too: CheckDisk then answers None until a file appears.
void TSiteDocument::AcceptDisk() {
    FDisk = ReadDiskState(true);
}

std::string ConfigPath(const TSiteDocument& site, std::string_view attribute) {
    const TmekXMLNode2* config = site.Doc().FindChild(site::kConfig);
    if (!config) return {};
    const std::string path = ToUtf8(config->GetAttribute(attribute),
                                    site.Doc().Declaration().GetAttribute("encoding"));
    // "&#8364;": a character the site's encoding has not, as the window
    // stores it. Paths written by hand before the window wrote only such
    // references may hold one for any character; a control character never
    // becomes part of a path.
    std::string decoded;
    decoded.reserve(path.size());
    for (std::size_t i = 0; i < path.size(); ++i) {
        TCharacterReference ref;
        // Only decimal references are resolved, so "&amp;" and "&#x20AC;" stay as written. For
        // "&#8364;" i moves on by 6 and the loop's own step adds the seventh byte.
        if (path[i] == '&' && ReadCharacterReference(path, i, ref) && path[i + 1] == '#' &&
            path[i + 2] != 'x' && path[i + 2] != 'X' && ref.Code >= 0x20 && ref.Code != 0x7F) {
            AppendUtf8(decoded, ref.Code);
            i += ref.Length - 1;
            continue;
        }
        decoded += path[i];
    }
    return decoded;
}

namespace {

// The folder a config attribute names, ending with "/", relative paths taken
// from the site file's folder; empty when it names none or has no folder to
// start from.
std::string ConfigFolder(const TSiteDocument& site, std::string_view attribute,
                         const std::string& siteFile) {
    namespace fs = std::filesystem;
    const std::string named = ConfigPath(site, attribute);
    if (named.empty()) return {};
    fs::path folder(named);
    if (folder.is_relative()) {
        if (siteFile.empty()) return {};
        folder = fs::absolute(fs::path(siteFile)).parent_path() / folder;
    }
    // Works on the text of the path alone, so the folder need not exist. With the site file
    // "/sites/my.xml", "../out" becomes "/sites/../out" and then "/out/".
    std::string result = folder.lexically_normal().string();
    if (result.empty() || result.back() != '/') result += '/';
    return result;
}

}  // namespace

std::string OutputFolder(const TSiteDocument& site, const std::string& defaultDir) {
    return OutputFolder(site, defaultDir, site.DocumentFile());
}

std::string OutputFolder(const TSiteDocument& site, const std::string& defaultDir,
                         const std::string& siteFile) {
    const std::string folder = ConfigFolder(site, site::kOutputAttr, siteFile);
    if (!folder.empty()) return folder;
    std::string own = std::filesystem::path(siteFile).stem().string();
    // "." would make defaultDir itself the output folder, and ".." the folder above it. An empty
    // siteFile has an empty stem and ends here too, while "/sites/blog.xml" gives "blog".
    if (own.empty() || own == "." || own == "..") own = "untitled";
    std::string result = defaultDir;
    // An empty defaultDir gets no slash, which would turn the relative result into a folder at the
    // file system's root.
    if (!result.empty() && result.back() != '/') result += '/';
    return result + own + "/";
}

std::string SiteAddressProblem(std::string_view url) {
    if (url.empty()) return {};
    auto startsWith = [&](std::string_view scheme) {
        if (url.size() <= scheme.size()) return false;
        for (std::size_t i = 0; i < scheme.size(); ++i) {
            if (std::tolower(static_cast<unsigned char>(url[i])) != scheme[i]) return false;
        }
        return url[scheme.size()] != '/';  // a host follows
    };
    const bool absolute = startsWith("http://") || startsWith("https://");
    const bool plain = std::none_of(url.begin(), url.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte <= 0x20 || byte == 0x7F;
    });
    if (absolute && plain) return {};
    // The address as typed, its control bytes shown as codes.
    std::string shown;
    for (unsigned char c : url) {
        if (c < 0x20 || c == 0x7F) {
            static constexpr char kHex[] = "0123456789ABCDEF";
            shown += "\\x";
            // The high four bits give the first digit, the low four the second: a tab, 0x09, is
            // shown as \x09.
            shown += kHex[c >> 4];
            shown += kHex[c & 15];
        } else {
            shown += static_cast<char>(c);
        }
    }
    return "The site address \"" + shown +
           "\" cannot be used: it must be an absolute http:// or https:// address without "
           "blanks or control characters.";
}

std::string SiteFilesFolder(const TSiteDocument& site) {
    return SiteFilesFolder(site, site.DocumentFile());
}

std::string SiteFilesFolder(const TSiteDocument& site, const std::string& siteFile) {
    return ConfigFolder(site, site::kAssetsAttr, siteFile);
}

std::string DefaultTemplatePath(const std::string& appDir) {
    // No slash is added, so appDir must end with one, unless it is empty for the current folder.
    return appDir + "templates/page.html";
}

std::string ReadDefaultTemplate(const std::string& appDir) {
    const std::string path = DefaultTemplatePath(appDir);
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) return {};
    return FileToString(path);
}

TStringList CustomFieldNames(std::string_view list) {
    TStringList names;
    SplitText(list, site::kListSeparator, names);
    // Drops the empty pieces that a list such as "author;;date" can leave, so an empty list names
    // no fields.
    std::erase_if(names, [](const std::string& name) { return name.empty(); });
    return names;
}
