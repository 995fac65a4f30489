#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "UndoJournal.h"
#include "mekXMLParser2.h"

// The open site: its XML document, the file it came from, and the two
// site-wide values the renderer keeps at hand (the page template and the
// menu style). The window and the command line open sites through it, so
// both make the same checks.
//
// A load that fails leaves no file name behind, so nothing can later save the
// partly read document over the file.
class TSiteDocument {
public:
    TSiteDocument() { FDoc.SetJournal(&FJournal); }
    TSiteDocument(const TSiteDocument&) = delete;
    TSiteDocument& operator=(const TSiteDocument&) = delete;

    TmekXMLParser2& Doc() { return FDoc; }
    const TmekXMLParser2& Doc() const { return FDoc; }

    // The undo history of the document; a load, New and Save count as the
    // saved state.
    TUndoJournal& Journal() { return FJournal; }
    const TUndoJournal& Journal() const { return FJournal; }
    // True when the document differs from what was last loaded or saved.
    bool Modified() const { return FJournal.Modified(); }
    // Takes up again the values kept at hand (template, menu style) from the
    // document, after an undo or redo changed it.
    void Reread();

    // Full path of the open site file; empty for a new site and after Close.
    const std::string& DocumentFile() const { return FDocumentFile; }
    const std::string& PageTemplate() const { return FPageTemplate; }
    const std::string& MenuStyle() const { return FMenuStyle; }

    // The root folder (site/folder), or nullptr.
    TmekXMLNode2* RootFolder() const;
    // The config/template element, created when missing.
    TmekXMLNode2* TemplateElement();

    // Opens a site file: reads it, makes sure config/template exists, puts
    // defaultTemplate into an empty template, and checks for site/folder
    // ("Missing quillmark/site/folder tag."). Throws on failure; a syntax
    // error in the elements does not throw (see ReadError).
    //
    // A template put into the document is trimmed as reading trims every
    // text, so that the site reads back from its file exactly as it was.
    void Load(const std::string& fileName, std::string_view defaultTemplate);
    // The same for a site given as text; no file is open afterwards.
    void LoadText(std::string_view text, std::string_view defaultTemplate);
    // Opens a copy of unsaved changes (copyFile) as the site of fileName
    // (empty for a site never saved): the document is the copy's, modified,
    // and Save writes it to fileName.
    void Restore(const std::string& copyFile, const std::string& fileName,
                 std::string_view defaultTemplate);
    // Starts a new site from the skeleton with the given template.
    void New(std::string_view pageTemplate);
    // Leaves no file open; the content stays in memory.
    void Close() { FDocumentFile.clear(); }

    // The page template: the template element's text and the copy kept for
    // rendering, trimmed like every text the reader gives back.
    void SetPageTemplate(std::string_view text);
    // The menu style: the template element's menustyle and the copy kept.
    void SetMenuStyle(std::string_view style);

    // Writes the document to DocumentFile (atomically).
    void Save();
    // Writes the document to fileName, which becomes DocumentFile.
    void SaveAs(const std::string& fileName);

    // The reader's message when the last load met a syntax error and kept only
    // what came before it; empty otherwise.
    const std::string& ReadError() const { return FDoc.LastError(); }

    // Whether the site file is still what was last read or saved, or
    // another program changed it, moved it away or deleted it meanwhile (an
    // editor, a version control checkout, a sync client). The file's size
    // tells first; a file of the same size is read and its hash compared,
    // so that neither a change that keeps the size and the time nor a file
    // only touched goes unseen or is taken for a change. None for a site
    // without a file.
    enum class TDiskChange { None, Changed, Gone };
    TDiskChange CheckDisk();
    // Takes the file as it is now as what the document was read from (the
    // user chose to keep the document's version, or saw the change).
    void AcceptDisk();

private:
    // The checks and settings that follow every read.
    void Opened(std::string_view defaultTemplate);
    // What the site file on disk was when it was last read or saved.
    struct TDiskState {
        bool Exists = false;
        std::uint64_t Size = 0;
        std::uint64_t Hash = 0;
        bool HashOfSource = false;  // Hash is that of the text last read, not taken yet
    };
    // The state of the file at DocumentFile now; with hash, its bytes' too.
    TDiskState ReadDiskState(bool hash) const;
    TDiskState FDisk;

    TUndoJournal FJournal;
    TmekXMLParser2 FDoc;
    std::string FDocumentFile;
    std::string FPageTemplate;
    std::string FMenuStyle;
};

// The folder generation writes the site into, ending with "/": the config
// element's output attribute (a path relative to the site file's folder, or
// absolute) when the site names one, else a folder of the site's own below
// defaultDir, named after its site file ("untitled" for a site never saved),
// so that sites do not share one by chance. A relative path of a site never
// saved has no folder to start from: such a site takes the default too.
std::string OutputFolder(const TSiteDocument& site, const std::string& defaultDir);
// The same for a site read from siteFile that the document does not name (a
// site file's head read alone).
std::string OutputFolder(const TSiteDocument& site, const std::string& defaultDir,
                         const std::string& siteFile);
// The folder of the site's own files (images, style sheets, downloads) that
// generation copies into the output folder's root, ending with "/": the
// config element's assets attribute, relative to the site file's folder (or
// absolute). Empty when the site names none, or was never saved.
std::string SiteFilesFolder(const TSiteDocument& site);
std::string SiteFilesFolder(const TSiteDocument& site, const std::string& siteFile);
// A path the config element holds in an attribute, in UTF-8 (the site's
// encoding converted, and character references for what that encoding could
// not hold resolved).
std::string ConfigPath(const TSiteDocument& site, std::string_view attribute);

// Why the site's public address (config/@url, in UTF-8) cannot be used:
// it must be an absolute http or https address without blanks or control
// characters. Empty when it can, or when it is empty.
std::string SiteAddressProblem(std::string_view url);

// The default template: templates/page.html in appDir; empty when missing.
std::string ReadDefaultTemplate(const std::string& appDir);
std::string DefaultTemplatePath(const std::string& appDir);

// The custom field names of a "customfields" list: cut at ";", each name
// trimmed, empty names left out. The renderer and the page editor both use
// this, so "author; date" names the same two fields for both.
TStringList CustomFieldNames(std::string_view list);
