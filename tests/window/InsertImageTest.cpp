// Insert Image in the real page editor when the files folder has a picture
// of the chosen name already, and the question it asks, as a real dialog.

#include <sys/stat.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <functional>
#include <tuple>

#include "EditorU.h"
#include "WindowFixture.h"
#include "mekStrings.h"

namespace {

std::string Bytes(const QString& path) {
    return FileToString(QFile::encodeName(path).toStdString());
}

void Write(const QString& path, const std::string& bytes) {
    StringToFile(QFile::encodeName(path).toStdString(), bytes);
}

// The device, inode and modification time of a file: unchanged when nothing
// wrote to it or replaced it.
std::tuple<dev_t, ino_t, long, long> Identity(const QString& path) {
    struct stat info {};
    EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0) << path.toStdString();
    return {info.st_dev, info.st_ino, info.st_mtim.tv_sec, info.st_mtim.tv_nsec};
}

// A saved site with the files folder "files", whose "images" holds
// photo.png, and its page p open in the page editor.
class TInsertImage : public TWindowTest {
protected:
    void SetUp() override {
        TWindowTest::SetUp();
        QDir().mkpath(File("files/images"));
        QDir().mkpath(File("elsewhere"));
        Start(WriteSite("s.xml", "<page id='p'><description>Hi</description></page>"));
        window->Site().Doc().FindChild("config")->SetAttribute("assets", "files");
        ShowPage("p");
        Trigger("Page1");
        editor = window->Editor();
        editor->editor->moveCursor(QTextCursor::End);
    }
    void TearDown() override {
        prompts->Confirms = {false};  // the changes are not saved
        TWindowTest::TearDown();
    }

    // Everything in the images folder, hidden files too.
    QStringList Images() const {
        return QDir(File("files/images"))
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                       QDir::Name);
    }
    QString Description() const {
        return QString::fromStdString(window->Tree().FindFirstPage("p")->ChildText("description"));
    }
    void Insert(const QString& file) {
        prompts->OpenFiles = {file};
        editor->cmdInsertImage->click();
    }

    TEditorF* editor = nullptr;
};

TEST_F(TInsertImage, ReplaceKeepBothOrCancel) {
    const QString old = File("files/images/photo.png");
    const QString picture = File("elsewhere/photo.png");
    Write(picture, "new picture");

    // Cancel: nothing copied, nothing inserted.
    Write(old, "old picture");
    const auto before = Identity(old);
    prompts->NameTakenAnswers = {TNameTakenAnswer::Cancel};
    Insert(picture);
    EXPECT_EQ(asked.confirms,
              QStringList{"The site's files folder has a picture images/photo.png already. "
                          "Replace it, or keep both and copy this one as images/photo-2.png?"});
    EXPECT_EQ(Images(), QStringList{"photo.png"});
    EXPECT_EQ(Bytes(old), "old picture");
    EXPECT_EQ(Description(), "Hi");

    // Keep Both: a copy under the next free name; the old file untouched.
    prompts->NameTakenAnswers = {TNameTakenAnswer::KeepBoth};
    Insert(picture);
    EXPECT_EQ(Images(), (QStringList{"photo-2.png", "photo.png"}));
    EXPECT_EQ(Bytes(File("files/images/photo-2.png")), "new picture");
    EXPECT_EQ(Identity(old), before);
    EXPECT_EQ(Bytes(old), "old picture");
    EXPECT_EQ(Description(), "Hi<img src=\"[siteroot]images/photo-2.png\" alt=\"\">");

    // Again, with other bytes: the name after that one.
    Write(picture, "third picture");
    prompts->NameTakenAnswers = {TNameTakenAnswer::KeepBoth};
    Insert(picture);
    EXPECT_EQ(Images(), (QStringList{"photo-2.png", "photo-3.png", "photo.png"}));
    EXPECT_EQ(Bytes(File("files/images/photo-3.png")), "third picture");
    EXPECT_EQ(Bytes(File("files/images/photo-2.png")), "new picture");
    EXPECT_TRUE(Description().endsWith("images/photo-3.png\" alt=\"\">"));

    // Replace: written over, through a temporary file that is gone after.
    const QString described = Description();
    prompts->NameTakenAnswers = {TNameTakenAnswer::Replace};
    Insert(picture);
    EXPECT_EQ(Bytes(old), "third picture");
    EXPECT_EQ(Images(), (QStringList{"photo-2.png", "photo-3.png", "photo.png"}))
        << "no temporary file is left";
    EXPECT_EQ(Description(), described + "<img src=\"[siteroot]images/photo.png\" alt=\"\">");
    EXPECT_TRUE(prompts->NameTakenAnswers.empty());
    EXPECT_EQ(asked.confirms.size(), 4);
    EXPECT_TRUE(asked.errors.isEmpty()) << asked.errors.join('\n').toStdString();
}

TEST_F(TInsertImage, ThePictureThereAlreadyIsInsertedWithoutAQuestion) {
    const QString old = File("files/images/photo.png");
    Write(old, "picture");
    const auto before = Identity(old);

    // That very file, chosen in the files folder.
    Insert(old);
    EXPECT_EQ(Description(), "Hi<img src=\"[siteroot]images/photo.png\" alt=\"\">");

    // A copy of it from elsewhere: the same picture, not copied again.
    Write(File("elsewhere/photo.png"), "picture");
    Insert(File("elsewhere/photo.png"));
    EXPECT_TRUE(Description().endsWith("><img src=\"[siteroot]images/photo.png\" alt=\"\">"));
    EXPECT_EQ(Identity(old), before);
    EXPECT_EQ(Images(), QStringList{"photo.png"});
    EXPECT_TRUE(asked.confirms.isEmpty());
}

QAbstractButton* Button(QMessageBox* box, const QString& caption) {
    for (QAbstractButton* button : box->buttons())
        if (button->text() == caption) return button;
    ADD_FAILURE() << "no button " << caption.toStdString();
    return nullptr;
}

// The real question: Replace, Keep Both (the default, since it loses
// nothing) and Cancel, which Esc and closing the box choose.
TEST(NameTakenQuestion, ThreeButtonsAndEscIsCancel) {
    TDialogPrompts prompts;
    struct TCase {
        const char* what;
        std::function<void(QMessageBox*)> answer;
        TNameTakenAnswer expected;
    } const cases[] = {
        {"Esc", [](QMessageBox* box) { QTest::keyClick(box, Qt::Key_Escape); },
         TNameTakenAnswer::Cancel},
        {"closing the box", [](QMessageBox* box) { box->close(); }, TNameTakenAnswer::Cancel},
        {"Enter", [](QMessageBox* box) { QTest::keyClick(box, Qt::Key_Return); },
         TNameTakenAnswer::KeepBoth},
        {"Replace", [](QMessageBox* box) { Button(box, "&Replace")->click(); },
         TNameTakenAnswer::Replace},
        {"Keep Both", [](QMessageBox* box) { Button(box, "Keep &Both")->click(); },
         TNameTakenAnswer::KeepBoth},
        {"Cancel", [](QMessageBox* box) { Button(box, "Cancel")->click(); },
         TNameTakenAnswer::Cancel},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.what);
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            EXPECT_EQ(box->windowTitle(), "Confirm");
            EXPECT_EQ(box->text(), "Taken?");
            QStringList captions;
            for (const QAbstractButton* button : box->buttons()) captions << button->text();
            captions.sort();
            EXPECT_EQ(captions, (QStringList{"&Replace", "Cancel", "Keep &Both"}));
            c.answer(box);
        });
        EXPECT_EQ(prompts.AskNameTaken(nullptr, "Taken?"), c.expected);
    }
}

}  // namespace
