#pragma once

// The commands of the site tree's pop-up menu, on the document: adding,
// renaming and deleting folders and pages, and choosing the home page.
// Rename and Delete keep every reference to a page (href attributes, the
// root folder's homepage, the ";" id lists) in step with its id.

#include <string>
#include <string_view>

#include "SiteTree.h"

// Which pop-up commands apply to the selected node (none when nothing is
// selected).
struct TNodeCommandState {
    bool AddPage = false;
    bool AddFolder = false;
    bool Rename = false;
    bool Delete = false;
    bool Homepage = false;
};
TNodeCommandState NodeCommandState(const TSiteTree& tree, const TSiteTree::Node* selected);

// Appends a new page or folder named name as the last child of parent and
// returns it; nothing happens (nullptr) for an empty name. The name is taken
// as typed: not trimmed, not checked for uniqueness.
TSiteTree::Node* AddPage(TSiteTree::Node* parent, std::string_view name);
TSiteTree::Node* AddFolder(TSiteTree::Node* parent, std::string_view name);
// Adds a new page named name right after page, in page's folder, and
// returns it; nothing happens (nullptr) for an empty name or a node that is
// no page with a parent.
TSiteTree::Node* AddPageAfter(TSiteTree::Node* page, std::string_view name);

// Renames a node; false when nothing changed (an empty name or the same
// name). A page may not take a name that any node shows:
// "A page named <name> allready exists." A renamed page's references follow.
bool RenameNode(const TSiteTree& tree, TSiteTree::Node* node, std::string_view newName);
// The refusal of a name some node already shows, said where a page or
// folder would take it.
std::string NameTakenMessage(std::string_view name);
void RenameReferences(const TSiteTree& tree, std::string_view oldId, std::string_view newId);

// Deletes a node without child nodes, with its content, and returns its
// parent node (to be selected next); nullptr when the node has child nodes.
// The root folder cannot go: "You can not delete the site (root) folder."
// A deleted home page leaves an empty homepage; links, buttons and bullets
// that pointed to a deleted page go with it.
TSiteTree::Node* DeleteNode(const TSiteTree& tree, TSiteTree::Node* node);
void RemoveReferences(const TSiteTree& tree, std::string_view id);

// Makes node the home page; nothing happens for the root folder.
void SetHomePage(const TSiteTree& tree, const TSiteTree::Node* node);
// The page the root folder names as its home page, or nullptr: the root
// folder's own page of that id, else the first of that id in tree order
// (a folder's index page shares the id "index" with a home page of that
// name, and is not the home page).
TSiteTree::Node* HomePage(const TSiteTree& tree);
// True when node is a page with the home page's id (no look-up: the tree
// asks it of every row it draws).
bool IsHomePage(const TSiteTree& tree, const TSiteTree::Node* node);
