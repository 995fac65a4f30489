#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>
#include <functional>

class QDialogButtonBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class TPrompts;
class TTemplateThumbnails;

// What the New Site dialog was given: the site's name, the template it
// starts from, and the folder the site's own folder goes in.
struct TNewSiteChoice {
    QString Name;
    QString TemplateFile;
    QString Folder;
    // The site's folder: a folder of the site's name in Folder, so that the
    // site file, its files folder ("assets") and nothing else share it.
    QString SiteFolder() const;
    // The site file: NAME.xml in the site's folder.
    QString SiteFile() const;
};

// Why a site cannot be made as chosen (the name, the folder, a file already
// there), or empty.
QString NewSiteProblem(const TNewSiteChoice& choice);

// The page templates in folders, in the order of the folders: the regular
// files ending in ".html" in each, by name. The program's default
// template (page.html in the first folder) comes first.
QStringList FindTemplates(const QStringList& folders);
// The name a template shows in the gallery: its file name without ".html",
// starting with a capital ("journal.html": "Journal").
QString TemplateTitle(const QString& file);

// File > New Site: the site's name, a gallery of the templates (each with a
// picture of it filled with sample content), and where to save the site.
// OK is enabled only for a choice that can be made; the line under the
// folder says where the site file will be, or why it cannot be made.
class TNewSiteF : public QDialog {
    Q_OBJECT

public:
    // An item's template file is its Qt::UserRole; kDrawnRole is true once
    // its picture shows, or its tooltip says why it has none.
    static constexpr int kDrawnRole = Qt::UserRole + 1;

    // templateFolders: where templates are found (the program's, then the
    // user's); folder: the folder proposed; cacheFolder: where the gallery's
    // pictures are kept.
    TNewSiteF(TPrompts& prompts, const QStringList& templateFolders, const QString& folder,
              const QString& cacheFolder, QWidget* parent = nullptr);

    TNewSiteChoice Choice() const;
    // Makes the site chosen, on OK; throws EmekError when it cannot, which
    // the dialog shows in an error box and stays open, as it was.
    std::function<void(const TNewSiteChoice&)> Create;

    QLineEdit* edName;
    QListWidget* lstTemplates;
    QLineEdit* edFolder;
    QPushButton* cmdBrowse;
    QLabel* lblWhere;
    QDialogButtonBox* buttons;
    TTemplateThumbnails* Thumbnails() const { return FThumbnails; }

private:
    void Check();

    TPrompts& FPrompts;
    TTemplateThumbnails* FThumbnails;
};
