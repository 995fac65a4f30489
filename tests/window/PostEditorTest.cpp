// Dated posts in the real window: a page's date, summary and tags and a
// folder's list and feed in the page editor, and the site's settings for
// lists of posts in the page template dialog.

#include <QAbstractItemView>
#include <QCalendarWidget>
#include <QCheckBox>
#include <QCompleter>
#include <QFile>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <functional>

#include "DateBox.h"
#include "EditorU.h"
#include "PageSourceU.h"
#include "PostDates.h"
#include "SiteDocument.h"
#include "SiteFormat.h"
#include "SiteText.h"
#include "TagCompleter.h"
#include "WindowFixture.h"
#include "mekEdit.h"
#include "mekSlimButton.h"

namespace {

// A post with each of its values, a page of a site written before posts had
// any, and a folder.
const std::string kPosts =
    "<page id='p' title='Trip' date='2026-03-02' summary='Short' tags='travel'>"
    "<description>text</description></page>"
    "<page id='old' title='Old'><description>old text</description><notes>n</notes></page>"
    "<folder id='f'><description>folder text</description></folder>";

// Adds the steps the post tests share to the window fixture. A test calls Start on a site file and
// then Edit, which fills editor; until then editor is null, so no box can be read before Edit has
// run. Written and UndoText give the two results the tests compare: the whole document as XML and
// the label of the next undo step.
class TPosts : public TWindowTest {
protected:
    // Opens the page editor on the node of that id.
    void Edit(const char* id) {
        // The page editor shows the selected node, so the selection has to come before the action
        // that opens it.
        window->SelectNode(window->Tree().FindNode(id));
        Trigger("Page1");
        editor = window->Editor();
        // A failed ASSERT returns from this helper alone; the test that called Edit goes on after
        // it.
        ASSERT_TRUE(editor->isVisible());
    }
    // The whole document, so that comparing two of these also catches a change made anywhere
    // besides the attribute under test.
    std::string Written() const { return window->Site().Doc().GetXmlText(); }
    // The label holds the mnemonic sign, which is why the expected texts start with "&Undo ".
    QString UndoText() const { return window->findChild<QAction*>("Undo1")->text(); }
    // Runs what a modal dialog asks for as soon as it shows.
    static void WhenModal(std::function<void()> answer) {
        // A timer of 0 ms fires when an event loop next runs, and that is the dialog's own loop.
        // So this must be called before the action that opens the dialog, and the answer has to
        // close the dialog, or that action does not return.
        QTimer::singleShot(0, std::move(answer));
    }
    static void Click(QWidget* widget) {
        // A point near the top left corner, not the centre: a check box reacts over its mark and
        // label, and one that its layout made wide may have neither in the middle.
        QTest::mouseClick(widget, Qt::LeftButton, {}, QPoint(5, 5));
    }

    // Null until Edit has run; taken from the window and not deleted here.
    TEditorF* editor = nullptr;
};

// Each box of a post and the attribute it edits.
struct TPostBox {
    const char* attribute;
    // The name of the undo step as the menu shows it between "&Undo " and " of p", for example
    // "&Undo Date of p".
    const char* step;
    // A function, not a pointer to the box, because the table is built before any window or editor
    // exists.
    QLineEdit* (*box)(TEditorF*);
};

// The tests that loop over this table cover a further box once it has a row here. The lambdas
// capture nothing, which is what lets them convert to plain function pointers.
const TPostBox kPostBoxes[] = {
    {"date", "Date", [](TEditorF* e) { return e->edDate; }},
    {"summary", "Summary", [](TEditorF* e) { return e->edSummary; }},
    {"tags", "Tags", [](TEditorF* e) { return e->edTags; }},
};

// Three rounds for each box: typing, clearing and inserting a euro sign. Every round ends with an
// undo back to the original document, so the next round and the next box start from the same
// state.
TEST_F(TPosts, EachBoxWritesItsAttributeInOneStepThatUndoTakesBack) {
    Start(WriteSite("s.xml", kPosts));
    Edit("p");
    TmekXMLNode2* page = window->Tree().FindFirstPage("p");
    const std::string original = Written();
    for (const TPostBox& c : kPostBoxes) {
        SCOPED_TRACE(c.attribute);
        QLineEdit* box = c.box(editor);
        // A string of its own, since the attribute changes several times before the value is
        // compared again.
        const std::string value = page->GetAttribute(c.attribute);
        EXPECT_EQ(box->text().toStdString(), value);

        // Typing: the attribute follows every key; the keys are one step.
        box->setFocus();
        // Puts the cursor at the end with nothing selected, so the keys append: "Short" becomes
        // "Shortxy" and is not replaced.
        box->end(false);
        QTest::keyClicks(box, "xy");
        EXPECT_EQ(page->GetAttribute(c.attribute), value + "xy");
        EXPECT_EQ(UndoText(), QString("&Undo ") + c.step + " of p");
        // A single undo has to take back both keys; if each key were a step, the document would
        // still hold the "x".
        Trigger("Undo1");
        EXPECT_EQ(Written(), original);
        EXPECT_EQ(box->text().toStdString(), value) << "shown anew";
        EXPECT_EQ(box->cursorPosition(), box->text().size()) << "where the typing was";
        Trigger("Redo1");
        EXPECT_EQ(box->text().toStdString(), value + "xy");
        Trigger("Undo1");

        // Cleared, the attribute goes; undo brings it back.
        box->selectAll();
        QTest::keyClick(box, Qt::Key_Backspace);
        // An index of -1 says that the attribute is not there at all. An attribute left behind
        // with an empty value would fail here.
        EXPECT_EQ(page->AttributeIndex(c.attribute), -1);
        Trigger("Undo1");
        EXPECT_EQ(Written(), original);
        EXPECT_EQ(box->text().toStdString(), value);

        // A character the site's encoding lacks is stored as a reference and
        // shown as the character.
        box->end(false);
        // These three bytes are the UTF-8 form of U+20AC, which is 8364 in decimal, hence the
        // reference &#8364; expected in the attribute.
        box->insert(QString::fromUtf8("\xE2\x82\xAC"));
        EXPECT_EQ(page->GetAttribute(c.attribute), value + "&#8364;");
        Trigger("Undo1");
        // Undo and redo make the editor fill the box from the stored attribute, so the next check
        // sees the reference turned back into a character and not merely the text that was
        // inserted.
        Trigger("Redo1");
        EXPECT_EQ(box->text(), QString::fromStdString(value) + QString::fromUtf8("\xE2\x82\xAC"));
        Trigger("Undo1");
        EXPECT_EQ(Written(), original);
    }
    prompts->Confirms = {false};
}

// Opening the editor fills its boxes by program, and that must not count as typing: no attribute
// may be written, no undo step made and the site not marked as modified.
TEST_F(TPosts, OpeningAPageOfAnOldSiteAndClosingItChangesNothing) {
    Start(WriteSite("s.xml", kPosts));
    const std::string original = Written();
    Edit("old");
    EXPECT_TRUE(editor->PostBox->isVisible());
    EXPECT_FALSE(editor->FolderBox->isVisible());
    for (const TPostBox& c : kPostBoxes) EXPECT_EQ(c.box(editor)->text(), "") << c.attribute;
    EXPECT_FALSE(editor->DateBox->Marked()) << "no date is no wrong date";
    QTest::keyClick(editor, Qt::Key_Escape);
    EXPECT_FALSE(editor->isVisible());
    // And a folder, after a page with values.
    Edit("p");
    // The editor goes straight from p, whose boxes are full, to a folder. Values left over from p
    // must not end up in the folder, which the comparison with the original below would show.
    Edit("f");
    EXPECT_FALSE(editor->PostBox->isVisible());
    EXPECT_TRUE(editor->FolderBox->isVisible());
    EXPECT_FALSE(editor->cklist->isChecked());
    EXPECT_FALSE(editor->ckfeed->isChecked());
    QTest::keyClick(editor, Qt::Key_Escape);
    EXPECT_EQ(Written(), original);
    // Equal text is not enough: the modified flag and the undo list could still have recorded a
    // change that cancels itself out.
    EXPECT_FALSE(window->Site().Modified());
    EXPECT_FALSE(window->findChild<QAction*>("Undo1")->isEnabled());
}

// Sends each text the whole way round: from the box into the attribute, through Save1 into the
// file, into a second document and back through Decode. Every text goes into all three boxes, the
// date too, since a text that is no date is stored just the same.
TEST_F(TPosts, WhatIsTypedIsWhatTheSavedFileGivesBack) {
    // Quotes of both kinds, markup characters, blanks at the ends, a letter
    // the encoding holds and one it lacks.
    const QString typed[] = {
        "it's \"quoted\"",
        "<b>a</b> & b > c",
        "  blanks  ",
        QString::fromUtf8("caf\xC3\xA9 \xE2\x82\xAC 2026-03-02"),
    };
    const QString file = WriteSite("s.xml", kPosts);
    Start(file);
    Edit("p");
    for (const QString& value : typed) {
        SCOPED_TRACE(value.toStdString());
        for (const TPostBox& c : kPostBoxes) {
            // Selecting everything first makes the insert replace the value of the round before.
            c.box(editor)->selectAll();
            c.box(editor)->insert(value);
        }
        Trigger("Save1");
        ASSERT_FALSE(window->Site().Modified());
        // A fresh document, so that the values come from the file and not from what the window
        // holds in memory.
        TSiteDocument saved;
        saved.Load(QFile::encodeName(file).toStdString(), "");
        // The first page in kPosts is p, the one edited above.
        const TmekXMLNode2* page = saved.RootFolder()->FindChild("page");
        ASSERT_NE(page, nullptr);
        TSiteText text;
        for (const TPostBox& c : kPostBoxes) {
            // Decode turns character references back into characters, so a euro sign stored as
            // &#8364; compares equal to the one typed.
            EXPECT_EQ(text.Decode(page->GetAttribute(c.attribute)), value) << c.attribute;
        }
    }
    prompts->Confirms = {false};
}

// A date that cannot be read is still stored as typed; the box only gains a red frame, a reason
// below it and a tool tip. All three signs have to appear and go together with Marked.
TEST_F(TPosts, ADateIsStoredAsTypedAndMarkedWhenItIsNone) {
    Start(WriteSite("s.xml", kPosts));
    Edit("p");
    TmekXMLNode2* page = window->Tree().FindFirstPage("p");
    TDateBox* box = editor->DateBox;
    struct Case {
        const char* typed;
        // The words between "Not a date: " and the full stop in the message the user sees.
        const char* why;  // empty: a date
    };
    const Case cases[] = {
        {"2026-03-02", ""},
        {"2026-03-02T09:30", ""},
        {"2026-03-02T09:30:15", ""},
        {" 2026-03-02 ", ""},
        {"2026-03-02T09:30+02:00", ""},
        {"2026-03-03T09:30Z", ""},
        {"2026-02-30", "February 2026 has 28 days"},
        {"2.3.2026", "the day is not written as 2026-03-02"},
        {"2026-03-02T24:00", "there is no hour 24 (a day's are 00 to 23)"},
        {"2026-03-02T09:30+24:00",
         "there is no offset +24:00 (its hours are 00 to 23, its minutes 00 to 59)"},
        {"soon", "the day is not written as 2026-03-02"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        editor->edDate->selectAll();
        QTest::keyClicks(editor->edDate, c.typed);
        EXPECT_EQ(page->GetAttribute("date"), c.typed) << "as typed";
        const bool marked = *c.why != 0;
        EXPECT_EQ(box->Marked(), marked);
        EXPECT_EQ(editor->edDate->styleSheet().isEmpty(), !marked) << "the red frame";
        EXPECT_EQ(box->Problem->isVisible(), marked) << "the reason, below the box";
        if (marked) {
            const QString why = QString("Not a date: ") + c.why + ".";
            EXPECT_EQ(box->Problem->text(), why);
            // Just the start is compared, as the tool tip may go on after the hint on how to write
            // a date.
            EXPECT_TRUE(editor->edDate->toolTip().startsWith(why + " Write it as 2026-03-02"))
                << editor->edDate->toolTip().toStdString();
        } else {
            EXPECT_FALSE(editor->edDate->toolTip().startsWith("Not a date"));
        }
    }
    // The reason follows each key.
    editor->edDate->selectAll();
    // With one digit for the day the form is wrong. The "1" typed next makes it 2026-02-31, whose
    // form is right, so the reason changes to the length of the month.
    QTest::keyClicks(editor->edDate, "2026-02-3");
    EXPECT_EQ(box->Problem->text(), "Not a date: the day is not written as 2026-03-02.");
    QTest::keyClicks(editor->edDate, "1");
    EXPECT_EQ(box->Problem->text(), "Not a date: February 2026 has 28 days.");
    QTest::keyClick(editor->edDate, Qt::Key_Backspace);
    // The two backspaces take away "31" and leave "2026-02-", which the next keys complete to
    // 2026-02-28T09:30+0, a zone with half an hour number.
    QTest::keyClick(editor->edDate, Qt::Key_Backspace);
    QTest::keyClicks(editor->edDate, "28T09:30+0");
    EXPECT_EQ(box->Problem->text(), "Not a date: the zone is not written as Z, +02:00 or -05:00.");
    QTest::keyClicks(editor->edDate, "1");
    // The hours alone make a zone: +01 reads without minutes.
    EXPECT_FALSE(box->Marked());
    EXPECT_FALSE(box->Problem->isVisible());
    EXPECT_EQ(page->GetAttribute("date"), "2026-02-28T09:30+01");
    // Blanks alone are no date, as an empty box is.
    editor->edDate->selectAll();
    QTest::keyClicks(editor->edDate, "  ");
    EXPECT_FALSE(box->Marked());
    // An undo back to a date takes the mark away.
    editor->edDate->selectAll();
    QTest::keyClicks(editor->edDate, "soon");
    EXPECT_TRUE(box->Marked());
    Trigger("Undo1");
    // Compared with the attribute and not with a fixed date, so the check holds however much of
    // the typing before it the undone step took in.
    EXPECT_EQ(editor->edDate->text().toStdString(), page->GetAttribute("date").View());
    EXPECT_FALSE(box->Marked());
    EXPECT_FALSE(box->Problem->isVisible());
    prompts->Confirms = {false};
}

// DayText puts the picked day in place of the typed one and keeps what follows it, separator
// included, if that reads as a time of day. The rest is kept or dropped as a whole: a zone of
// +24:00 costs the 09:30 before it too.
TEST(DateBox, APickedDayKeepsTheTimeOfDayTyped) {
    const QDate day(2026, 4, 15);
    const std::pair<const char*, const char*> cases[] = {
        {"", "2026-04-15"},
        {"2026-03-02", "2026-04-15"},
        {"2026-03-02T09:30", "2026-04-15T09:30"},
        {"2026-03-02 09:30:15", "2026-04-15 09:30:15"},
        {"2026-02-30T09:30", "2026-04-15T09:30"},  // the day was none, the time is one
        {"2026-03-02T25:00", "2026-04-15"},        // no time of day
        {"2026-03-02x", "2026-04-15"},
        {"soon", "2026-04-15"},
        // The zone goes with the time of day.
        {"2026-03-02T09:30+02:00", "2026-04-15T09:30+02:00"},
        {"2026-03-02 09:30:15-0500", "2026-04-15 09:30:15-0500"},
        {"2026-02-30T09:30Z", "2026-04-15T09:30Z"},
        {"2026-03-02T09:30+24:00", "2026-04-15"},  // no zone
    };
    for (const auto& [typed, picked] : cases) EXPECT_EQ(DayText(typed, day), picked) << typed;
    EXPECT_EQ(DayOf("2026-03-02T09:30"), QDate(2026, 3, 2));
    // The day as written, not the day in UTC.
    EXPECT_EQ(DayOf("2026-03-02T00:30+02:00"), QDate(2026, 3, 2));
    // In UTC this is already 04:30 on 3 March, and the line above is 22:30 on 1 March; both still
    // give the day that is written.
    EXPECT_EQ(DayOf("2026-03-02T23:30-05:00"), QDate(2026, 3, 2));
    // A day that does not exist gives an invalid date and does not roll over into March.
    EXPECT_FALSE(DayOf("2026-02-30").isValid());
}

// Whatever day the calendar or "Today" picks, over whatever was typed, the
// box then holds a date that reads, of that day.
TEST(DateBox, EveryDayPickedReads) {
    // No text, a full time with zone, a good time on a day that does not exist, no date at all,
    // and a time that cannot be read.
    const char* const typed[] = {"", "2026-03-02T09:30+02:00", "2026-02-30T23:59:59Z", "soon",
                                 "2026-03-02T24:00"};
    // Seven years, 2557 days with the leap days of 2024 and 2028, each over five texts. The
    // assertions stop at the first failure, so one mistake is not reported thousands of times.
    for (QDate day(2023, 1, 1); day <= QDate(2029, 12, 31); day = day.addDays(1)) {
        for (const char* text : typed) {
            const QString picked = DayText(text, day);
            const std::optional<TPostDate> date = ParsePostDate(picked.toStdString());
            ASSERT_TRUE(date) << text << " " << picked.toStdString();
            ASSERT_EQ(DayOf(picked), day) << text << " " << picked.toStdString();
        }
    }
}

// The typing comes first so that there is a step before the pick. Both steps carry the label "Date
// of p", so the label cannot tell them apart; the document after each undo does.
TEST_F(TPosts, TheCalendarAndTodayPickTheDayAsAStepOfTheirOwn) {
    Start(WriteSite("s.xml", kPosts));
    Edit("p");
    TmekXMLNode2* page = window->Tree().FindFirstPage("p");
    TDateBox* date = editor->DateBox;
    editor->edDate->end(false);
    QTest::keyClicks(editor->edDate, "T09:30");
    const std::string typed = Written();

    // The calendar opens on the day typed; Enter on another day takes it.
    Click(date->CalendarButton);
    // The popup may need a turn of the event loop to show, so the check repeats until it does or
    // time runs out.
    QTRY_VERIFY(date->Popup->isVisible());
    EXPECT_EQ(date->Calendar->selectedDate(), QDate(2026, 3, 2));
    date->Calendar->setSelectedDate(QDate(2026, 4, 15));
    // The calendar's inner view of the days is what handles the keys. QCalendarWidget has no
    // accessor for it, so it is looked up among the children; the same view serves for the later
    // openings.
    QWidget* days = date->Calendar->findChild<QAbstractItemView*>();
    ASSERT_NE(days, nullptr);
    QTest::keyClick(days, Qt::Key_Return);
    EXPECT_FALSE(date->Popup->isVisible());
    EXPECT_EQ(editor->edDate->text(), "2026-04-15T09:30");
    EXPECT_EQ(page->GetAttribute("date"), "2026-04-15T09:30");
    EXPECT_EQ(UndoText(), "&Undo Date of p");
    Trigger("Undo1");
    EXPECT_EQ(Written(), typed) << "the pick alone, not the typing before it";
    EXPECT_EQ(editor->edDate->text(), "2026-03-02T09:30");

    // The day the page has already makes no step.
    Click(date->CalendarButton);
    QTRY_VERIFY(date->Popup->isVisible());
    QTest::keyClick(days, Qt::Key_Return);
    EXPECT_EQ(editor->edDate->text(), "2026-03-02T09:30");
    EXPECT_EQ(UndoText(), "&Undo Date of p");
    // Had the second pick made a step of its own, this undo would lead back to the typed state and
    // the next check would fail.
    Trigger("Undo1");
    EXPECT_NE(Written(), typed) << "the typing was taken back";
    Trigger("Redo1");
    EXPECT_EQ(Written(), typed);

    // Esc closes the calendar and picks nothing.
    Click(date->CalendarButton);
    QTRY_VERIFY(date->Popup->isVisible());
    QTest::keyClick(days, Qt::Key_Escape);
    EXPECT_FALSE(date->Popup->isVisible());
    EXPECT_EQ(Written(), typed);

    // Today: today's date, the time kept; over no date, the day alone.
    const QDate before = QDate::currentDate();
    Click(date->TodayButton);
    // The date is read on both sides of the click, so a run that crosses midnight still passes.
    const QDate after = QDate::currentDate();
    const QString shown = editor->edDate->text();
    EXPECT_TRUE(shown == before.toString(Qt::ISODate) + "T09:30" ||
                shown == after.toString(Qt::ISODate) + "T09:30")
        << shown.toStdString();
    EXPECT_EQ(page->GetAttribute("date"), shown.toStdString());
    editor->edDate->selectAll();
    QTest::keyClicks(editor->edDate, "soon");
    Click(date->TodayButton);
    EXPECT_TRUE(editor->edDate->text() == before.toString(Qt::ISODate) ||
                editor->edDate->text() == after.toString(Qt::ISODate));
    EXPECT_FALSE(date->Marked());
    prompts->Confirms = {false};
}

// WithLastTag replaces what stands after the last comma and leaves the blanks before it alone: "a,
// b,  t" keeps both of its blanks. An empty last tag, as in "news, ", is simply filled in.
TEST(TagCompleter, TheLastTagIsCompletedAndTheRestKept) {
    const std::pair<const char*, const char*> cases[] = {
        {"tr", "travel"},           {"news, tr", "news, travel"},
        {"news,tr", "news,travel"}, {"a, b,  t", "a, b,  travel"},
        {"news, ", "news, travel"},
    };
    for (const auto& [typed, completed] : cases) {
        EXPECT_EQ(WithLastTag(typed, "travel"), completed) << typed;
    }
}

TEST_F(TPosts, TheSitesTagsAreOfferedForTheLastTag) {
    // The first spelling of each tag in tree order, once, sorted without
    // regard to case; a folder's tags are no page's.
    Start(WriteSite("s.xml",
                    "<page id='a' tags='Travel, food'/><page id='b' tags='travel,Fish, ,'/>"
                    "<folder id='f' tags='folder tag'><page id='c'/></folder>"));
    Edit("c");
    TmekXMLNode2* page = window->Tree().FindFirstPage("c");
    QAbstractItemView* popup = editor->TagCompleter->popup();
    // Reads the completion model, which holds the rows matching the typed text, and not the full
    // list of tags behind it.
    auto offered = [&] {
        QStringList rows;
        const QAbstractItemModel* model = editor->TagCompleter->completionModel();
        for (int row = 0; row < model->rowCount(); ++row)
            rows << model->index(row, 0).data().toString();
        return rows;
    };
    QTest::keyClicks(editor->edTags, "f");
    QTRY_VERIFY(popup->isVisible());
    // "folder tag" starts with f as well, so its absence shows that a folder's tags are left out.
    EXPECT_EQ(offered(), (QStringList{"Fish", "food"}));
    QTest::keyClicks(editor->edTags, "O");
    EXPECT_EQ(offered(), (QStringList{"food"})) << "whatever the case typed";
    // The keys go to the popup, as it has the keyboard while it is open: Down marks the first row
    // and Return takes it. The site's spelling "food" then replaces the typed "fO".
    QTest::keyClick(popup, Qt::Key_Down);
    QTest::keyClick(popup, Qt::Key_Return);
    EXPECT_EQ(editor->edTags->text(), "food");
    EXPECT_EQ(page->GetAttribute("tags"), "food");

    // After a comma: only the tag being typed is completed, and a tag the
    // box lists already is not offered again.
    QTest::keyClicks(editor->edTags, ", f");
    QTRY_VERIFY(popup->isVisible());
    EXPECT_EQ(offered(), (QStringList{"Fish"}));
    // Backspace leaves "food, ", and the "t" then matches Travel, the spelling of page a, which
    // comes before the "travel" of page b.
    QTest::keyClick(editor->edTags, Qt::Key_Backspace);
    QTest::keyClicks(editor->edTags, "t");
    QTRY_VERIFY(popup->isVisible());
    QTest::keyClick(popup, Qt::Key_Down);
    QTest::keyClick(popup, Qt::Key_Return);
    EXPECT_EQ(editor->edTags->text(), "food, Travel");
    EXPECT_EQ(page->GetAttribute("tags"), "food, Travel");
    // Page c now lists two of the tags itself, yet each still appears once, and the blank entry
    // between the commas of page b gives no tag.
    EXPECT_EQ(SiteTags(window->Tree(), TSiteText()), (QStringList{"Fish", "food", "Travel"}));
    prompts->Confirms = {false};
}

TEST_F(TPosts, AFoldersListAndFeedAreOneStepEach) {
    Start(WriteSite("s.xml", kPosts));
    const std::string original = Written();
    Edit("f");
    TmekXMLNode2* folder = window->Tree().FindNode("f");
    // Holds pointers to the check boxes, so the table can only be built after Edit has set the
    // editor.
    struct Case {
        QCheckBox* box;
        const char* attribute;
        const char* value;
        const char* step;
    };
    const Case cases[] = {{editor->cklist, "list", "date", "List Posts by Date"},
                          {editor->ckfeed, "feed", "yes", "Feed"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.attribute);
        Click(c.box);
        EXPECT_EQ(folder->GetAttribute(c.attribute), c.value);
        EXPECT_EQ(UndoText(), QString("&Undo ") + c.step + " of f");
        Trigger("Undo1");
        EXPECT_EQ(Written(), original);
        EXPECT_FALSE(c.box->isChecked()) << "shown anew";
        Trigger("Redo1");
        EXPECT_TRUE(c.box->isChecked());
        // Redo left the box checked, so this click unchecks it and adds a second step. That is why
        // two undos follow before the document is the original again.
        Click(c.box);
        EXPECT_EQ(folder->AttributeIndex(c.attribute), -1) << "unchecked: the attribute goes";
        Trigger("Undo1");
        Trigger("Undo1");
        EXPECT_EQ(Written(), original);
    }
    prompts->Confirms = {false};
}

TEST_F(TPosts, TheTemplateDialogWritesAndRemovesTheListSettings) {
    Start(WriteSite("s.xml", kPosts));
    TPageSourceF* dialog = window->PageSource();
    const TmekXMLNode2* config = window->Site().Doc().FindChild("config");
    // Only queued here; it runs inside the Trigger call below, once the dialog's own event loop is
    // going.
    WhenModal([&] {
        EXPECT_EQ(dialog->edDateFormat->text(), "");
        EXPECT_EQ(dialog->lblDateSample->text(),
                  "Today: " + QDate::currentDate().toString(Qt::ISODate));
        dialog->edDateFormat->setText("'Year' yyyy");
        // The sample follows the text box before OK is pressed. Text in single quotes is taken
        // literally, so in 2026 this format gives "Year 2026".
        EXPECT_EQ(dialog->lblDateSample->text(),
                  "Today: Year " + QString::number(QDate::currentDate().year()));
        dialog->edLang->setText(" pt-BR ");
        dialog->edPageSize->setText("025");
        Click(dialog->cmdOK);
    });
    Trigger("DocumentStyle1");
    EXPECT_EQ(config->GetAttribute("dateformat"), "'Year' yyyy");
    // The blanks around the language are cut off, while the page size is stored as written, with
    // its leading zero.
    EXPECT_EQ(config->GetAttribute("lang"), "pt-BR");
    EXPECT_EQ(config->GetAttribute("pagesize"), "025");
    EXPECT_EQ(UndoText(), "&Undo Page Template");

    // Values that cannot be used are refused, naming the box, and the
    // dialog stays open with nothing written.
    const std::pair<const char*, const char*> refused[] = {
        {"lang", "en us"}, {"lang", "de_AT"},
        {"lang", "-en"},   {"lang", "en--GB"},
        {"size", "0"},     {"size", "1001"},
        {"size", "ten"},   {"size", "2.5"},
        {"size", "-3"},    {"size", "99999999999999999999"},
    };
    // Taken after the first dialog was accepted, so it holds the three settings that the refused
    // values must leave alone.
    const std::string before = Written();
    WhenModal([&] {
        EXPECT_EQ(dialog->edLang->text(), "pt-BR");
        for (const auto& [box, value] : refused) {
            SCOPED_TRACE(value);
            const bool lang = std::string_view(box) == "lang";
            // The box that is not under test gets a good value, so the message can be about the
            // other one alone.
            dialog->edLang->setText(lang ? value : "de");
            dialog->edPageSize->setText(lang ? "1000" : value);
            Click(dialog->cmdOK);
            EXPECT_TRUE(dialog->isVisible());
            ASSERT_FALSE(asked.errors.isEmpty());
            const QString expected =
                lang ? "The language \"" + QString(value) +
                           "\" cannot be used: a language tag holds only letters, digits and "
                           "\"-\" (en, de, pt-BR)."
                     : "The items per list \"" + QString(value) +
                           "\" cannot be used: it must be a whole number from 1 to 1000 "
                           "(empty: 10).";
            EXPECT_EQ(asked.errors.last(), expected);
        }
        // Cancelling lets the Trigger call return and drops what the last round left in the boxes.
        Click(dialog->cmdCancel);
    });
    Trigger("DocumentStyle1");
    // Exactly one message for each refused value, and none from the first dialog.
    EXPECT_EQ(asked.errors.size(), static_cast<qsizetype>(std::size(refused)));
    EXPECT_EQ(Written(), before);

    // Emptied, or blanks only, the attributes go.
    WhenModal([&] {
        dialog->edDateFormat->setText(" ");
        dialog->edLang->clear();
        dialog->edPageSize->setText("  ");
        Click(dialog->cmdOK);
    });
    Trigger("DocumentStyle1");
    for (const char* attribute : {"dateformat", "lang", "pagesize"}) {
        EXPECT_EQ(config->AttributeIndex(attribute), -1) << attribute;
    }
    prompts->Confirms = {false};
}

}  // namespace
