#pragma once

// What dropping one tree node onto another does, by mode: in link, button and
// bullet mode a page drop toggles a reference from the dragged page to the
// target page; in organise mode folders and pages move.
//
// A drop is planned first and then applied, so that a view can announce a
// move before the document changes.

#include "SiteTree.h"

enum class TDropMode { Organise, Link, Button, Bullet };

struct TDropAction {
    enum class Kind {
        None,        // the drop is ignored
        Toggle,      // a reference of the mode's kind to the target is added or removed
        MoveInto,    // the source goes to the end of the target folder
        MoveBefore,  // the source goes just before the target page
    };
    Kind kind = Kind::None;
    TDropMode mode = TDropMode::Link;
    TSiteTree::Node* source = nullptr;
    TSiteTree::Node* target = nullptr;
    // For moves: the element that receives the source.
    TSiteTree::Node* newParent = nullptr;
};

// Decides what a drop of source onto target means. Ignored: no source, the
// root folder as source, no target, a target that is the source's parent, a
// folder in link, button or bullet mode, a folder onto a page in organise
// mode, a move into the source itself or below it, and a move that leaves
// the source where it is.
TDropAction PlanDrop(const TSiteTree& tree, TDropMode mode, TSiteTree::Node* source,
                     TSiteTree::Node* target);

// Carries out a planned drop on the document.
void ApplyDrop(const TDropAction& action);
