#include <gtest/gtest.h>

#include "PreviewLinks.h"

namespace {

TEST(PreviewLinks, LinkTargets) {
    const char* const cases[][2] = {
        {"../about/team.html", "team"},
        {"Team.HTML", "Team"},
        {"team.html", "team"},
        {"a/b/", "b/"},
        {"#anchor", "#anchor"},
        {"https://example.org/index.html", "index"},
        {"x.html.html", "x"},
        {"", ""},
        // Valid percent escapes are decoded once the last step is taken.
        {"../f/FAQ%3F.html", "FAQ?"},
        {"C%23.html", "C#"},
        {"100%25.html", "100%"},
        {"a%2fb%20c.html", "a/b c"},
        {"100%.html", "100%"},
        {"%zz%4.html", "%zz%4"},
        {"%2541.html", "%41"},
    };
    for (const auto& c : cases) EXPECT_EQ(LinkTargetId(c[0]), c[1]) << c[0];
}

TEST(PreviewLinks, ButtonTargets) {
    const char* const cases[][2] = {
        {"nav(\"../about/team.html\")", "team"},
        {"nav(\"next.HTML\")", "next"},
        {"nav('x.html')", ""},
        {"nav(\"only one", ""},
        {"", ""},
        {"a\"b/c.html/d\"e", "d"},
        // Backslash escapes are undone; an escaped quote does not end the string.
        {"nav(\"f/x\\\" y=\\\"1.html\")", "x\" y=\"1"},
        {"nav(\"a\\\\b.html\")", "a\\b"},
        {"nav(\"f/FAQ%3F.html\")", "FAQ?"},
        {"nav(\"100%25.html\")", "100%"},
        {"nav(\"a\\\")", ""},
        {"nav(\"a\\", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(ButtonTargetId(c[0]), c[1]) << c[0];
}

}  // namespace
