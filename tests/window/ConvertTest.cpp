// Site > Convert to UTF-8 in the real window: when it is offered, the
// question before it, and the step it makes, which Undo takes back with the
// encoding every box reads the site in.

#include <QAction>
#include <QFile>
#include <QLineEdit>
#include <QTest>

#include "EditorU.h"
#include "SiteFormat.h"
#include "WindowFixture.h"
#include "mekEdit.h"
#include "mekStrings.h"

namespace {

// Adds the command's action, the declared encoding and a way to write files byte for byte to the
// window fixture.
class TConvert : public TWindowTest {
protected:
    QAction* Command() const { return window->findChild<QAction*>("ConvertToUtf81"); }
    std::string Encoding() const {
        return window->Site().Doc().Declaration().GetAttribute("encoding");
    }
    // The title box of the page editor, opened on the page anew.
    QString TitleShown(const char* id) {
        // The id is compared as bytes in the document's encoding, so callers pass "caf\xE9" before
        // the conversion and "caf\xC3\xA9" after it.
        TSiteTree::Node* page = window->Tree().FindFirstPage(id);
        EXPECT_NE(page, nullptr);
        window->SelectNode(page);
        window->Editor()->Open(page);
        return window->Editor()->edTitle->text();
    }
    // Writes the bytes as given, so the encoding declared in the text must be the one its bytes
    // are in. Returns the full path for LoadSite or Start.
    QString WriteFile(const QString& name, const std::string& text) const {
        StringToFile(QFile::encodeName(File(name)).toStdString(), text);
        return File(name);
    }
};

TEST_F(TConvert, OneStepThatUndoTakesBackWithTheEncoding) {
    Start();
    ASSERT_NE(Command(), nullptr);
    EXPECT_FALSE(Command()->isEnabled()) << "no site open";
    window->LoadSite(WriteFile(
        "utf8.xml",
        "<?xml version='1.0' encoding='UTF-8'?><quillmark><config><template>[content]"
        "</template></config><site><folder id='site'><page id='p'/></folder></site></quillmark>"));
    EXPECT_FALSE(Command()->isEnabled()) << "already UTF-8";

    // Brings together what a conversion has to handle: a raw E9 byte in an id and a title, a
    // numeric and a named reference, and a charset named in the page template.
    window->LoadSite(WriteSite("latin1.xml",
                               "<page id='caf\xE9' title='Caf\xE9 &#10003;'><description>a&ndash;b"
                               "</description></page>",
                               "<meta charset=\"iso-8859-1\">[content]"));
    ASSERT_TRUE(Command()->isEnabled());
    const std::string before = window->Site().Doc().GetXmlText();

    // The answers for the question are set before the command is triggered; false stands for
    // Cancel.
    prompts->Confirms = {false};
    Trigger("ConvertToUtf81");
    ASSERT_EQ(asked.confirms.size(), 1);
    EXPECT_TRUE(asked.confirms[0].startsWith("Convert this site to UTF-8?"));
    EXPECT_EQ(window->Site().Doc().GetXmlText(), before) << "Cancel changes nothing";
    EXPECT_FALSE(window->Site().Modified());

    prompts->Confirms = {true};
    Trigger("ConvertToUtf81");
    EXPECT_EQ(Encoding(), "UTF-8");
    EXPECT_FALSE(Command()->isEnabled());
    TSiteTree::Node* page = window->Tree().FindFirstPage("caf\xC3\xA9");
    ASSERT_NE(page, nullptr) << "the id in UTF-8";
    // The reference &#10003; is U+2713, which has no ISO-8859-1 byte; in UTF-8 it is written out
    // as E2 9C 93.
    EXPECT_EQ(page->GetAttribute(site::kTitleAttr), "Caf\xC3\xA9 \xE2\x9C\x93");
    // The literal is split because b is a hex digit and would otherwise be read as part of the
    // escape \x93.
    EXPECT_EQ(page->ChildText(site::kDescription), "a\xE2\x80\x93" "b");
    EXPECT_EQ(window->Site().PageTemplate(), "<meta charset=\"UTF-8\">[content]");
    EXPECT_EQ(TitleShown("caf\xC3\xA9"), "Caf\u00e9 \u2713") << "the boxes read UTF-8";
    EXPECT_EQ(window->findChild<QAction*>("Undo1")->text(), "&Undo Convert to UTF-8");

    window->Editor()->Close();
    Trigger("Undo1");
    EXPECT_EQ(window->Site().Doc().GetXmlText(), before) << "every byte back";
    EXPECT_FALSE(window->Site().Modified());
    EXPECT_TRUE(Command()->isEnabled());
    // Only the start is compared, since the check mark is again a reference in the restored text.
    EXPECT_TRUE(TitleShown("caf\xE9").startsWith("Caf\u00e9 ")) << "the boxes read ISO-8859-1 again";

    window->Editor()->Close();
    Trigger("Redo1");
    EXPECT_EQ(Encoding(), "UTF-8");
    EXPECT_FALSE(Command()->isEnabled());
    EXPECT_EQ(TitleShown("caf\xC3\xA9"), "Caf\u00e9 \u2713");
}

TEST_F(TConvert, EncodingsTheWindowKnowsConvertRight) {
    // In ISO-8859-15, 0xA4 is the euro sign (in ISO-8859-1 a currency sign).
    Start(WriteFile("euro.xml",
                    "<?xml version='1.0' encoding='ISO-8859-15'?><quillmark><config><template>"
                    "[content]</template></config><site><folder id='site'>"
                    "<page id='p' title='5 \xA4'/></folder></site></quillmark>"));
    prompts->Confirms = {true};
    Trigger("ConvertToUtf81");
    // Byte A4 read as ISO-8859-15 is U+20AC, in UTF-8 E2 82 AC. Taken for ISO-8859-1 it would
    // become C2 A4, the currency sign, and this would fail.
    EXPECT_EQ(window->Tree().FindFirstPage("p")->GetAttribute(site::kTitleAttr),
              "5 \xE2\x82\xAC");
}

}  // namespace
