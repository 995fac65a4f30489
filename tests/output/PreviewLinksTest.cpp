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
    };
    for (const auto& c : cases) EXPECT_EQ(ButtonTargetId(c[0]), c[1]) << c[0];
}

}  // namespace
