/*
 * Checks how TmekTemplate edits the text it holds in Text: RemoveBlock cuts out one marked block,
 * and SetField puts a value in place of a bracketed name. Both work on the current Text, so the
 * result of one call is the input of the next. SetTemplate replaces that text, which lets a test
 * go on with the same object.
 */
#include <gtest/gtest.h>

#include "mekTemplate.h"

namespace {

const std::string kStartX = "<!--psbob:x-->";
const std::string kEndX = "<!--pseob:x-->";

TEST(Template, RemoveBlock) {
    struct Case {
        std::string text;
        bool removed;
        std::string expected;
    };
    const Case cases[] = {
        {"a" + kStartX + "b" + kEndX + "c", true, "ac"},
        {"a" + kStartX + "b" + kEndX, true, "a"},
        {kStartX + "1" + kEndX + "-" + kStartX + "2" + kEndX, true, "-" + kStartX + "2" + kEndX},
        {"a" + kEndX + "b" + kStartX + "c", false, "a" + kEndX + "b" + kStartX + "c"},
        {"a<!--PSBOB:x-->b" + kEndX, false, "a<!--PSBOB:x-->b" + kEndX},
        // an inner block of another name goes with the outer one
        {"a" + kStartX + "<!--psbob:y-->y<!--pseob:y-->" + kEndX + "b", true, "ab"},
        // the first start pairs with the first end after it
        {kStartX + "1" + kStartX + "2" + kEndX + "3" + kEndX, true, "3" + kEndX},
        {"no markers at all", false, "no markers at all"},
    };
    for (const auto& c : cases) {
        TmekTemplate t;
        t.SetTemplate(c.text);
        EXPECT_EQ(t.RemoveBlock("x"), c.removed) << c.text;
        EXPECT_EQ(t.Text, c.expected) << c.text;
    }
}

TEST(Template, SetField) {
    TmekTemplate t;
    t.SetTemplate("<h1>[title]</h1>[title][Title]");
    t.SetField("title", "Home");
    EXPECT_EQ(t.Text, "<h1>Home</h1>Home[Title]");

    t.SetTemplate("[a]x[a]");
    t.SetField("a", "");
    EXPECT_EQ(t.Text, "x");

    // Both markers are replaced in a single pass. The inserted value is not scanned again in the
    // same call, as it would offer the same marker without end.
    t.SetTemplate("[a][a]");
    t.SetField("a", "[a]");
    EXPECT_EQ(t.Text, "[a][a]");

    t.SetTemplate("plain");
    t.SetField("a", "v");
    EXPECT_EQ(t.Text, "plain");
}

TEST(Template, AFillThatWouldPassTheLimitChangesNothing) {
    TmekTemplate t;
    t.MaxLength = 10;
    t.SetTemplate("[a]-[a]");
    t.SetField("a", "1234");  // exactly 10
    EXPECT_EQ(t.Text, "1234-1234");
    t.SetTemplate("[a]-[a]");
    // Two values of five characters and the dash make 11, over the limit of 10. The text must stay
    // as it was, without even the first marker filled.
    try {
        t.SetField("a", "12345");
        ADD_FAILURE() << "no error";
    } catch (const ETemplateTooLong& e) {
        EXPECT_EQ(e.Field, "a");
    }
    EXPECT_EQ(t.Text, "[a]-[a]");
}

TEST(Template, InsertedTextTakesPartInLaterCalls) {
    TmekTemplate t;
    t.SetTemplate("[content]|<!--psbob:notes-->[notes]<!--pseob:notes-->");
    t.SetField("content", "see [links] <!--psbob:notes-->");
    t.SetField("links", "L");
    EXPECT_EQ(t.Text, "see L <!--psbob:notes-->|<!--psbob:notes-->[notes]<!--pseob:notes-->");
    // The first start marker now stands in the filled content, so the cut runs from there, over
    // the bar and the second start marker, to the one end marker.
    EXPECT_TRUE(t.RemoveBlock("notes"));
    EXPECT_EQ(t.Text, "see L ");
}

}  // namespace
