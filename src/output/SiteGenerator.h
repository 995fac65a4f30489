#pragma once

// Writes a whole site as static HTML: a directory for every folder and an
// .html file for every page, in the same tree, so that the relative links
// between pages work.

#include <functional>
#include <string>

#include "PageRenderer.h"
#include "SiteDocument.h"
#include "SiteTree.h"

struct TGenerationReport {
    int Folders = 0;
    int Pages = 0;
    // The home page's file, when the home page names a page and its file
    // exists.
    std::string HomePageFile;
    // "You did not define a homepage." or "The hompage does not exists,
    // please define." when the home page cannot be opened; every page is
    // written all the same.
    std::string HomePageProblem;
};

// Called after each node with the number of nodes done and in all.
using TGenerationProgress = std::function<void(int done, int total)>;

class TSiteGenerator {
public:
    TSiteGenerator(const TSiteDocument& site, TSiteTree& tree, TPageRenderer& renderer)
        : FSite(site), FTree(tree), FRenderer(renderer) {}

    // Writes every node in tree order under outputDir (which ends with "/").
    // "There are not pages to generate." when no site is open. Nothing is
    // written when an id cannot be a file or folder name. Values waiting
    // from a form in the preview are kept for the preview, not written.
    TGenerationReport Generate(const std::string& outputDir,
                               const TGenerationProgress& progress = {});

    // Creates a folder's directory (a failure passes silently: the first page
    // inside then fails to be written), or renders and writes a page.
    void GenerateNode(const TSiteTree::Node* node, const std::string& outputDir);

    // The node's path below the output folder: the ids from the root folder
    // down, in UTF-8, joined by "/".
    std::string NodeFilePath(const TSiteTree::Node* node) const;

private:
    const TSiteDocument& FSite;
    TSiteTree& FTree;
    TPageRenderer& FRenderer;
};

// Why the node's id cannot be its file or directory name (empty, "." or "..",
// or holding "/", "\" or a NUL byte), or the empty text when it can.
std::string FileNameProblem(const TSiteTree::Node* node);
