/*
 * Builds a site from pieces of XML text and shows its tree in a short form that a test can compare
 * with one string. The constructor wraps the pieces, loads the text and only then builds the tree,
 * since Build works on the loaded document.
 */
#include "TestSite.h"

#include <gtest/gtest.h>

TTestSite::TTestSite(std::string_view folderXml, std::string_view pageTemplate,
                     std::string_view templateAttributes, std::string_view rootAttributes) {
    std::string text = "<quillmark><config><template";
    text += templateAttributes;
    text += "><![CDATA[";
    // Inside CDATA the template's markup needs no escaping, but a "]]>" in it would end the
    // section early.
    text += pageTemplate;
    text += "]]></template></config><site><folder id='site'";
    text += rootAttributes;
    text += ">";
    text += folderXml;
    text += "</folder></site></quillmark>";
    site.LoadText(text, "");
    EXPECT_EQ(site.ReadError(), "");
    tree.Build();
}

TSiteTree::Node* TTestSite::Node(std::string_view id) const {
    TSiteTree::Node* node = tree.FindNode(id);
    EXPECT_NE(node, nullptr) << "no node " << id;
    return node;
}

namespace {

void AppendOutline(const TSiteTree& tree, const TSiteTree::Node* node, std::string& out) {
    out += node->GetId();
    if (!tree.HasChildNodes(node)) return;
    out += '[';
    for (int row = 0; row < tree.ChildCount(node); ++row) {
        if (row > 0) out += ' ';
        AppendOutline(tree, tree.ChildAt(node, row), out);
    }
    out += ']';
}

}  // namespace

std::string TTestSite::Outline() const {
    std::string out;
    if (tree.Root()) AppendOutline(tree, tree.Root(), out);
    return out;
}

std::string WithoutBlockMarkers(std::string text) {
    for (const char* marker : {"<!--psbob:", "<!--pseob:"}) {
        for (auto at = text.find(marker); at != std::string::npos; at = text.find(marker)) {
            // The 3 is the length of "-->": in "a<!--psbob:x-->b" the marker starts at 1 and "-->"
            // at 12, so 14 characters go and "ab" stays.
            text.erase(at, text.find("-->", at) + 3 - at);
        }
    }
    return text;
}
