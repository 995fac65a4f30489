// The undo journal under the real commands: whatever a command changes, one
// step takes it back and does it again, byte for byte.

#include <gtest/gtest.h>

#include <random>

#include "DropRules.h"
#include "NodeCommands.h"
#include "SiteFormat.h"
#include "TestCommon.h"
#include "TestSite.h"
#include "UndoJournal.h"

namespace {

// Has material for each random command: texts, links, a form with two fields, bullets and nested
// folders. The hrefs name a, b and index, so renames and deletes also meet ids that other nodes
// refer to.
const char* const kSite =
    "<page id='index' title='Home'><description>Hello <b>world</b></description>"
    "<links><link href='a'/><link href='b'/></links>"
    "<form><fields><field name='n' type='text'/><field name='m' type='radio' options='x;y'/>"
    "</fields><buttons><button href='a'/></buttons></form></page>"
    "<folder id='f'><page id='a'><notes>note</notes><author>Ann</author></page>"
    "<folder id='g'><page id='b'><bullets><bullet href='index'/></bullets></page></folder>"
    "</folder><page id='c' process='yes'/>";

// The whole document as text, so that comparing two states also catches a difference in attribute
// order or in parts outside the tree.
std::string Written(TTestSite& s) {
    return s.site.Doc().GetXmlText();
}

// One command of the window or the page editor, on random nodes.
class RandomCommands {
public:
    // With the same standard library, a seed gives the same series of commands again, which is why
    // failures print it.
    RandomCommands(TTestSite& site, unsigned seed) : FSite(site), FRandom(seed) {}

    // A command that fails (a name in use, say) keeps what it did before the
    // failure, as in the window.
    void Run() {
        try {
            RunOne();
        } catch (const EmekError&) {
        }
    }

private:
    void RunOne() {
        // Collected anew for each command, because an earlier one may have deleted nodes and left
        // old pointers dangling.
        std::vector<TSiteTree::Node*> nodes, pages, folders;
        FSite.tree.ForEach([&](TSiteTree::Node* node) {
            nodes.push_back(node);
            (TSiteTree::IsPage(node) ? pages : folders).push_back(node);
        });
        TSiteTree::Node* node = Pick(nodes);
        // All pages may have been deleted by now, so the cases that need a page test for nullptr.
        // The root folder is itself among the nodes visited, so folders has something to pick
        // from.
        TSiteTree::Node* page = pages.empty() ? nullptr : Pick(pages);
        TSiteTree::Node* folder = Pick(folders);
        const std::string name = Name();
        switch (Below(12)) {
            case 0:
                AddPage(folder, name);
                break;
            case 1:
                AddFolder(folder, name);
                break;
            case 2:
                RenameNode(FSite.tree, node, name);
                break;
            case 3:
                // Delete is asked for first, as not every node may be deleted; the other commands
                // are simply tried, and Run catches their errors.
                if (NodeCommandState(FSite.tree, node).Delete) DeleteNode(FSite.tree, node);
                break;
            case 4:
                if (page) SetHomePage(FSite.tree, page);
                break;
            case 5: {
                const TDropMode modes[] = {TDropMode::Organise, TDropMode::Link, TDropMode::Button,
                                           TDropMode::Bullet};
                // One drop in five has no target. Otherwise the target is any node, even the
                // dragged one, so PlanDrop also meets drops that make no sense.
                ApplyDrop(PlanDrop(FSite.tree, modes[Below(4)], node,
                                   Below(5) == 0 ? nullptr : Pick(nodes)));
                break;
            }
            case 6:
                // EnsureChild may have to add the element first, so one step can hold both a
                // change of shape and a change of text.
                if (page) Type(page->EnsureChild(Below(2) ? site::kDescription : site::kNotes));
                break;
            case 7:
                if (!page) break;
                if (Below(3) == 0) {
                    page->RemoveAttribute(site::kTitleAttr);
                } else {
                    page->SetAttribute(site::kTitleAttr, name);
                }
                break;
            case 8:
                if (page) EditFields(page);
                break;
            case 9:
                // This and the menu style change settings of the site and not a node of the tree;
                // the journal has to cover them as well.
                FSite.site.SetPageTemplate("<p>" + name + "</p>[content]");
                break;
            case 10:
                FSite.site.SetMenuStyle(Below(2) ? site::kVertical : site::kHorizontal);
                break;
            default:
                if (page) page->EnsureChild("author")->SetText(name);
                break;
        }
    }

    // Both bounds are inclusive, so the result runs from 0 to n - 1. n must be at least 1, which
    // means that Pick must not be given an empty vector.
    int Below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(FRandom); }
    template <class T>
    T* Pick(const std::vector<T*>& from) {
        return from[static_cast<std::size_t>(Below(static_cast<int>(from.size())))];
    }
    // Names from a small pool, so that they collide and are referred to.
    std::string Name() {
        // The last name holds the single byte E9, which is not valid UTF-8, and "x y" holds a
        // space. The number passed to Below has to match the length of this list.
        const char* names[] = {"a", "b", "c", "index", "new", "x y", "Caf\xE9"};
        return names[Below(7)];
    }
    // Inserts or deletes a few characters somewhere, as typing does.
    void Type(TmekXMLNode2* element) {
        std::string text = element->Text();
        // The extra 1 allows the place behind the last character: "ab" gives 0, 1 or 2.
        const std::size_t at =
            text.empty() ? 0 : static_cast<std::size_t>(Below(static_cast<int>(text.size()) + 1));
        // At the very end there is nothing to erase, so the text is inserted instead. Erasing asks
        // for one to three bytes, and erase stops at the end of the string; it may cut through
        // markup such as <b>.
        if (Below(3) == 0 && at < text.size()) {
            text.erase(at, 1 + static_cast<std::size_t>(Below(3)));
        } else {
            text.insert(at, Below(2) ? "z" : "<i>typed</i>");
        }
        element->SetText(Trim(text));
    }
    void EditFields(TSiteTree::Node* page) {
        TmekXMLNode2* fields = page->EnsureChild(site::kForm)->EnsureChild(site::kFields);
        const int count = fields->Children().Count();
        // With fewer than two fields one is always added, so deleting leaves at least one and
        // moving has two places to choose from.
        switch (count < 2 ? 0 : Below(3)) {
            case 0: {
                TmekXMLNode2* field = fields->AddNewChild(site::kField);
                field->SetAttribute(site::kNameAttr, Name());
                field->SetAttribute(site::kTypeAttr, "text");
                break;
            }
            case 1:
                fields->DeleteChild(fields->Children().Items(Below(count)));
                break;
            default:
                // The chosen index may be the field's own place; then nothing changes and the step
                // should vanish.
                fields->Children().Items(Below(count))->MoveTo(fields, Below(count));
                break;
        }
    }

    TTestSite& FSite;
    std::mt19937 FRandom;
};

TEST(Undo, RandomCommandsUndoAndRedoByteForByte) {
    for (unsigned seed = 1; seed <= 40; ++seed) {
        TTestSite s(kSite, "[content]", " customfields='author'");
        TUndoJournal& journal = s.site.Journal();
        RandomCommands commands(s, seed);
        // The written document after each step, the original first.
        std::vector<std::string> states{Written(s)};
        for (int i = 0; i < 80; ++i) {
            {
                // The scope ends before the document is written out, so each state is taken with
                // its step closed.
                TUndoScope step(&journal, "command");
                commands.Run();
            }
            std::string now = Written(s);
            // A command that failed early or changed nothing adds no state. The list thus holds
            // one entry more than there are steps, and the loops below rely on that match.
            if (now == states.back()) continue;
            ASSERT_TRUE(journal.CanUndo()) << "a change without a step, seed " << seed;
            states.push_back(std::move(now));
        }
        ASSERT_TRUE(journal.Modified());
        // Undoing step k must give the state before it: with four states, the three undos give
        // states 2, 1 and 0.
        for (std::size_t k = states.size() - 1; k > 0; --k) {
            ASSERT_TRUE(journal.CanUndo());
            journal.Undo();
            ASSERT_EQ(Written(s), states[k - 1]) << "seed " << seed << ", undoing step " << k;
        }
        // A step left over here would be one that changed nothing in the written text yet was
        // kept.
        EXPECT_FALSE(journal.CanUndo());
        EXPECT_FALSE(journal.Modified()) << "back where it was read";
        for (std::size_t k = 1; k < states.size(); ++k) {
            journal.Redo();
            ASSERT_EQ(Written(s), states[k]) << "seed " << seed << ", redoing step " << k;
        }
        EXPECT_FALSE(journal.CanRedo());
    }
}

TEST(Undo, StepsAreNamedAndShowWhatTheyWereAbout) {
    TTestSite s(kSite);
    TUndoJournal& journal = s.site.Journal();
    TSiteTree::Node* folder = s.Node("g");
    TSiteTree::Node* added = nullptr;
    {
        TUndoScope step(&journal, "Add Page");
        added = AddPage(folder, "new");
        // Named a second time inside the step, as the node does not exist before AddPage returns;
        // this name replaces the one given to the scope.
        journal.NameStep("Add Page new", added);
    }
    TSiteTree::Node* b = s.Node("b");
    {
        TUndoScope step(&journal, "Delete");
        // Named before the deletion, while b is still a node of the tree.
        journal.NameStep("Delete b", b);
        DeleteNode(s.tree, b);
    }
    { TUndoScope nothing(&journal, "Nothing"); }
    EXPECT_EQ(journal.UndoName(), "Delete b") << "a step that changed nothing is no step";
    // Undo and Redo return the node to show. That is the step's node while it is in the tree, and
    // otherwise the folder it was in, here g.
    EXPECT_EQ(journal.Undo(), b) << "the page is back";
    EXPECT_EQ(journal.RedoName(), "Delete b");
    EXPECT_EQ(journal.Redo(), folder) << "the page is gone: where it was";
    journal.Undo();
    EXPECT_EQ(journal.Undo(), folder) << "the added page is gone";
    // The pointer is compared, so redo has to bring back the same node object and not a copy of
    // it.
    EXPECT_EQ(journal.Redo(), added);
    EXPECT_EQ(journal.UndoName(), "Add Page new");
}

TEST(Undo, TypingIsOneStepPerPauseAndSavingMarksTheState) {
    TTestSite s("<page id='p'><description>ab</description></page>");
    TUndoJournal& journal = s.site.Journal();
    TmekXMLNode2* text = s.Node("p")->FindChild(site::kDescription);
    // The times are handed to Begin as offsets from one start, so the pauses are exact and the
    // test need not wait.
    const auto start = TUndoJournal::Clock::now();
    auto type = [&](const char* now, int afterMs, const char* key = "text") {
        // Begin joins the change to the previous step if the key is the same and the pause was
        // short; otherwise it opens a new step. Each Begin needs its End.
        journal.Begin("Typing", key, start + std::chrono::milliseconds(afterMs));
        text->SetText(now);
        journal.End();
    };
    type("abc", 0);
    type("abcd", 300);
    type("abcde", 600);              // keys within the pause: one step
    type("abcdef", 2000);            // after a pause: a new step
    type("abcdefg", 2100, "notes");  // another box: a new step
    // Five changes made three steps: up to abcde, then abcdef, then abcdefg. The last is separate
    // only for its key, as it came 100 ms after the one before.
    journal.Undo();
    EXPECT_EQ(text->Text(), "abcdef");
    journal.Undo();
    EXPECT_EQ(text->Text(), "abcde");
    journal.Undo();
    EXPECT_EQ(text->Text(), "ab");
    EXPECT_FALSE(journal.CanUndo());

    // The saved state: undoing back to it makes the document unmodified.
    journal.Redo();
    // One redo from "ab" leads to "abcde", which becomes the saved state; the next redo leaves it
    // and the undo returns to it.
    journal.MarkSaved();
    EXPECT_FALSE(journal.Modified());
    journal.Redo();
    EXPECT_TRUE(journal.Modified());
    journal.Undo();
    EXPECT_FALSE(journal.Modified());
    // A new change drops what was undone.
    type("abcdeX", 2200, "text");
    EXPECT_TRUE(journal.Modified());
    EXPECT_FALSE(journal.CanRedo());
    // Typing on in the step that was saved leaves that state behind for good.
    journal.MarkSaved();
    // Only 100 ms after the last key in the same box, so this joins the step that made "abcdeX".
    // Undo then goes from "abcdeXY" straight to "abcde": the saved "abcdeX" can no longer be
    // reached, and the document stays modified on both sides.
    type("abcdeXY", 2300, "text");
    EXPECT_TRUE(journal.Modified());
    journal.Undo();
    EXPECT_EQ(text->Text(), "abcde");
    EXPECT_TRUE(journal.Modified());
}

TEST(Undo, AChangeOutsideAStepForgetsTheHistory) {
    TTestSite s("<page id='p'/>");
    TUndoJournal& journal = s.site.Journal();
    {
        TUndoScope step(&journal, "Title");
        s.Node("p")->SetAttribute(site::kTitleAttr, "t");
    }
    // No step is open, so the journal could not take this change back. Undoing the older step on
    // top of it would give a state that never was, hence the history is dropped and the document
    // counts as modified.
    s.Node("p")->SetAttribute(site::kTitleAttr, "unrecorded");
    EXPECT_FALSE(journal.CanUndo());
    EXPECT_TRUE(journal.Modified());
}

}  // namespace
