// The window in a real X display with a window manager (openbox), run by
// tests/support/with-xvfb.sh: which window and which box get the keyboard.
// Keys and clicks go through the X server (xdotool), as a person's do, to
// whatever window the window manager gave the keyboard; what has the focus
// is read from the application.

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProcess>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <functional>

#include "EditorU.h"
#include "NewSiteU.h"
#include "PreviewView.h"
#include "RunGuard.h"
#include "SiteTreeModel.h"
#include "SiteTreeView.h"
#include "TreeFilter.h"
#include "WindowFixture.h"
#include "mekEdit.h"
#include "mekStrings.h"

namespace {

// Long enough for a loaded machine; every wait ends as soon as its
// condition holds.
constexpr int kWait = 20000;

class TRealWindow : public TWindowTest {
protected:
    void SetUp() override {
        TWindowTest::SetUp();
        ASSERT_EQ(QGuiApplication::platformName(), "xcb")
            << "run through tests/support/with-xvfb.sh, which gives these tests a display";
    }

    // Starts the window on a site, as the program starts, and waits until
    // the window manager has made it the active window.
    void StartShown(const QString& file) {
        Start(file);
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get(), kWait));
    }
    // Runs xdotool: keys and clicks through the X server.
    static void XDo(const QStringList& arguments) {
        ASSERT_EQ(QProcess::execute("xdotool", arguments), 0) << arguments.join(' ').toStdString();
    }
    // Keys pressed one after another ("ctrl+z", "Return", "alt+f").
    static void Keys(const QStringList& keys) { XDo(QStringList{"key", "--delay", "40"} + keys); }
    static void Type(const QString& text) { XDo({"type", "--delay", "40", text}); }
    // A double click at a point of a widget.
    static void DoubleClick(QWidget* widget, const QPoint& at) {
        MoveTo(widget->mapToGlobal(at));
        XDo({"click", "--repeat", "2", "--delay", "80", "1"});
    }
    static void Click(const QPoint& global) {
        MoveTo(global);
        XDo({"click", "1"});
    }
    // Moves the pointer there and waits until it is there (from a point
    // beside it: a pointer already there would never be reported moved).
    static void MoveTo(const QPoint& global) {
        XDo({"mousemove", QString::number(global.x() + 3), QString::number(global.y())});
        XDo({"mousemove", "--sync", QString::number(global.x()), QString::number(global.y())});
    }
    // A click into a box (at its left end, where its text starts) or onto
    // the tree's current row: the keyboard goes there as a person gives it.
    static void ClickInto(QWidget* box) { Click(box->mapToGlobal(QPoint(4, box->height() / 2))); }
    void ClickCurrentRow() {
        QTreeView* tree = window->TreeView();
        Click(tree->viewport()->mapToGlobal(tree->visualRect(tree->currentIndex()).center()));
    }
    static bool WaitFor(const std::function<bool()>& condition) {
        return QTest::qWaitFor(condition, kWait);
    }
    // Waits until widget has the keyboard: its window is the active one and
    // the widget its focus.
    static bool HasKeys(QWidget* widget) {
        return WaitFor([&] {
            return QApplication::activeWindow() == widget->window() &&
                   QApplication::focusWidget() == widget;
        });
    }
    static std::string Named(const QWidget* widget) {
        return widget ? widget->objectName().toStdString() + " (" +
                            widget->metaObject()->className() + ")"
                      : "nothing";
    }
    // What has the keyboard, for messages.
    static std::string Focus() {
        return "the keyboard is at " + Named(QApplication::focusWidget()) + " in " +
               Named(QApplication::activeWindow());
    }
    std::string Current() const {
        return window->SelectedNode() ? window->SelectedNode()->GetId().str() : std::string();
    }
    // The tree has the keyboard with the page of that id current.
    bool TreeOn(const std::string& id) {
        return HasKeys(window->TreeView()) && WaitFor([&] { return Current() == id; });
    }
    bool Starred() const { return window->windowTitle().contains("* - "); }
};

const std::string kSite =
    "<page id='a' title='A'/><folder id='f'><folder id='g'><page id='home' title='Home'>"
    "<description>Home text</description></page></folder></folder><page id='b' title='B'/>"
    "<folder id='h'><description>Folder text</description></folder>";

QString WithHomePage(const QString& file) {
    const std::string path = QFile::encodeName(file).toStdString();
    StringToFile(path, ReplaceAll(FileToString(path), "<folder id='site'>",
                                  "<folder id='site' homepage='home'>"));
    return file;
}

TEST_F(TRealWindow, AnOpenedSiteGivesTheTreeTheKeyboard) {
    const QString first = WithHomePage(WriteSite("s.xml", kSite));
    const QString second = WriteSite("t.xml", "<folder id='x'/><page id='one'/><page id='two'/>");

    // The start-up argument: the home page is current, and Insert adds a
    // page at once.
    StartShown(first);
    EXPECT_TRUE(TreeOn("home")) << Focus();
    prompts->Inputs = {QString("added")};
    Keys({"Insert"});
    EXPECT_TRUE(WaitFor([&] { return window->Tree().FindFirstPage("added") != nullptr; }))
        << Focus();

    // Open (Ctrl+O), from the filter box: the first page, as there is no
    // home page.
    Keys({"ctrl+p"});
    ASSERT_TRUE(HasKeys(window->Filter())) << Focus();
    prompts->SaveAnswers = {TSaveAnswer::No};
    prompts->OpenFiles = {second};
    Keys({"ctrl+o"});
    EXPECT_TRUE(TreeOn("one")) << Focus();
    Keys({"Down"});
    EXPECT_TRUE(WaitFor([&] { return Current() == "two"; })) << "the arrows move in the tree";

    // A recent file, from the File menu by its number.
    Keys({"ctrl+p"});
    ASSERT_TRUE(HasKeys(window->Filter())) << Focus();
    Keys({"alt+f", "2"});
    EXPECT_TRUE(TreeOn("home")) << Focus();

    // New Site: its name box has the keyboard; Enter makes the site, whose
    // first page is current in the tree.
    Keys({"ctrl+p"});
    ASSERT_TRUE(HasKeys(window->Filter())) << Focus();
    Keys({"alt+f", "n"});
    ASSERT_TRUE(WaitFor([&] { return window->findChild<TNewSiteF*>() != nullptr; }));
    TNewSiteF* dialog = window->findChild<TNewSiteF*>();
    EXPECT_TRUE(HasKeys(dialog->edName)) << Focus();
    Type("Keyed");
    Keys({"Return"});
    const QString made = File("Documents/Keyed/Keyed.xml");
    EXPECT_TRUE(WaitFor([&] { return window->DocumentFile() == made; }))
        << window->DocumentFile().toStdString();
    EXPECT_TRUE(HasKeys(window->TreeView())) << Focus();
    const TSiteTree::Node* firstPage = nullptr;
    window->Tree().ForEach([&](TSiteTree::Node* node) {
        if (!firstPage && TSiteTree::IsPage(node)) firstPage = node;
    });
    ASSERT_NE(firstPage, nullptr);
    EXPECT_EQ(window->SelectedNode(), firstPage);

    // Reloading a site another program changed, as the window comes back to
    // the front.
    // (The new site is first among the recent files now.)
    prompts->SaveAnswers = {TSaveAnswer::No};
    Keys({"alt+f", "2"});
    ASSERT_TRUE(TreeOn("home")) << Focus();
    Keys({"ctrl+p"});
    ASSERT_TRUE(HasKeys(window->Filter())) << Focus();
    QWidget other;  // another program's window
    other.setWindowTitle("Other");
    other.resize(200, 100);
    other.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other, kWait));
    WriteSite("s.xml", "<page id='c'/><page id='d'/>");
    prompts->ChangedAnswers = {TChangedAnswer::Reload};
    XDo({"windowactivate", QString::number(window->winId())});
    EXPECT_TRUE(TreeOn("c")) << Focus();
    EXPECT_EQ(asked.changed.size(), 1);
    prompts->Confirms = {false};
}

TEST_F(TRealWindow, OpeningThePageEditorPutsTheKeyboardInItsFirstBox) {
    StartShown(WithHomePage(WriteSite("s.xml", kSite)));
    TEditorF* editor = window->Editor();
    TmekXMLNode2* home = window->Tree().FindFirstPage("home");
    const QRect homeRow = window->TreeView()->visualRect(window->Model().IndexOf(home));

    struct TWay {
        const char* name;
        std::function<void()> open;
    };
    const TWay ways[] = {
        {"Enter", [] { Keys({"Return"}); }},
        {"F2", [] { Keys({"F2"}); }},
        // A person types a moment after the double click; keys sent within
        // milliseconds of it reach the display before openbox has moved the
        // keyboard to the editor, though the application already reports
        // it there.
        {"a double click",
         [&] {
             DoubleClick(window->TreeView()->viewport(), homeRow.center());
             QTest::qWait(300);
         }},
        {"Edit > Page", [] { Keys({"alt+e", "p"}); }},
    };
    std::string title = "Home";
    for (const TWay& way : ways) {
        SCOPED_TRACE(way.name);
        // The keyboard in the tree, by a click when it is not there already;
        // then a pause, for a click just before the double click would make
        // it a triple one.
        if (QApplication::focusWidget() != window->TreeView()) {
            ClickCurrentRow();
            QTest::qWait(QApplication::doubleClickInterval() + 200);
        }
        ASSERT_TRUE(TreeOn("home")) << Focus();
        way.open();
        ASSERT_TRUE(WaitFor([&] { return editor->isVisible() && editor->Edited() == home; }));
        EXPECT_TRUE(HasKeys(editor->edTitle)) << Focus();
        // What is typed goes into the title, not to the tree's search by
        // typing.
        editor->edTitle->end(false);
        Type("k");
        title += "k";
        EXPECT_TRUE(WaitFor([&] { return home->GetAttribute("title") == title; }))
            << Focus() << "; the title is " << home->GetAttribute("title").str();
        EXPECT_EQ(Current(), "home");
        Keys({"Escape"});
        ASSERT_TRUE(WaitFor([&] { return !editor->isVisible(); }));
    }

    // A folder has no title: its text box comes first.
    window->SelectNode(window->Tree().FindNode("h"));
    ClickCurrentRow();
    ASSERT_TRUE(TreeOn("h")) << Focus();
    Keys({"F2"});
    ASSERT_TRUE(WaitFor([&] { return editor->isVisible(); }));
    EXPECT_TRUE(HasKeys(editor->editor)) << Focus();
    Keys({"ctrl+End"});
    Type("!");
    EXPECT_TRUE(WaitFor([&] {
        return window->Tree().FindNode("h")->ChildText("description") == "Folder text!";
    }));
    prompts->Confirms = {false};
}

TEST_F(TRealWindow, ClosingThePageEditorGivesTheTreeTheKeyboard) {
    StartShown(WithHomePage(WriteSite("s.xml", kSite)));
    TEditorF* editor = window->Editor();

    struct TWay {
        const char* name;
        std::function<void()> close;
    };
    const TWay ways[] = {
        {"Esc", [] { Keys({"Escape"}); }},
        {"Esc from the text box",
         [&] {
             ClickInto(editor->editor);
             ASSERT_TRUE(HasKeys(editor->editor)) << Focus();
             Keys({"Escape"});
         }},
        // The window manager's close button, at the right end of the title
        // bar above the window.
        {"the close button",
         [&] {
             const QRect frame = editor->frameGeometry();
             const int bar = editor->geometry().top() - frame.top();
             ASSERT_GT(bar, 8) << "the window manager drew a title bar";
             Click(QPoint(frame.right() - bar / 2, frame.top() + bar / 2));
         }},
    };
    for (const TWay& way : ways) {
        SCOPED_TRACE(way.name);
        Keys({"F2"});
        ASSERT_TRUE(WaitFor([&] { return editor->isVisible(); }));
        // Into the title box by a click: the editor has the keyboard.
        ClickInto(editor->edTitle);
        ASSERT_TRUE(HasKeys(editor->edTitle)) << Focus();
        way.close();
        ASSERT_TRUE(WaitFor([&] { return !editor->isVisible(); })) << Focus();
        EXPECT_EQ(editor->Edited(), nullptr);
        EXPECT_TRUE(HasKeys(window->TreeView())) << Focus();
        // The tree's keys work at once: Shift+F10 is the tree's pop-up, not
        // the web engine's menu.
        Keys({"shift+F10"});
        EXPECT_TRUE(WaitFor([&] { return window->TreePopup()->isVisible(); })) << Focus();
        Keys({"Escape"});
        EXPECT_TRUE(WaitFor([&] { return !window->TreePopup()->isVisible(); }));
        EXPECT_TRUE(HasKeys(window->TreeView())) << Focus();
    }
    prompts->Confirms = {false};
}

TEST_F(TRealWindow, UndoAndRedoTypedInTheEditorsBoxesAreTheWindows) {
    StartShown(WriteSite("s.xml",
                         "<page id='p' title='T'><description>D</description>"
                         "<notes>N</notes></page>",
                         "[page.title]|[content]|[notes]"));
    TEditorF* editor = window->Editor();
    TmekXMLNode2* page = window->Tree().FindFirstPage("p");
    const std::string original = window->Site().Doc().GetXmlText();
    auto state = [&] {
        return std::string(page->GetAttribute("title")) + "|" +
               std::string(page->ChildText("description")) + "|" +
               std::string(page->ChildText("notes"));
    };
    // The boxes, the document, the caption and the preview all show the
    // same state, and the keyboard is still in box.
    auto agree = [&](const std::string& expected, bool starred, QWidget* box) {
        const bool same = WaitFor([&] {
            return state() == expected && editor->edTitle->text() + "|" +
                                                  editor->editor->toPlainText() + "|" +
                                                  editor->memNotes->toPlainText() ==
                                              QString::fromStdString(expected);
        });
        EXPECT_TRUE(same) << state() << " / " << editor->edTitle->text().toStdString();
        EXPECT_EQ(Starred(), starred) << window->windowTitle().toStdString();
        EXPECT_TRUE(WaitShown());
        EXPECT_EQ(window->Viewer()->Html(), expected);
        EXPECT_TRUE(HasKeys(box)) << Focus();
    };

    Keys({"F2"});
    ASSERT_TRUE(WaitFor([&] { return editor->isVisible(); }));
    ClickInto(editor->edTitle);
    ASSERT_TRUE(HasKeys(editor->edTitle)) << Focus();
    Keys({"End"});
    Type("abc");
    agree("Tabc|D|N", true, editor->edTitle);
    Keys({"ctrl+z"});
    agree("T|D|N", false, editor->edTitle);
    EXPECT_EQ(window->Site().Doc().GetXmlText(), original);
    Keys({"ctrl+shift+z"});
    agree("Tabc|D|N", true, editor->edTitle);
    Keys({"ctrl+z"});
    agree("T|D|N", false, editor->edTitle);
    Keys({"ctrl+y"});
    agree("Tabc|D|N", true, editor->edTitle);

    // The text box, and the Edit menu's Undo mixed in.
    ClickInto(editor->editor);
    ASSERT_TRUE(HasKeys(editor->editor)) << Focus();
    Keys({"ctrl+End"});
    Type("ef");
    agree("Tabc|Def|N", true, editor->editor);
    Trigger("Undo1");
    agree("Tabc|D|N", true, editor->editor);
    Keys({"ctrl+z"});
    agree("T|D|N", false, editor->editor);
    Keys({"ctrl+y", "ctrl+shift+z"});
    agree("Tabc|Def|N", true, editor->editor);
    Trigger("Undo1");
    Trigger("Undo1");
    agree("T|D|N", false, editor->editor);
    // Nothing left to take back: the box has no undo of its own.
    Keys({"ctrl+z"});
    Type("g");
    agree("T|Dg|N", true, editor->editor);
    Keys({"ctrl+z"});
    agree("T|D|N", false, editor->editor);
    EXPECT_EQ(window->Site().Doc().GetXmlText(), original);
    prompts->Confirms = {false};
}

TEST_F(TRealWindow, TheStartPageTakesTheKeyboard) {
    // No site: the start page has the keys, Tab reaches its first link (New
    // Site...) and Enter follows it.
    Start();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get(), kWait));
    ASSERT_TRUE(window->Tree().Empty());
    EXPECT_TRUE(WaitFor([&] {
        QWidget* focus = QApplication::focusWidget();
        return focus && (focus == window->Viewer() || window->Viewer()->isAncestorOf(focus));
    })) << Focus();
    ASSERT_TRUE(WaitShown());
    Keys({"Tab", "Return"});
    ASSERT_TRUE(WaitFor([&] { return window->findChild<TNewSiteF*>() != nullptr; })) << Focus();
    // Closed, the dialog deletes itself.
    QPointer<TNewSiteF> dialog = window->findChild<TNewSiteF*>();
    EXPECT_TRUE(HasKeys(dialog->edName)) << Focus();
    Keys({"Escape"});
    EXPECT_TRUE(WaitFor([&] { return !dialog || !dialog->isVisible(); }));
    EXPECT_TRUE(window->Tree().Empty());
}

// While a generation runs the page editor is held (it writes every
// keystroke into the document the run reads): keys typed into it then wait,
// as all input does during a run, and reach the box that had the keyboard
// once the run has ended, with the editor given back its keyboard.
TEST_F(TRealWindow, KeysTypedIntoThePageEditorDuringAGenerationReachItAfterwards) {
    StartShown(WithHomePage(WriteSite("s.xml", kSite)));
    TEditorF* editor = window->Editor();
    TmekXMLNode2* home = window->Tree().FindFirstPage("home");
    ASSERT_TRUE(TreeOn("home")) << Focus();
    Keys({"F2"});
    ASSERT_TRUE(WaitFor([&] { return editor->isVisible() && editor->Edited() == home; }));
    ASSERT_TRUE(HasKeys(editor->edTitle)) << Focus();
    editor->edTitle->end(false);

    // At the run's first pause (at once here), keys through the X server.
    window->Runs().SetFirstPause(0);
    bool held = false;
    QTimer pause;
    pause.setSingleShot(true);
    QObject::connect(&pause, &QTimer::timeout, [&] {
        held = window->Runs().Busy() && !editor->isEnabled();
        Type("xyz");
    });
    pause.start(0);
    Trigger("Generate1");
    EXPECT_TRUE(held);
    EXPECT_EQ(home->GetAttribute("title"), "Home") << "typed while the run read the document";
    EXPECT_TRUE(WaitFor([&] { return home->GetAttribute("title") == "Homexyz"; }))
        << Focus() << "; the title is " << home->GetAttribute("title").str();
    EXPECT_TRUE(editor->isEnabled());
    EXPECT_TRUE(HasKeys(editor->edTitle)) << Focus();
    prompts->Confirms = {false};
}

}  // namespace
