/*
 * Collects a name, a template and a folder, and enables OK only for a combination that
 * NewSiteProblem accepts. Each change in the two boxes or the gallery runs Check, which takes a
 * fresh Choice and shows either the problem or the resulting path. Template pictures arrive
 * through signals of TTemplateThumbnails and are matched to gallery items by file path. OK checks
 * once more, calls the Create callback and closes the dialog unless that throws.
 */
#include "NewSiteU.h"

#include <algorithm>

#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include "Prompts.h"
#include "TemplateThumbnails.h"

namespace {

constexpr char kDefaultTemplate[] = "page.html";
// A file name may be 255 bytes long; the site file adds ".xml".
constexpr qsizetype kMaxNameBytes = 255 - 4;

// The gallery's place holder until a template's picture is there.
QIcon BlankThumbnail() {
    QPixmap blank(TTemplateThumbnails::kSize);
    blank.fill(QColor(0xf0, 0xf0, 0xf0));
    QPainter painter(&blank);
    painter.setPen(QColor(0xa0, 0xa0, 0xa0));
    // An outline drawn with a one-pixel pen reaches one pixel past the rectangle's width and
    // height, so the rectangle is shrunk to keep its right and bottom edges inside the pixmap.
    painter.drawRect(blank.rect().adjusted(0, 0, -1, -1));
    return QIcon(blank);
}

}  // namespace

// With Name "Blog" and Folder "/sites" this is "/sites/Blog", and the site file is
// "/sites/Blog/Blog.xml". The name must hold no separator, which NewSiteProblem checks.
QString TNewSiteChoice::SiteFolder() const {
    return QDir(Folder).filePath(Name);
}

QString TNewSiteChoice::SiteFile() const {
    return QDir(SiteFolder()).filePath(Name + ".xml");
}

// Returns the first problem found. The name is tested before the disk is looked at, because the
// paths tested later are built from it.
QString NewSiteProblem(const TNewSiteChoice& choice) {
    const QString& name = choice.Name;
    if (name.isEmpty()) return "Give the site a name.";
    if (name == "." || name == ".." || name.contains('/') || name.contains('\\') ||
        std::any_of(name.begin(), name.end(), [](QChar c) { return c.category() == QChar::Other_Control; })) {
        return "The name " + name + " cannot be used as a file name.";
    }
    // The limit counts UTF-8 bytes, not characters: 126 letters of two bytes each make 252 and are
    // refused, while 251 plain ASCII letters pass.
    if (name.toUtf8().size() > kMaxNameBytes) return "The name is too long for a file name.";
    if (choice.TemplateFile.isEmpty()) return "Choose a template.";
    if (choice.Folder.isEmpty()) return "Choose the folder to save the site in.";
    // A folder that does not exist yet is no problem; only something else standing at that path
    // is.
    const QFileInfo folder(choice.Folder);
    if (folder.exists() && !folder.isDir()) return choice.Folder + " is not a folder.";
    const QFileInfo siteFolder(choice.SiteFolder());
    if (siteFolder.exists() && !siteFolder.isDir()) {
        return choice.SiteFolder() + " is a file: choose another name or folder.";
    }
    // exists() follows links and is false for a link whose target is gone, so links are asked
    // about separately.
    if (QFileInfo(choice.SiteFile()).exists() || QFileInfo(choice.SiteFile()).isSymLink()) {
        return choice.SiteFile() + " already exists: choose another name or folder.";
    }
    return {};
}

QStringList FindTemplates(const QStringList& folders) {
    QStringList found;
    for (const QString& folder : folders) {
        const QDir dir(folder);
        QStringList names = dir.entryList({"*.html"}, QDir::Files | QDir::Readable, QDir::Name);
        // The default moves to the front only while nothing has been found: "about.html",
        // "page.html" becomes "page.html", "about.html". Once an earlier folder has given
        // templates, a later folder's page.html keeps its place by name.
        if (found.isEmpty() && names.removeOne(kDefaultTemplate)) names.prepend(kDefaultTemplate);
        for (const QString& name : names) found.append(dir.filePath(name));
    }
    return found;
}

// Only the last suffix is cut, so "two.columns.html" becomes "Two.columns". The test for an empty
// title guards the access to its first character.
QString TemplateTitle(const QString& file) {
    QString title = QFileInfo(file).completeBaseName();
    if (!title.isEmpty()) title[0] = title[0].toUpper();
    return title;
}

TNewSiteF::TNewSiteF(TPrompts& prompts, const QStringList& templateFolders, const QString& folder,
                     const QString& cacheFolder, QWidget* parent)
    : QDialog(parent), FPrompts(prompts), FThumbnails(new TTemplateThumbnails(cacheFolder, this)) {
    setObjectName("NewSiteF");
    setWindowTitle("New Site");

    edName = new QLineEdit("My Site");
    edName->setObjectName("edName");
    edName->selectAll();

    lstTemplates = new QListWidget;
    lstTemplates->setObjectName("lstTemplates");
    lstTemplates->setViewMode(QListView::IconMode);
    lstTemplates->setIconSize(TTemplateThumbnails::kSize);
    lstTemplates->setResizeMode(QListView::Adjust);
    lstTemplates->setMovement(QListView::Static);
    lstTemplates->setSpacing(8);
    lstTemplates->setSelectionMode(QAbstractItemView::SingleSelection);
    lstTemplates->setMinimumSize(3 * (TTemplateThumbnails::kSize.width() + 24) + 8,
                                 TTemplateThumbnails::kSize.height() + 56);
    const QIcon blank = BlankThumbnail();
    for (const QString& file : FindTemplates(templateFolders)) {
        auto* item = new QListWidgetItem(blank, TemplateTitle(file), lstTemplates);
        item->setData(Qt::UserRole, file);
        item->setToolTip(file);
        FThumbnails->Request(file);
    }
    // Selects the first template, the default when there is one. This comes before
    // currentRowChanged is connected, since Check uses the label and the buttons made further
    // down. With an empty gallery nothing is selected and Choice gives no template.
    lstTemplates->setCurrentRow(0);
    // Applies show to the items of one file and marks them as finished, for a picture and for a
    // failure alike. The search goes on after a match, so a file listed twice is updated in both
    // places.
    auto drawn = [this](const QString& file, const std::function<void(QListWidgetItem*)>& show) {
        for (int row = 0; row < lstTemplates->count(); ++row) {
            QListWidgetItem* item = lstTemplates->item(row);
            if (item->data(Qt::UserRole).toString() != file) continue;
            show(item);
            item->setData(kDrawnRole, true);
        }
    };
    connect(FThumbnails, &TTemplateThumbnails::Ready, this,
            [drawn](const QString& file, const QImage& picture) {
                drawn(file, [&](QListWidgetItem* item) {
                    item->setIcon(QIcon(QPixmap::fromImage(picture)));
                });
            });
    // A template that cannot be drawn stays in the gallery, blank, and
    // says why; a site may still be made with it.
    connect(FThumbnails, &TTemplateThumbnails::Failed, this,
            [drawn](const QString& file, const QString& reason) {
                drawn(file, [&](QListWidgetItem* item) {
                    item->setToolTip(file + "\n" + reason);
                });
            });

    edFolder = new QLineEdit(folder);
    edFolder->setObjectName("edFolder");
    cmdBrowse = new QPushButton("&Browse...");
    cmdBrowse->setObjectName("cmdBrowse");
    // Push buttons in a dialog are auto-default, so without this Enter could press Browse instead
    // of OK.
    cmdBrowse->setAutoDefault(false);
    connect(cmdBrowse, &QPushButton::clicked, this, [this] {
        const QString chosen =
            FPrompts.ChooseFolder(this, "Save the site in", edFolder->text());
        // An empty answer keeps the folder that was typed.
        if (!chosen.isEmpty()) edFolder->setText(QDir::toNativeSeparators(chosen));
    });
    lblWhere = new QLabel;
    lblWhere->setObjectName("lblWhere");
    lblWhere->setWordWrap(true);
    // The line repeats names and paths as typed; as plain text, a name such as "<b>" is shown and
    // not taken for markup.
    lblWhere->setTextFormat(Qt::PlainText);

    buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    buttons->setObjectName("buttons");
    connect(buttons, &QDialogButtonBox::accepted, this, [this] {
        // The disk may have changed since the last keystroke, for example by a site file made
        // meanwhile, so the choice is tested again before anything is created.
        Check();
        if (!buttons->button(QDialogButtonBox::Ok)->isEnabled()) return;
        try {
            // Without a callback the dialog simply accepts, and the caller can read Choice.
            if (Create) Create(Choice());
        } catch (const std::exception& e) {
            FPrompts.Error(this, QString::fromLocal8Bit(e.what()));
            // The failed attempt may have changed what is on the disk, so the line and the OK
            // button are brought up to date while the dialog stays open.
            Check();
            return;
        }
        accept();
    });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* grid = new QGridLayout;
    auto* nameLabel = new QLabel("&Name:");
    nameLabel->setBuddy(edName);
    grid->addWidget(nameLabel, 0, 0);
    grid->addWidget(edName, 0, 1, 1, 2);
    auto* templateLabel = new QLabel("&Template:");
    templateLabel->setBuddy(lstTemplates);
    grid->addWidget(templateLabel, 1, 0, Qt::AlignTop);
    grid->addWidget(lstTemplates, 1, 1, 1, 2);
    auto* folderLabel = new QLabel("&Save in:");
    folderLabel->setBuddy(edFolder);
    grid->addWidget(folderLabel, 2, 0);
    grid->addWidget(edFolder, 2, 1);
    grid->addWidget(cmdBrowse, 2, 2);
    grid->addWidget(lblWhere, 3, 1, 1, 2);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addWidget(buttons);

    connect(edName, &QLineEdit::textChanged, this, &TNewSiteF::Check);
    connect(edFolder, &QLineEdit::textChanged, this, &TNewSiteF::Check);
    connect(lstTemplates, &QListWidget::currentRowChanged, this, &TNewSiteF::Check);
    // A double click on a template is OK.
    connect(lstTemplates, &QListWidget::itemActivated, this,
            [this] { buttons->button(QDialogButtonBox::Ok)->click(); });
    setTabOrder(edName, lstTemplates);
    setTabOrder(lstTemplates, edFolder);
    setTabOrder(edFolder, cmdBrowse);
    edName->setFocus();
    // The first values were set before the signals were connected, so the first check is run by
    // hand.
    Check();
}

// The values follow the order of the struct's members. Spaces around the name and the folder are
// dropped, and the folder is turned back to forward slashes, as Browse writes it with native
// separators.
TNewSiteChoice TNewSiteF::Choice() const {
    const QListWidgetItem* item = lstTemplates->currentItem();
    return {edName->text().trimmed(), item ? item->data(Qt::UserRole).toString() : QString(),
            QDir::fromNativeSeparators(edFolder->text().trimmed())};
}

void TNewSiteF::Check() {
    const TNewSiteChoice choice = Choice();
    const QString problem = NewSiteProblem(choice);
    buttons->button(QDialogButtonBox::Ok)->setEnabled(problem.isEmpty());
    lblWhere->setText(problem.isEmpty() ? "The site will be saved as " + choice.SiteFile() : problem);
}
