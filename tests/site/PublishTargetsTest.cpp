// The places a site is published to, as the site file keeps them: read in
// order, changed with only what differs touched (so one undo takes a change
// back and a site that does not change saves byte for byte), and never a
// character the site file's encoding could garble.

#include <gtest/gtest.h>

#include "PublishTargets.h"
#include "SiteFormat.h"

namespace {

const char* const kSite =
    "<?xml version='1.0' encoding='ISO-8859-1'?>\r\n<quillmark><config webroot='yes'>"
    "<template></template>"
    "<publish id='web' to='sftp://me@example.org:2222/srv/www'/>"
    "<publish id='pages' to='git+ssh://git@example.org/me/site.git' branch='gh-pages'/>"
    "</config><site><folder id='site'><page id='index'/></folder></site></quillmark>";

std::string Text(TSiteDocument& site) {
    return site.Doc().GetXmlText();
}

TEST(PublishTargets, AreReadInOrderAndChangedAsOneStepThatUndoes) {
    TSiteDocument site;
    site.LoadText(kSite, "");
    const std::vector<TPublishTarget> read = PublishTargets(site);
    ASSERT_EQ(read.size(), 2u);
    EXPECT_EQ(read[0], (TPublishTarget{"web", "sftp://me@example.org:2222/srv/www", ""}));
    EXPECT_EQ(read[1], (TPublishTarget{"pages", "git+ssh://git@example.org/me/site.git",
                                       "gh-pages"}));
    EXPECT_EQ(FindPublishTarget(site, "pages").Branch, "gh-pages");
    EXPECT_EQ(FindPublishTarget(site, "none").Id, "");

    const std::string before = Text(site);
    SetPublishTargets(site, read);
    EXPECT_EQ(Text(site), before) << "the same targets change nothing";
    EXPECT_FALSE(site.Modified());

    struct Case {
        const char* name;
        std::vector<TPublishTarget> targets;
    } cases[] = {
        {"edit the second", {read[0], {"pages", "git+file:///srv/site.git", "main"}}},
        {"remove the first", {read[1]}},
        {"add a third", {read[0], read[1], {"local", "git+file:///srv/s.git", "main"}}},
        {"remove all", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        site.Journal().Begin("Publish Targets");
        SetPublishTargets(site, c.targets);
        site.Journal().End();
        EXPECT_EQ(PublishTargets(site), c.targets);
        TSiteDocument reread;
        reread.LoadText(Text(site), "");
        EXPECT_EQ(PublishTargets(reread), c.targets) << "reads back from the file";
        site.Journal().Undo();
        EXPECT_EQ(Text(site), before) << "one undo takes the change back";
    }
}

TEST(PublishTargets, AnAddressOutsideAsciiIsKeptAsEscapes) {
    TSiteDocument site;
    site.LoadText(kSite, "");
    SetPublishTargets(site, {{"web", "sftp://h/srv/caf\xC3\xA9", ""}});
    EXPECT_NE(Text(site).find("to='sftp://h/srv/caf%C3%A9'"), std::string::npos) << Text(site);
    EXPECT_EQ(PublishTargets(site)[0].To, "sftp://h/srv/caf%C3%A9");
}

}  // namespace
