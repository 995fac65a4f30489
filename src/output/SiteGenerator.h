#pragma once

// Writes a whole site as static HTML: a directory for every folder and an
// .html file for every page, in the same tree, so that the relative links
// between pages work. The tree starts with a folder named after the root
// folder, or, when the site makes the output folder its web root
// (config/@webroot), with the root folder's own pages and folders.

#include <functional>
#include <string>
#include <vector>

#include "OutputManifest.h"
#include "OutputNames.h"
#include "PageRenderer.h"
#include "SiteDocument.h"
#include "SiteFiles.h"
#include "SiteTree.h"
#include "mekStrings.h"

class TFolderCursor;
class TFileWriterThread;
class TOutputManifest;
struct TOutputGuard;

// The report's home page problem of a site that names no home page.
inline constexpr std::string_view kNoHomePage = "You did not define a homepage.";

struct TGenerationReport {
    int Folders = 0;
    int Pages = 0;
    // Of the pages: written, and found already as they would have been
    // written (left alone, their time stamps kept). Removed: files an
    // earlier run wrote that this one no longer writes.
    int Written = 0;
    int Unchanged = 0;
    int Removed = 0;
    // The site's own files: copied, and found copied already.
    int FilesCopied = 0;
    int FilesUnchanged = 0;
    // Of the files folder, what was left out: secrets, version control,
    // backups, and what its .quillmarkignore names.
    int FilesLeftOut = 0;
    // The home page's file, when the home page names a page and its file
    // exists.
    std::string HomePageFile;
    // "You did not define a homepage." or "The hompage does not exists,
    // please define." when the home page cannot be opened; every page is
    // written all the same.
    std::string HomePageProblem;
    // Why the output folder's list was not used to remove anything (one
    // line); empty when it was read whole.
    std::string ListProblem;
    // The pages whose dates cannot be read, one line each (see
    // UnreadablePostDates): they are written without a date, listed last
    // and left out of feeds.
    TStringList DateProblems;
};

// A file's path as the system finds it, links resolved: how the output
// folder's list names the site file that wrote an entry.
std::string CanonicalFilePath(const std::string& path);

// Called after each node with the number of nodes done and in all.
using TGenerationProgress = std::function<void(int done, int total)>;

class TSiteGenerator {
public:
    TSiteGenerator(const TSiteDocument& site, TSiteTree& tree, TPageRenderer& renderer)
        : FSite(site), FTree(tree), FRenderer(renderer) {}

    // Writes every node in tree order under outputDir (which ends with "/";
    // it is created when missing). "There are not pages to generate." when
    // no site is open. Nothing is written when a node cannot have its name
    // (see OutputNames). The output folder is locked for the run: "Another
    // generation is writing to DIR." while another run holds it. Nothing is
    // written through a symbolic link below the output folder, and each page
    // is replaced whole or not at all; a page whose file already holds its
    // text is not written again. Before anything is written, every path
    // the run writes is checked (see TOutputPlan): it never writes over or
    // removes the site file, the site's files folder, another site's files
    // or a file no run of this site wrote. The files an earlier run of this
    // site wrote that this one no longer writes are removed, and the folders
    // it made that are left empty (see TOutputManifest). Values waiting from
    // a form in the preview are kept for the preview, not written. A site
    // address that cannot be used stops the run before it starts.
    TGenerationReport Generate(const std::string& outputDir,
                               const TGenerationProgress& progress = {});

    // The node's path below the output folder, without ".html" (see
    // NodeOutputPath): from the root folder down, or from its children down
    // when the output folder is the web root.
    std::string NodeFilePath(const TSiteTree::Node* node) const;

    // Whose entries this site's runs write into the output folder's list.
    TSiteIdentity Identity() const;
    // The key of the inputs this document was read from (see
    // GenerationStamp.h): a run that finishes records it in the output
    // folder. Only a caller that read the document from its file, unchanged,
    // knows one; an empty key records nothing.
    void SetInputsKey(std::string key) { FInputsKey = std::move(key); }

private:
    // One step of the walk, with the cursor in the node's parent folder:
    // enters a folder (creating it), or hands a page's rendered text to the
    // writer. False once the writer has stopped at a failure.
    bool GenerateNode(const TOutputName& node, TFolderCursor& cursor, TFileWriterThread& writer,
                      TOutputManifest& manifest, std::string text);
    std::string_view Encoding() const;
    // The names the nodes at the top of the output folder take there, for
    // the check of the site's files: the root folder's, or at the web root
    // its pages' and folders'.
    std::vector<TTakenName> TopNames(const std::vector<TOutputName>& nodes) const;
    // The home page's file when the site's address itself is that page: at
    // the web root, a home page whose file is index.html there. Empty
    // otherwise.
    std::string SiteAddressPage() const;
    // The site file, links resolved; empty for a site never saved.
    std::string SiteFile() const;
    // What the run must never write over or remove; refuses an output
    // folder inside the site's files folder.
    TOutputGuard Guard(const std::string& outputDir) const;

    const TSiteDocument& FSite;
    TSiteTree& FTree;
    TPageRenderer& FRenderer;
    std::string FInputsKey;
};

// The one line that says what a run did: "Wrote 3 pages, 9 unchanged, 1
// removed, to DIR in 0.02 s.", with ", 3 files left out (secrets, backups
// or .quillmarkignore)" after "removed" when the files folder had such.
std::string GenerationSummary(const TGenerationReport& report, const std::string& outputDir,
                              double seconds);
