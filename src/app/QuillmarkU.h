#pragma once

#include <QMainWindow>
#include <QPointer>
#include <memory>

#include "DropRules.h"
#include "PageRenderer.h"
#include "PreviewLinks.h"
#include "SiteDocument.h"
#include "SiteText.h"
#include "SiteTree.h"
#include "TitleHint.h"

class QAction;
class QActionGroup;
class QMenu;
class QSplitter;
class TPreviewView;
class TKeyring;
struct TGenerationReport;
class TPrompts;
class TSiteTreeModel;
class TSiteTreeView;
class TmekMruMenu;
class THelpF;
class THintWindow;
class TEditorF;
class TFieldEditorF;
class TPageSourceF;
class TRecoveryKeeper;
class TRunGuard;
class TSiteFileWatch;
class TSettingsWriter;
class TWindowGeometry;
class QSettings;
class QTimer;
class TFindPanel;
class TTreeFilter;
struct TFoundMatch;
struct TNewSiteChoice;

// The main window: the site tree on the left, the preview on the right, the
// menus and the tool bar, and the one site document with the commands that
// create, open, save and close it.
class TQuillmarkF : public QMainWindow, private TTitleHint::TOwner {
    Q_OBJECT

public:
    // appDir: the program's folder, ending with "/"; settingsFile: the
    // settings file beside the program; prompts: the dialogs to ask through;
    // recoveryFolder: where copies of unsaved changes go (empty: the
    // per-user data folder's "recovery").
    TQuillmarkF(const QString& appDir, const QString& settingsFile,
                std::unique_ptr<TPrompts> prompts, const QString& recoveryFolder = {},
                QWidget* parent = nullptr);
    // Writes the settings file (the last file and folder, the recent files,
    // the windows' geometry); when it cannot, says why on the standard error
    // output.
    ~TQuillmarkF() override;

    // Opens the start-up site: the argument when given, else the file last
    // used, when it exists.
    void FormShow(const QString& argument = {});

    void LoadSite(const QString& fileName);
    void CloseSite();
    void UpdateCaption();
    void ShowBlankPage();
    // The last file and folder used and the windows' geometry, from the
    // settings file and, with the recent files, into it (see
    // SettingsFile.h; both throw EmekError when they cannot).
    void ReadSettings();
    void WriteSettings();
    // A site file just opened or saved under its name: it goes to the top of
    // the recent files, becomes the last file (opened at the next start) and
    // its folder the last folder (where Open and Save As start), and the
    // settings file is written at once, so that a window that is killed
    // still knows it. New calls this once it has saved the new site.
    void RememberFile(const QString& fileName);
    void PreviewNode(TSiteTree::Node* node);

    // Commands.
    // File > New Site: the New Site dialog (NewSiteU.h); OK makes the site,
    // saves it and opens it (CreateSite), Cancel changes nothing.
    void New1Click();
    void CreateSite(const TNewSiteChoice& choice);
    // A new site never saved, from the template in templateFile (empty: the
    // default one).
    void NewUntitled(const QString& templateFile = {});
    // The demo site installed with the program (see DemoSite.h).
    void OpenDemo();
    void Open1Click();
    void Save1Click();
    void SaveAs1Click();
    void Close1Click();
    void mekMruMenu1SelectFile(const QString& fileName);
    void About1Click();
    void Contents1Click();
    void ExpandAll1Click();
    void CollapseAll1Click();
    void Generate1Click();
    // Generates the site with a progress bar in the status bar, which then
    // shows the summary (given back).
    std::string GenerateWithProgress(TGenerationReport& report);
    // Site > Publish: the Publish dialog on the site's targets; a publish
    // generates what changed first.
    void Publish1Click();
    // Where publishing keeps what it needs between runs (a folder per
    // target), and the keyring passwords may be kept in (none: nothing is
    // kept).
    void SetPublishing(const QString& folder, const TKeyring* keyring) {
        FPublishFolder = folder;
        FKeyring = keyring;
    }
    // Site > Output Folder: the folder this site is generated into, stored
    // in the site; Open Output Folder shows it in the file manager.
    void OutputFolder1Click();
    void OpenOutputFolder1Click();
    // Site > Site Files Folder: the folder of the site's own files (images,
    // style sheets), which generation copies and the preview shows.
    void SiteFilesFolder1Click();
    // Site > Convert to UTF-8: after asking, the site's texts are stored in
    // UTF-8 (SiteConversion.h), as one step. Only for a site in another
    // encoding.
    void Convert1Click();
    void WebRoot1Click();
    // The folder the open site is generated into, ending with "/".
    QString OutputFolderOfSite() const;
    // Where sites that name no folder are generated (by default "websites/"
    // in the program's folder).
    void SetDefaultOutputFolder(const QString& folder) { FDefaultOutputFolder = folder; }
    // The user's own folders: where the user's templates are (offered by New
    // Site after the program's), where the gallery keeps its pictures, where
    // New Site proposes to save a site, and where the program keeps what is
    // the user's (the demo's copy). Empty: none (New Site proposes no folder).
    void SetUserFolders(const QString& templates, const QString& thumbnails,
                        const QString& newSites, const QString& data) {
        FUserTemplateFolder = templates;
        FThumbnailFolder = thumbnails;
        FNewSiteFolder = newSites;
        FUserDataFolder = data;
    }
    // Takes back the last change of the document, or does it again.
    void Undo1Click();
    void Redo1Click();
    // The page editor on the selected node (double click, Edit > Page).
    void treeDblClick();
    void Page1Click() { treeDblClick(); }
    // The page template editor and the preview's source.
    void DocumentStyle1Click();
    void ViewSource1Click();

    // Edit > Find in Site: the find panel below the tree. A match activated
    // there is selected in the page editor; Replace All is one step.
    void FindInSite1Click();
    void FindMatchActivated(const TFoundMatch& match);
    void ReplaceAll1Click();
    // The filter box above the tree takes the keys.
    void FilterPages1Click();

    // The tree's pop-up menu.
    void treepopPopup();
    void AddPage1Click();
    void AddFolder1Click();
    void RenamePage1Click();
    void DeletePage1Click();
    void Homepage1Click();
    // A node dropped onto another (or onto nothing) in the current mode.
    void treeDragDrop(TSiteTree::Node* source, TSiteTree::Node* target);

    // The preview: links, navigation buttons and forms lead to pages of the
    // site; the status bar shows the link under the pointer; the title hint.
    void viewerHotSpotCovered(const QString& href);
    void viewerHotSpotClick(const QString& href);
    void viewerObjectClick(const QString& onclick, const QStringList& values);
    void viewerFormSubmit(const QString& action, const QStringList& values);
    void viewerMouseMove();
    void Timer1Timer();
    void StopTitleHint();

    TDropMode Mode() const;
    void SetMode(TDropMode mode);
    TSiteTree::Node* SelectedNode() const;
    void SelectNode(const TSiteTree::Node* node);
    QString DocumentFile() const;

    // For the tests, which drive the window as a user would.
    TSiteDocument& Site() { return FSite; }
    TSiteTree& Tree() { return FTree; }
    TSiteTreeModel& Model() { return *FModel; }
    TSiteTreeView* TreeView() const { return FTreeView; }
    TPreviewView* Viewer() const { return FViewer; }
    TmekMruMenu* Mru() const { return FMru; }
    QMenu* TreePopup() const { return FTreePopup; }
    THelpF* Help() const;
    const QString& LastFile() const { return FLastFile; }
    const QString& LastFolder() const { return FLastFolder; }
    TWindowGeometry* Geometry() const { return FGeometry; }
    TPageRenderer& Renderer() { return FRenderer; }
    TTitleHint& TitleHint() { return FTitleHint; }
    THintWindow* HintWindow() const { return FHintWindow; }
    QTimer* Timer1() const { return FTimer1; }
    TEditorF* Editor() const { return FEditor; }
    TFieldEditorF* FieldEditor() const { return FFieldEditor; }
    TPageSourceF* PageSource() const { return FPageSource; }
    TRecoveryKeeper* Recovery() const { return FRecovery; }
    TRunGuard& Runs() const { return *FRuns; }
    TFindPanel* FindPanel() const { return FFindPanel; }
    TTreeFilter* Filter() const { return FFilter; }

protected:
    void closeEvent(QCloseEvent* event) override;
    // Coming back to the front, the window checks whether another program
    // changed the site file meanwhile.
    void changeEvent(QEvent* event) override;

private:
    // Takes the encoding of the site just opened or made.
    void TakeEncoding();
    void CreateActions();
    void CreateControls();
    // Find in Site and the filter: their menu item and keys, and the left
    // side of the window (the filter box, the tree and the find panel).
    // Gives the two actions, which need an open site.
    QList<QAction*> CreateFindActions(QMenu* edit);
    QWidget* CreateFindControls();
    // The document changed: results and filter follow.
    void FindSiteChanged();
    // Runs a command; an error shows its message in an error box and ends it.
    template <class Command>
    bool Guarded(Command command);
    // Asks whether to save the changes, when there are any, and saves them
    // on Yes. False when the user cancels, or Yes did not save (the command
    // that asked then stops with nothing changed).
    bool SaveQuestion();
    // Writes the document over its file (no questions) and drops the copy
    // of unsaved changes.
    void SaveOver();
    // Shows the document as it is after an undo or redo, with subject (what
    // the step was about) selected, or the nearest node above it.
    void ShowAfterHistory(TmekXMLNode2* subject);
    // The captions and enabling of Undo and Redo, and the window's caption;
    // then UpdateCommands.
    void UpdateHistory();
    // Enables the commands that need an open site while one is open, and
    // the node commands as they apply to the selected node.
    void UpdateCommands();
    // Selects and previews the home page, else the first page, else the
    // root folder, with the folders above it open.
    void ShowStartPage();
    // Asks for a folder and stores it in the config element's attribute,
    // relative to the site file when it lies below its folder; one step.
    void ChooseConfigFolder(const char* caption, std::string_view attribute,
                            const QString& proposed);
    // Lets go of every element of the document before it is read again,
    // replaced or closed: the page editor's, the tree's and the view's
    // selection, the node the preview shows, the filter's and the find
    // panel's. Every path that reads a document (LoadSite, OfferRecovery,
    // New through CloseSite) goes through here first, so that nothing reads
    // an element of a document that is gone.
    void ForgetDocument();
    // Offers a copy of unsaved changes: Yes opens it as the site of
    // siteFile (empty: a site never saved); No puts it aside. True on Yes.
    bool OfferRecovery(const QString& copy, const QString& siteFile);
    // Asks for a name and adds a page or folder of that name to the
    // selected node (a page: after it, in its folder), which it then
    // selects.
    void AddNode(const char* prompt,
                 TSiteTree::Node* (TSiteTreeModel::*add)(TSiteTree::Node*, std::string_view));
    // Why a page or folder (folder) cannot take the name typed, or empty:
    // a name some node shows already, or one generation could not write.
    // An empty name, and the name the node renamed has now, are no problem
    // (they change nothing).
    QString NodeNameProblem(const QString& typed, bool folder,
                            const TSiteTree::Node* renamed = nullptr) const;
    std::string Encode(const QString& text) const { return FText.Encode(text); }
    void treeChange();
    void treeClick();
    // The settings as WriteSettings writes them.
    void PutSettings(QSettings& settings);
    // Writes the settings file now that a setting changed, the geometry
    // alone after a move or resize; when it cannot, the status bar says why
    // (once for the same reason).
    void SettingsChanged();
    void GeometryChanged();

    // The title hint's timer and window.
    void ShowHint(const QString& title) override;
    void HideHint() override;
    void SetTimerEnabled(bool enabled) override;

    const QString FAppDir;
    const QString FSettingsFile;
    const QString FBaseCaption;
    std::unique_ptr<TPrompts> FPrompts;
    // A generation under way, which nothing may disturb (see RunGuard.h).
    TRunGuard* FRuns;

    TSiteDocument FSite;
    TSiteTree FTree{FSite.Doc()};
    TPageRenderer FRenderer{FSite, FTree};
    TSiteText FText;
    // Whether the open site has said that it stores characters its
    // encoding lacks as references.
    bool FToldReferences = false;
    std::string FDefaultTemplate;
    QString FLastFile;
    // The folder of the last file opened or saved.
    QString FLastFolder;
    std::unique_ptr<TSettingsWriter> FSettingsWriter;
    TWindowGeometry* FGeometry = nullptr;
    QString FStartupCandidate;

    TSiteTreeModel* FModel = nullptr;
    TSiteTreeView* FTreeView = nullptr;
    TPreviewView* FViewer = nullptr;
    QSplitter* FSplitter = nullptr;
    TmekMruMenu* FMru = nullptr;
    // The node the preview shows, and the path of its file; its next
    // rendering goes in place.
    const TSiteTree::Node* FShownNode = nullptr;
    std::string FShownPath;
    // Where the links of what the preview shows go from.
    std::string FShownLinksFrom;
    // A page of a list the preview shows for the node FListAnchor, reached
    // by a link; none while IsList is false.
    TPreviewTarget FShownList;
    const TSiteTree::Node* FListAnchor = nullptr;
    THintWindow* FHintWindow = nullptr;
    // The dialogs, each made once for the whole run.
    TFieldEditorF* FFieldEditor = nullptr;
    TEditorF* FEditor = nullptr;
    TPageSourceF* FPageSource = nullptr;
    QTimer* FTimer1 = nullptr;
    TRecoveryKeeper* FRecovery = nullptr;
    std::unique_ptr<TSiteFileWatch> FFileWatch;
    bool FWasInactive = false;  // the window has been in the background since it was shown
    TFindPanel* FFindPanel = nullptr;
    TTreeFilter* FFilter = nullptr;
    TTitleHint FTitleHint{*this};
    QMenu* FTreePopup = nullptr;
    QPointer<THelpF> FHelp;

    QActionGroup* FModes = nullptr;
    QAction* FOrganise = nullptr;
    QAction* FLink = nullptr;
    QAction* FButton = nullptr;
    QAction* FBullet = nullptr;
    QAction* FAddPage = nullptr;
    QAction* FAddFolder = nullptr;
    QAction* FRename = nullptr;
    QAction* FDelete = nullptr;
    QAction* FHomepage = nullptr;
    QAction* FUndo = nullptr;
    QAction* FRedo = nullptr;
    QAction* FOutputFolder = nullptr;
    QAction* FConvert = nullptr;
    QAction* FWebRoot = nullptr;
    QList<QAction*> FSiteCommands;  // enabled while a site is open
    QAction* FExitSeparator = nullptr;
    QString FDefaultOutputFolder;
    QString FUserTemplateFolder;
    QString FThumbnailFolder;
    QString FPublishFolder;
    const TKeyring* FKeyring = nullptr;
    QString FNewSiteFolder;
    QString FUserDataFolder;
};
