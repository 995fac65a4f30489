/*
 * Compares, byte for byte, the HTML built for a form with literal strings: one field's table row,
 * a page's whole form, and the table of submitted values. Rows need just a parsed element, while
 * page forms need a site tree, because a button is kept when its href names a page there. Blanks,
 * quote style and CRLF line ends are part of what is compared, so a change in the markup has to be
 * made here too.
 */
#include <gtest/gtest.h>

#include "FormFragments.h"
#include "TestSite.h"

namespace {

// The attributes are pasted unchanged into the element, so they must bring their own quotes. Each
// call parses a new document, and the parser object itself is handed on as the field's element.
std::string Row(const char* attributes) {
    TmekXMLParser2 doc;
    doc.SetXmlText(std::string("<field ") + attributes + "/>");
    return BuildFieldRow(&doc);
}

TEST(FormFragments, FieldRows) {
    const char* const label = "<tr><td><span class=\"fieldlabel\">";
    EXPECT_EQ(Row("name='Name' type='text'"),
              std::string(label) +
                  "Name</span></td><td><input type=\"text\" name=\"Name\"></td></tr>\r\n");
    // Types are matched with their case: "Select" is not "select" and falls back to a text input,
    // as an unknown type does.
    EXPECT_EQ(Row("name='Name' type='Select'"), Row("name='Name' type='text'"));
    EXPECT_EQ(Row("name='Name' type='weird'"), Row("name='Name'"));
    EXPECT_EQ(Row("name='Pw' type='password'"),
              std::string(label) +
                  "Pw</span></td><td><input type=\"password\" name=\"Pw\"></td></tr>\r\n");
    EXPECT_EQ(Row("name='Ok' type='checkbox'"),
              std::string(label) +
                  "Ok</span></td><td><input type=\"checkbox\" name=\"Ok\"></td></tr>\r\n");
    EXPECT_EQ(Row("name='Note' type='textarea'"),
              "<tr valign=\"top\"><td><span class=\"fieldlabel\">Note</span></td><td>"
              "<textarea name=\"Note\"></textarea></td></tr>\r\n");
    // Choices are split at ";" and trimmed: "red; green;" gives "red" and "green", and the last
    // ";" adds no empty third choice.
    EXPECT_EQ(Row("name='C' type='radio' options='red; green;'"),
              std::string(label) +
                  "C</span></td><td><input type=\"radio\" name=\"C\" value=\"red\">&nbsp;red"
                  "<input type=\"radio\" name=\"C\" value=\"green\">&nbsp;green</td></tr>\r\n");
    // Without options a radio field shows the stand-by choices A, B and C.
    EXPECT_EQ(Row("name='C' type='radio'"),
              std::string(label) +
                  "C</span></td><td><input type=\"radio\" name=\"C\" value=\"A\">&nbsp;A"
                  "<input type=\"radio\" name=\"C\" value=\"B\">&nbsp;B"
                  "<input type=\"radio\" name=\"C\" value=\"C\">&nbsp;C</td></tr>\r\n");
    EXPECT_EQ(Row("name='S' type='select' options='x;y'"),
              std::string(label) +
                  "S</span></td><td><select size=\"1\" name=\"S\"><option value=\"x\">x</option>"
                  "<option value=\"y\">y</option></select></td></tr>\r\n");
    // A select field has stand-by choices too, but its visible text differs from the value: "A
    // option" for A.
    EXPECT_EQ(Row("name='S' type='select'"),
              std::string(label) +
                  "S</span></td><td><select size=\"1\" name=\"S\">"
                  "<option value=\"A\">A option</option><option value=\"B\">B option</option>"
                  "<option value=\"C\">C option</option></select></td></tr>\r\n");
    // With no attributes there is still a row, with an empty label and name.
    EXPECT_EQ(Row(""),
              std::string(label) + "</span></td><td><input type=\"text\" name=\"\"></td></tr>\r\n");
}

TEST(FormFragments, PageForm) {
    // No page has the id "gone", so the button of "dead-button" leads nowhere, while "next" exists
    // as a target and has no form itself.
    TTestSite s(
        "<page id='fields-only'><form><fields><field name='a'/></fields><buttons/></form></page>"
        "<page id='no-buttons'><form><fields><field name='a'/></fields></form></page>"
        "<page id='dead-button'><form><buttons><button href='gone'/></buttons></form></page>"
        "<page id='buttons-only'><form><buttons><button href='next'/></buttons></form></page>"
        "<page id='full'><form><fields><field name='a'/></fields>"
        "<buttons><button href='next'/></buttons></form></page>"
        "<page id='next'/>");
    // Fields alone make no form: without at least one button that finds its page the result is
    // empty.
    for (const char* empty : {"fields-only", "no-buttons", "dead-button", "next"}) {
        EXPECT_EQ(BuildPageForm(s.tree, s.Node(empty)), "") << empty;
    }
    const std::string button =
        "<input type='button' onclick='nav(\"next.html\")' value='next'>&nbsp;";
    EXPECT_EQ(BuildPageForm(s.tree, s.Node("buttons-only")),
              "<form>\r\n<table width=\"100%\">\r\n<tr><td>&nbsp;</td><td>" + button +
                  "</td></tr>\r\n</table>\r\n</form>\r\n");
    EXPECT_EQ(BuildPageForm(s.tree, s.Node("full")),
              "<form>\r\n<table width=\"100%\">\r\n"
              "<tr><td><span class=\"fieldlabel\">a</span></td><td><input type=\"text\" "
              "name=\"a\"></td></tr>\r\n<tr><td>&nbsp;</td><td>" +
                  button + "</td></tr>\r\n</table>\r\n</form>\r\n");
}

TEST(FormFragments, Results) {
    TStringList values;
    EXPECT_EQ(BuildFormResults(values), "");
    // The first "=" separates name and value, so "a=b=c" gives "a" and "b=c". Text without "="
    // serves as both, and "empty=" leaves just the blank that ends each value cell.
    values = {"a=b=c", "plain", "empty="};
    EXPECT_EQ(BuildFormResults(values),
              "<table class='formresults' width='100%'>\r\n"
              "<tr><td colspan='2' class='formresultscaption'>Form Results</td></tr>\r\n"
              "<tr><td class='grid'>a</td><td class='grid'>b=c&nbsp;</td></tr>\r\n"
              "<tr><td class='grid'>plain</td><td class='grid'>plain&nbsp;</td></tr>\r\n"
              "<tr><td class='grid'>empty</td><td class='grid'>&nbsp;</td></tr>\r\n"
              "</table>\r\n");
    // The call empties the caller's list, so a second call with it would give "".
    EXPECT_TRUE(values.empty());
}

}  // namespace
