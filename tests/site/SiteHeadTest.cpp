// The head of a site file read alone must tell what the whole file tells, or
// nothing at all.

#include <gtest/gtest.h>

#include "SiteHead.h"
#include "TestCommon.h"

namespace {

class SiteHeadTest : public TTempDirTest {
protected:
    // Leaves the text in site.xml, where Whole then loads it; a test must call Head first for the
    // two to describe the same file.
    std::optional<TSiteHead> Head(const std::string& text) {
        StringToFile(Path("site.xml"), text);
        return ReadSiteHead(Path("site.xml"), "/default/");
    }
    // Uses the same default folder as Head, so that a difference can only come from how the file
    // was read.
    TSiteHead Whole() {
        TSiteDocument site;
        site.Load(Path("site.xml"), "");
        return SiteHeadOf(site, "/default/");
    }
};

TEST_F(SiteHeadTest, TellsWhatTheWholeFileTells) {
    // The description holds text that looks like a config with a publish target. Being CDATA in a
    // page, it must not be counted as one.
    const std::string pages =
        "<page id='index'><description><![CDATA[<config><publish id='x' to='sftp://h/'/>"
        "</config>]]></description></page></folder></site></quillmark>";
    // In the second case homepage='x>y' has a bare '>' inside quotes, so a reader that ended the
    // tag at the first '>' would cut it short.
    struct Case {
        const char* what;
        std::string text;
    } cases[] = {
        {"as the program writes it",
         "<?xml version='1.0' encoding='UTF-8' ?>\n<quillmark>\n  <config assets='files' "
         "output='out'>\n    <template><![CDATA[<p>[content]</p>]]></template>\n    <publish "
         "id='web' to='sftp://me@example.org/www'/>\n  </config>\n  <site>\n    <folder "
         "id='My site' homepage='index'>" +
             pages},
        {"a '>' in an attribute of the root folder",
         "<quillmark><config><template>[content]</template><publish id='g' "
         "to='git+file:///srv/a.git' branch='main'/></config><site>"
         "<folder id='a&gt;b' homepage='x>y'>" +
             pages},
        {"the root folder empty", "<quillmark><config/></quillmark>"},
        {"a site encoded in Latin-1",
         "<?xml version='1.0' encoding='ISO-8859-1' ?><quillmark><config output='d\xe9j\xe0'>"
         "</config><site><folder id='caf\xe9'/></site></quillmark>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::optional<TSiteHead> head = Head(c.text);
        // Comparing through string_view compares characters; two plain pointers would compare
        // addresses. This case skips Whole, since loading a site without a root folder throws.
        if (std::string_view(c.what) == "the root folder empty") {
            EXPECT_FALSE(head) << "no root folder: the head tells nothing";
            continue;
        }
        ASSERT_TRUE(head);
        EXPECT_EQ(*head, Whole());
    }
    // Agreement alone would not show a mistake both readers share, so the values themselves are
    // checked here. Relative folders come back joined to the site file's directory, with a slash
    // at the end.
    const std::optional<TSiteHead> head = Head(cases[0].text);
    ASSERT_TRUE(head);
    EXPECT_EQ(head->RootName, "My site");
    EXPECT_EQ(head->OutputDir, Path("out") + "/");
    EXPECT_EQ(head->FilesFolder, Path("files") + "/");
    ASSERT_EQ(head->Targets.size(), 1u);
    EXPECT_EQ(head->Targets[0].To, "sftp://me@example.org/www");
    // The single Latin-1 byte E9 comes back as the UTF-8 pair C3 A9.
    EXPECT_EQ(Head(cases[3].text)->RootName, "caf\xc3\xa9");
}

// The texts are empty, cut off, out of order, lacking a root folder or badly nested. Some hold a
// folder that could be found by searching, yet the answer must still be nothing.
TEST_F(SiteHeadTest, AFileThatDoesNotBeginAsTheProgramWritesItTellsNothing) {
    for (const char* text : {
             "",
             "<quillmark>",
             "<quillmark><site><folder id='a'/></site><config></config></quillmark>",
             "<quillmark><config></config><other/><site><folder id='a'/></site></quillmark>",
             "<quillmark><config></config><site/></quillmark>",
             "<quillmark><config></config><site><page id='a'/></site></quillmark>",
             "<quillmark><config><publish id='w' to='sftp://h/'></config><site><folder id='a'>",
             "<quillmark><config></config><site><folder id='a",
         }) {
        EXPECT_FALSE(Head(text)) << text;
    }
    // A missing file also gives an empty result, where TSiteDocument::Load would throw.
    EXPECT_FALSE(ReadSiteHead(Path("missing.xml"), "/default/"));
}

}  // namespace
