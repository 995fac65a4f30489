#include "QuillmarkU.h"

#include <QAction>
#include <QActionGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QCursor>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLocale>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QSettings>
#include <QSplitter>
#include <QStatusBar>
#include <QStringDecoder>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>
#include <algorithm>

#include "AppPaths.h"
#include "CharacterReferences.h"
#include "DemoSite.h"
#include "EditorU.h"
#include "FieldEditorU.h"
#include "FindPanel.h"
#include "Folder.h"
#include "HelpU.h"
#include "HintWindow.h"
#include "Icons.h"
#include "NewSiteU.h"
#include "NodeCommands.h"
#include "OptionalAttribute.h"
#include "OutputNames.h"
#include "PageSourceU.h"
#include "PostSettings.h"
#include "PreviewLinks.h"
#include "PreviewView.h"
#include "Prompts.h"
#include "PublishTargets.h"
#include "PublishU.h"
#include "RecoveryKeeper.h"
#include "RunGuard.h"
#include "SettingsFile.h"
#include "SiteConversion.h"
#include "SiteFileWatch.h"
#include "SiteFormat.h"
#include "SiteGenerator.h"
#include "SiteId.h"
#include "SiteTreeModel.h"
#include "SiteTreeView.h"
#include "StartPage.h"
#include "TreeFilter.h"
#include "WebRoot.h"
#include "WindowGeometry.h"
#include "WorkFocus.h"
#include "mekEdit.h"
#include "mekMruMenu.h"

namespace {

const char* const kSaveQuestion = "Do you want to save the current document?";
const char* const kBlankPage = "<html><head><title></title></head>\r\n<body>\r\n</body></html>";
const char* const kSiteFilter = "XML Files (*.xml)";
// The commands that only read the document, or none of it, and so may run
// while a generation reads it; every other one is refused meanwhile.
const char* const kCommandsDuringRuns[] = {
    "Page1", "ExpandAll1", "CollapseAll1", "OpenOutputFolder1", "Contents1", "About1"};

std::string LocalPath(const QString& path) {
    return QFile::encodeName(path).toStdString();
}
QString FromLocalPath(const std::string& path) {
    return QFile::decodeName(path.c_str());
}

// The chosen name with its extension replaced by ".xml", or ".xml" added.
QString WithXmlExtension(const QString& path) {
    const QFileInfo info(path);
    const QString name = info.fileName();
    const qsizetype dot = name.lastIndexOf('.');
    const QString base = dot > 0 ? name.left(dot) : name;
    return info.dir().filePath(base + ".xml");
}

}  // namespace

TQuillmarkF::TQuillmarkF(const QString& appDir, const QString& settingsFile,
                         std::unique_ptr<TPrompts> prompts, const QString& recoveryFolder,
                         QWidget* parent)
    : QMainWindow(parent),
      FAppDir(appDir),
      FSettingsFile(settingsFile),
      FBaseCaption("Quillmark"),
      FPrompts(std::move(prompts)),
      FRuns(new TRunGuard(this)),
      FDefaultOutputFolder(appDir + "websites/") {
    setObjectName("QuillmarkF");
    setWindowTitle(FBaseCaption);
    resize(1100, 720);

    connect(FRuns, &TRunGuard::Refused, this,
            [this](const QString& message) { statusBar()->showMessage(message); });
    Guarded([&] { FDefaultTemplate = ReadDefaultTemplate(LocalPath(FAppDir)); });
    CreateActions();
    CreateControls();
    FGeometry = new TWindowGeometry(this);
    FSettingsWriter = std::make_unique<TSettingsWriter>(
        FSettingsFile, [this](const QString& problem) { statusBar()->showMessage(problem); });
    // A settings file that cannot be read says so once, and the window
    // starts without what it holds.
    Guarded([&] {
        ReadSettings();
        FMru->LoadList();
    });
    // The window, its splitters and the dialogs come back as they were left.
    FGeometry->Watch(this);
    for (QSplitter* splitter : findChildren<QSplitter*>()) FGeometry->Watch(splitter);
    FGeometry->Watch(FEditor);
    FGeometry->Watch(FPageSource);
    connect(FGeometry, &TWindowGeometry::Moved, this, &TQuillmarkF::GeometryChanged);
    ShowBlankPage();
    FRecovery = new TRecoveryKeeper(recoveryFolder, FSite, this);
    connect(FRecovery, &TRecoveryKeeper::WriteFailed, this,
            [this](const QString& message) { FPrompts->Error(this, message); });
    FFileWatch = std::make_unique<TSiteFileWatch>(
        FSite, *FPrompts, this,
        TSiteFileWatch::TActions{[this] {
                                     // The unsaved changes go, and their copy.
                                     const QString file = DocumentFile();
                                     FRecovery->Discard(true);
                                     CloseSite();
                                     LoadSite(file);
                                 },
                                 [this] { SaveOver(); }, [this] { SaveAs1Click(); }});
    // A session that ends asks the program to keep its work first.
    connect(qApp, &QGuiApplication::commitDataRequest, this,
            [this] { Guarded([&] { FRecovery->WriteNow(); }); });
    FSite.Journal().Changed = [this] {
        UpdateHistory();
        FindSiteChanged();
    };
    // The first character a site stores as a reference says why, once.
    FText.StoredReference = [this] {
        if (FToldReferences) return;
        FToldReferences = true;
        statusBar()->showMessage("This site is " + QString::fromStdString(FText.Encoding()) +
                                 ": characters it lacks are stored as references. Site > "
                                 "Convert to UTF-8 stores them as they are.");
    };
    UpdateHistory();
}

TQuillmarkF::~TQuillmarkF() {
    FSite.Journal().Changed = nullptr;
    FRecovery->Discard();  // a clean exit: the save question was answered
    // The window is going: no box can ask anything now. A settings file that
    // cannot be written (a FIFO or a device at its name) is left as it is,
    // and the reason goes to the standard error output.
    try {
        WriteSettings();
    } catch (const std::exception& e) {
        qWarning("%s", ErrorText(e).c_str());
    }
}

template <class Command>
bool TQuillmarkF::Guarded(Command command) {
    // Whatever the command did, the caption and Undo and Redo follow.
    struct Follow {
        TQuillmarkF* window;
        ~Follow() { window->UpdateHistory(); }
    } follow{this};
    try {
        command();
        return true;
    } catch (const std::exception& e) {
        // Any error ends the command with a message, running out of memory
        // included: the window and its unsaved work stay. Messages hold file
        // names (UTF-8) and ids (the site's encoding).
        const QByteArray bytes(ErrorText(e).c_str());
        QStringDecoder utf8(QStringDecoder::Utf8);
        QString text = utf8.decode(bytes);
        if (utf8.hasError()) text = FText.Decode(bytes.toStdString());
        FPrompts->Error(this, text);
        return false;
    }
}

void TQuillmarkF::CreateActions() {
    // Each command is one action, shared by its menu item and tool button.
    // Each command that changes the document is one step of its history,
    // named after the command (the command may name it more closely).
    auto command = [this](const char* name, const QString& caption, void (TQuillmarkF::*handler)(),
                          const QKeySequence& shortcut = {}) {
        auto* action = new QAction(caption, this);
        action->setObjectName(name);
        action->setShortcut(shortcut);
        QString step = caption;
        step.remove('&').remove("...");
        const bool duringRuns =
            std::any_of(std::begin(kCommandsDuringRuns), std::end(kCommandsDuringRuns),
                        [&](const char* safe) { return qstrcmp(safe, name) == 0; });
        connect(action, &QAction::triggered, this, [this, handler, step, duringRuns] {
            if (!duringRuns && FRuns->Refuses(step)) return;
            Guarded([&] {
                const TUndoScope scope(&FSite.Journal(), step.toStdString());
                (this->*handler)();
            });
        });
        return action;
    };

    QAction* newAction =
        command("New1", "&New Site...", &TQuillmarkF::New1Click, QKeySequence("Ctrl+N"));
    QAction* open = command("Open1", "&Open...", &TQuillmarkF::Open1Click, QKeySequence("Ctrl+O"));
    QAction* save = command("Save1", "&Save", &TQuillmarkF::Save1Click, QKeySequence("Ctrl+S"));
    QAction* saveAs = command("SaveAs1", "Save &As...", &TQuillmarkF::SaveAs1Click);
    QAction* close = command("Close1", "&Close", &TQuillmarkF::Close1Click);
    QMenu* file = menuBar()->addMenu("&File");
    file->setObjectName("File1");
    file->addActions({newAction, open, save, saveAs, close});
    // The recent files come before this separator.
    FExitSeparator = file->addSeparator();
    // Closing the window asks the save question (closeEvent).
    auto* exit = new QAction("E&xit", this);
    exit->setObjectName("Exit1");
    exit->setShortcut(QKeySequence("Ctrl+Q"));
    connect(exit, &QAction::triggered, this, &QWidget::close);
    file->addAction(exit);

    QMenu* edit = menuBar()->addMenu("&Edit");
    edit->setObjectName("Edit1");
    // Undo and redo work on the history itself, outside any step.
    auto history = [this](const char* name, const QString& step, void (TQuillmarkF::*handler)(),
                          const QList<QKeySequence>& shortcuts) {
        auto* action = new QAction(this);
        action->setObjectName(name);
        action->setShortcuts(shortcuts);
        connect(action, &QAction::triggered, this, [this, handler, step] {
            if (!FRuns->Refuses(step)) Guarded([&] { (this->*handler)(); });
        });
        return action;
    };
    FUndo = history("Undo1", "Undo", &TQuillmarkF::Undo1Click, {QKeySequence("Ctrl+Z")});
    FRedo = history("Redo1", "Redo", &TQuillmarkF::Redo1Click,
                    {QKeySequence("Ctrl+Shift+Z"), QKeySequence("Ctrl+Y")});
    edit->addActions({FUndo, FRedo});
    edit->addSeparator();
    QAction* page = command("Page1", "&Page", &TQuillmarkF::Page1Click, QKeySequence("F2"));
    QAction* pageTemplate =
        command("DocumentStyle1", "Page &Template", &TQuillmarkF::DocumentStyle1Click);
    edit->addActions({page, pageTemplate});
    const QList<QAction*> findActions = CreateFindActions(edit);

    // The node commands: in the Site menu and the tree's pop-up. Their keys
    // act in the tree only (Delete in a text box deletes text, not a page).
    FAddPage =
        command("AddPage1", "&Add Page", &TQuillmarkF::AddPage1Click, QKeySequence(Qt::Key_Insert));
    FAddFolder = command("AddFolder1", "Add &Folder", &TQuillmarkF::AddFolder1Click,
                         QKeySequence(Qt::SHIFT | Qt::Key_Insert));
    FRename =
        command("RenamePage1", "&Rename", &TQuillmarkF::RenamePage1Click, QKeySequence("Ctrl+R"));
    FDelete = command("DeletePage1", "&Delete", &TQuillmarkF::DeletePage1Click,
                      QKeySequence(Qt::Key_Delete));
    FHomepage = command("Homepage1", "&Homepage", &TQuillmarkF::Homepage1Click);
    FHomepage->setCheckable(true);  // checked on the home page
    for (QAction* action : {FAddPage, FAddFolder, FRename, FDelete}) {
        action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    }

    QMenu* siteMenu = menuBar()->addMenu("&Site");
    siteMenu->setObjectName("Site1");
    QAction* expandAll = command("ExpandAll1", "&Expand All", &TQuillmarkF::ExpandAll1Click);
    QAction* collapseAll =
        command("CollapseAll1", "&Collapse All", &TQuillmarkF::CollapseAll1Click);
    siteMenu->addActions({expandAll, collapseAll});
    siteMenu->addSeparator();
    siteMenu->addActions({FAddPage, FAddFolder, FRename, FDelete, FHomepage});
    siteMenu->addSeparator();
    QAction* generate =
        command("Generate1", "&Generate", &TQuillmarkF::Generate1Click, QKeySequence("F9"));
    generate->setIcon(QuillIcon(4));
    siteMenu->addAction(generate);
    QAction* publish = command("Publish1", "&Publish...", &TQuillmarkF::Publish1Click,
                               QKeySequence("Ctrl+Shift+P"));
    siteMenu->addAction(publish);
    QAction* openOutput =
        command("OpenOutputFolder1", "&Open Output Folder", &TQuillmarkF::OpenOutputFolder1Click);
    FOutputFolder = command("OutputFolder1", "Output &Folder...", &TQuillmarkF::OutputFolder1Click);
    QAction* filesFolder =
        command("SiteFilesFolder1", "Site &Files Folder...", &TQuillmarkF::SiteFilesFolder1Click);
    FWebRoot = command("WebRoot1", "&Web Root", &TQuillmarkF::WebRoot1Click);
    FWebRoot->setCheckable(true);  // checked when the site's option is set
    siteMenu->addActions({openOutput, FOutputFolder, filesFolder, FWebRoot});
    siteMenu->addSeparator();
    FConvert = command("ConvertToUtf81", "Convert to &UTF-8...", &TQuillmarkF::Convert1Click);
    siteMenu->addAction(FConvert);
    // The node commands follow the selected node (UpdateCommands); these
    // follow whether a site is open.
    FSiteCommands = {save,        saveAs,   close,      page,          pageTemplate, expandAll,
                     collapseAll, generate, publish, openOutput, FOutputFolder, filesFolder,  FWebRoot};
    FSiteCommands += findActions;

    QMenu* help = menuBar()->addMenu("&Help");
    help->setObjectName("Help1");
    help->addAction(
        command("Contents1", "&Contents", &TQuillmarkF::Contents1Click, QKeySequence("F1")));
    help->addAction(command("About1", "&About", &TQuillmarkF::About1Click));

    // The tool bar.
    auto tool = [](QAction* action, int image, const char* hint) {
        action->setIcon(QuillIcon(image));
        action->setToolTip(hint);
        return action;
    };
    QToolBar* toolBar = addToolBar("ToolBar1");
    toolBar->setObjectName("ToolBar1");
    toolBar->setMovable(false);
    toolBar->setIconSize(QSize(20, 20));
    toolBar->addSeparator();
    toolBar->addAction(tool(newAction, 8, "New File"));
    toolBar->addAction(tool(open, 9, "Open File"));
    toolBar->addAction(tool(save, 10, "Save File"));
    toolBar->addAction(tool(saveAs, 11, "Save File As"));
    toolBar->addAction(tool(close, 12, "Close File"));
    toolBar->addSeparator();

    // The four modes: one of them is down at any time, link mode at start.
    FModes = new QActionGroup(this);
    FModes->setExclusive(true);
    auto mode = [&](const char* name, int image, const char* hint) {
        auto* action = new QAction(hint, FModes);
        action->setObjectName(name);
        action->setCheckable(true);
        toolBar->addAction(tool(action, image, hint));
        return action;
    };
    FOrganise = mode("cmdorganize", 3, "Organise Mode");
    FLink = mode("cmdlink", 2, "Link Mode");
    FButton = mode("cmdform", 6, "Button Mode");
    FBullet = mode("cmdbullets", 7, "Bullet Mode");
    FLink->setChecked(true);

    // The tree's pop-up menu.
    FTreePopup = new QMenu(this);
    FTreePopup->setObjectName("treepop");
    FTreePopup->addActions({FAddPage, FAddFolder, FRename});
    FTreePopup->addSeparator();
    FTreePopup->addAction(FDelete);
    FTreePopup->addSeparator();
    FTreePopup->addAction(FHomepage);
}

void TQuillmarkF::CreateControls() {
    FModel = new TSiteTreeModel(FTree, FText, this);
    FTreeView = new TSiteTreeView;
    FTreeView->setObjectName("tree");
    FTreeView->setModel(FModel);
    FTreeView->setMinimumWidth(1);
    FTreeView->addActions({FAddPage, FAddFolder, FRename, FDelete});
    FViewer = new TPreviewView;
    FViewer->setObjectName("viewer");
    FViewer->setMinimumWidth(1);

    FSplitter = new QSplitter(Qt::Horizontal);
    FSplitter->setObjectName("dfsSplitter1");
    FSplitter->addWidget(CreateFindControls());
    FSplitter->addWidget(FViewer);
    FSplitter->setStretchFactor(1, 1);
    FSplitter->setSizes({260, 840});
    setCentralWidget(FSplitter);
    statusBar()->setObjectName("StatusBar1");

    connect(FTreeView->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this] { Guarded([&] { treeChange(); }); });
    connect(FTreeView, &TSiteTreeView::Clicked, this, [this] { Guarded([&] { treeClick(); }); });
    connect(FTreeView, &QTreeView::expanded, this,
            [this](const QModelIndex& index) { FModel->SetExpanded(index, true); });
    connect(FTreeView, &QTreeView::collapsed, this,
            [this](const QModelIndex& index) { FModel->SetExpanded(index, false); });
    connect(FTreeView, &TSiteTreeView::NodeDropped, this, [this](const QModelIndex& target) {
        if (FRuns->Refuses("Dropping a page")) return;
        Guarded([&] { treeDragDrop(SelectedNode(), FModel->Node(target)); });
    });
    connect(FTreeView, &TSiteTreeView::PopupRequested, this, [this](const QPoint& position) {
        treepopPopup();
        FTreePopup->popup(FTreeView->viewport()->mapToGlobal(position));
    });
    connect(FTreeView, &TSiteTreeView::EnterPressed, this, [this] {
        Guarded([&] {
            TSiteTree::Node* node = SelectedNode();
            if (TSiteTree::IsPage(node)) {
                treeDblClick();
            } else if (node) {
                const QModelIndex index = FModel->IndexOf(node);
                FTreeView->setExpanded(index, !FTreeView->isExpanded(index));
            }
        });
    });

    connect(FViewer, &TPreviewView::HotSpotCovered, this, &TQuillmarkF::viewerHotSpotCovered);
    connect(FViewer, &TPreviewView::HotSpotClicked, this,
            [this](const QString& href) { Guarded([&] { viewerHotSpotClick(href); }); });
    connect(FViewer, &TPreviewView::ObjectClicked, this,
            [this](const QString& onclick, const QStringList& values) {
                Guarded([&] { viewerObjectClick(onclick, values); });
            });
    connect(FViewer, &TPreviewView::FormSubmitted, this,
            [this](const QString& action, const QStringList& values) {
                Guarded([&] { viewerFormSubmit(action, values); });
            });
    connect(FViewer, &TPreviewView::TitleChanged, this, &TQuillmarkF::viewerMouseMove);
    connect(FViewer, &TPreviewView::ViewSourceRequested, this,
            [this] { Guarded([&] { ViewSource1Click(); }); });
    connect(FTreeView, &TSiteTreeView::DoubleClicked, this,
            [this] { Guarded([&] { treeDblClick(); }); });

    // The dialogs, made once: the field editor, the page editor beside the
    // window, and the page template editor.
    FFieldEditor = new TFieldEditorF(this);
    FEditor = new TEditorF(
        FSite, FText, *FPrompts, *FFieldEditor,
        [this](bool imageChanged) {
            Guarded([&] {
                TSiteTree::Node* node = SelectedNode();
                if (imageChanged) FModel->NodeChanged(node);
                PreviewNode(node);
            });
        },
        this);
    // The page editor's boxes share the window's history; closing the
    // editor gives the keyboard back to the tree.
    FEditor->UseHistory(FUndo, FRedo);
    connect(FEditor, &TEditorF::Closed, this, [this] { FocusInWindow(FTreeView); });
    // Its every keystroke changes the document.
    FRuns->Hold(FEditor);
    FPageSource = new TPageSourceF(this);

    // The title hint: a one-second timer and a light yellow window.
    FHintWindow = new THintWindow(this);
    FTimer1 = new QTimer(this);
    FTimer1->setObjectName("Timer1");
    FTimer1->setInterval(1000);
    connect(FTimer1, &QTimer::timeout, this, &TQuillmarkF::Timer1Timer);

    FMru = new TmekMruMenu(this);
    FMru->setObjectName("mekMruMenu1");
    FMru->ParentMenu = menuBar();
    FMru->ParentGroup = 0;
    FMru->InsertBefore = FExitSeparator;
    FMru->NumFiles = 4;
    FMru->ShowPath = false;
    FMru->SettingsFileName = FSettingsFile;
    connect(FMru, &TmekMruMenu::SelectFile, this, [this](const QString& file) {
        if (!FRuns->Refuses("Open")) Guarded([&] { mekMruMenu1SelectFile(file); });
    });
}

// ---------------------------------------------------------------- find

QList<QAction*> TQuillmarkF::CreateFindActions(QMenu* edit) {
    auto* find = new QAction("&Find in Site...", this);
    find->setObjectName("FindInSite1");
    find->setShortcut(QKeySequence("Ctrl+F"));
    connect(find, &QAction::triggered, this, [this] { Guarded([&] { FindInSite1Click(); }); });
    edit->addSeparator();
    edit->addAction(find);
    // The filter box has no menu item: its key, and Esc in it, are enough.
    auto* filter = new QAction("Filter Pages", this);
    filter->setObjectName("FilterPages1");
    filter->setShortcut(QKeySequence("Ctrl+P"));
    connect(filter, &QAction::triggered, this, [this] { FilterPages1Click(); });
    addAction(filter);
    return {find, filter};
}

QWidget* TQuillmarkF::CreateFindControls() {
    FFilter = new TTreeFilter(FTree, FText, *FModel, *FTreeView);
    FFilter->setToolTip("Filter pages by id or title (Ctrl+P); Esc shows all");
    auto* treeSide = new QWidget;
    auto* layout = new QVBoxLayout(treeSide);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    layout->addWidget(FFilter);
    layout->addWidget(FTreeView, 1);
    FFindPanel = new TFindPanel(FSite, FTree, FText);
    FFindPanel->hide();
    auto* left = new QSplitter(Qt::Vertical);
    left->setObjectName("leftSplitter");
    left->addWidget(treeSide);
    left->addWidget(FFindPanel);
    left->setStretchFactor(0, 1);
    left->setMinimumWidth(1);

    // A site opened, closed or taken back by undo shows its tree anew.
    connect(FModel, &QAbstractItemModel::modelReset, FFindPanel, &TFindPanel::SiteChanged);
    connect(FFindPanel, &TFindPanel::MatchActivated, this,
            [this](const TFoundMatch& match) { Guarded([&] { FindMatchActivated(match); }); });
    connect(FFindPanel, &TFindPanel::ReplaceAllClicked, this, [this] {
        if (!FRuns->Refuses("Replace All")) Guarded([&] { ReplaceAll1Click(); });
    });
    return left;
}

void TQuillmarkF::FindSiteChanged() {
    if (!FFindPanel) return;  // still being made
    FFindPanel->SiteChanged();
    FFilter->SiteChanged();
}

void TQuillmarkF::FindInSite1Click() {
    FFindPanel->Start();
}

void TQuillmarkF::FilterPages1Click() {
    FFilter->setFocus();
    FFilter->selectAll();
}

void TQuillmarkF::FindMatchActivated(const TFoundMatch& match) {
    if (!FTree.Contains(match.node)) return;
    SelectNode(match.node);
    FEditor->Open(match.node);
    FEditor->SelectMatch(match.place, match.field, match.offset, match.length);
}

void TQuillmarkF::ReplaceAll1Click() {
    if (FTree.Empty()) return;
    TSiteTree::Node* edited = FEditor->isVisible() ? FEditor->Edited() : nullptr;
    {
        const TUndoScope scope(&FSite.Journal(), "Replace All");
        FFindPanel->ReplaceAll();
    }
    // The page editor and the preview show the new texts.
    if (edited) FEditor->Open(edited);
    PreviewNode(SelectedNode());
}

// ---------------------------------------------------------------- lifecycle

void TQuillmarkF::FormShow(const QString& argument) {
    // Unsaved changes of a site never saved, left by a session that ended
    // without saving them, come first.
    bool restored = false;
    Guarded([&] {
        for (const QString& copy : FRecovery->CopiesOfNewSites()) {
            if ((restored = OfferRecovery(copy, {}))) break;
        }
    });
    if (restored) return;
    if (!argument.isEmpty()) FStartupCandidate = argument;
    if (!FStartupCandidate.isEmpty() && QFileInfo(FStartupCandidate).isFile()) {
        Guarded([&] { LoadSite(FStartupCandidate); });
    }
}

void TQuillmarkF::ReadSettings() {
    ReadSettingsFile(FSettingsFile, [&](const QSettings& settings) {
        FStartupCandidate = settings.value("settings/lastfile").toString();
        FLastFolder = settings.value("settings/lastfolder").toString();
        FGeometry->Read(settings);
    });
}

void TQuillmarkF::PutSettings(QSettings& settings) {
    settings.setValue("settings/lastfile", FLastFile);
    settings.setValue("settings/lastfolder", FLastFolder);
    FMru->WriteTo(settings);
    FGeometry->WriteTo(settings);
}

void TQuillmarkF::WriteSettings() {
    WriteSettingsFile(FSettingsFile, [this](QSettings& settings) { PutSettings(settings); });
    FMru->Written();
}

void TQuillmarkF::SettingsChanged() {
    if (FSettingsWriter->Write([this](QSettings& settings) { PutSettings(settings); })) {
        FMru->Written();
    }
}

void TQuillmarkF::GeometryChanged() {
    // Only the geometry: the last file another window of the program wrote
    // stays.
    FSettingsWriter->Write([this](QSettings& settings) { FGeometry->WriteTo(settings); });
}

void TQuillmarkF::RememberFile(const QString& fileName) {
    FMru->AddFile(fileName);
    FLastFile = fileName;
    FLastFolder = QFileInfo(fileName).absolutePath();
    SettingsChanged();
}

QString TQuillmarkF::DocumentFile() const {
    return FromLocalPath(FSite.DocumentFile());
}

void TQuillmarkF::ForgetDocument() {
    FEditor->Close();
    // The model's reset empties the tree and takes the view's current node
    // and selection with it; the filter and the find panel drop their nodes
    // and results as the model is reset.
    FModel->Clear();
    FShownNode = nullptr;
    FShownList = {};
    FListAnchor = nullptr;
}

void TQuillmarkF::TakeEncoding() {
    FText.SetEncoding(FSite.Doc().Declaration().GetAttribute("encoding"));
    FToldReferences = false;
}

void TQuillmarkF::LoadSite(const QString& fileName) {
    ForgetDocument();
    FMru->AddFile(fileName);
    try {
        FSite.Load(LocalPath(fileName), FDefaultTemplate);
        TakeEncoding();
        FModel->Build();
    } catch (...) {
        CloseSite();        // no half-open site; no file name to save over
        SettingsChanged();  // the recent files keep it all the same
        throw;
    }
    ShowStartPage();
    if (!FSite.ReadError().empty()) {
        // Saving what was read over the file would lose the rest of it.
        FSite.Close();
        const std::string& error = FSite.ReadError();
        FPrompts->Message(this,
                          "The file could not be read to its end; what stands before the error is "
                          "open, and the file itself will not be saved over. Use Save As to keep "
                          "what is open.\n\n" +
                              FText.Decode(error.substr(0, error.find("\r\n"))));
    }
    UpdateCaption();
    // Only a site that is open counts as the last file; the recent files
    // keep it all the same.
    if (!FSite.DocumentFile().empty()) {
        RememberFile(fileName);
    } else {
        SettingsChanged();
    }
    FRecovery->Follow(DocumentFile());
    if (!FSite.DocumentFile().empty()) {
        const QString copy = FRecovery->CopyNewerThan(fileName);
        if (!copy.isEmpty()) OfferRecovery(copy, fileName);
    }
}

bool TQuillmarkF::OfferRecovery(const QString& copy, const QString& siteFile) {
    const QString name = siteFile.isEmpty() ? "a new site" : QFileInfo(siteFile).fileName();
    const QString time = QLocale().toString(QFileInfo(copy).lastModified(), QLocale::ShortFormat);
    if (!FPrompts->Confirm(this, "Quillmark found changes to " + name + " that were not saved (" +
                                     time + "). Restore them?")) {
        FRecovery->PutAside(copy);
        return false;
    }
    ForgetDocument();
    try {
        FSite.Restore(LocalPath(copy), LocalPath(siteFile), FDefaultTemplate);
        TakeEncoding();
        FModel->Build();
    } catch (...) {
        CloseSite();
        throw;
    }
    if (!FSite.ReadError().empty()) {
        // A copy cut short (a power cut while it was written) is never put
        // over the site: it is kept, and may be opened as a site of its own.
        FSite.Close();
        const QString kept = FRecovery->KeepUnreadable(copy);
        if (FPrompts->Confirm(this, "The unsaved changes to " + name +
                                        " could not be read back whole; the copy was kept as " +
                                        kept +
                                        "\n\nOpen what could be read of it as a new, unsaved "
                                        "site?")) {
            FRecovery->Follow({});
            ShowStartPage();
            UpdateHistory();
            return true;
        }
        CloseSite();
        if (!siteFile.isEmpty()) LoadSite(siteFile);
        return false;
    }
    FRecovery->Adopt(copy);
    ShowStartPage();
    UpdateHistory();
    return true;
}

void TQuillmarkF::CloseSite() {
    ForgetDocument();
    FRecovery->Discard();  // the changes were saved, or thrown away
    FSite.Close();
    ShowBlankPage();
    UpdateCaption();
}

void TQuillmarkF::UpdateCaption() {
    const QString file = DocumentFile();
    const QString star = !FTree.Empty() && FSite.Modified() ? "*" : "";
    if (!file.isEmpty()) {
        setWindowTitle(QFileInfo(file).fileName() + star + " - " + FBaseCaption);
    } else {
        setWindowTitle(star.isEmpty() ? FBaseCaption : "Untitled* - " + FBaseCaption);
    }
}

void TQuillmarkF::UpdateHistory() {
    if (!FUndo) return;  // still being made
    const TUndoJournal& journal = FSite.Journal();
    const bool open = !FTree.Empty();
    FUndo->setEnabled(open && journal.CanUndo());
    FRedo->setEnabled(open && journal.CanRedo());
    FUndo->setText("&Undo" + (FUndo->isEnabled() ? " " + FText.Decode(journal.UndoName()) : ""));
    FRedo->setText("&Redo" + (FRedo->isEnabled() ? " " + FText.Decode(journal.RedoName()) : ""));
    FOutputFolder->setStatusTip(open ? "Output folder: " + OutputFolderOfSite() : QString());
    UpdateCaption();
    UpdateCommands();
}

void TQuillmarkF::UpdateCommands() {
    const bool open = !FTree.Empty();
    for (QAction* action : FSiteCommands) action->setEnabled(open);
    const TSiteTree::Node* selected = open ? SelectedNode() : nullptr;
    const TNodeCommandState state = NodeCommandState(FTree, selected);
    FAddPage->setEnabled(state.AddPage);
    FAddFolder->setEnabled(state.AddFolder);
    FRename->setEnabled(state.Rename);
    FDelete->setEnabled(state.Delete);
    FHomepage->setEnabled(state.Homepage);
    FHomepage->setChecked(IsHomePage(FTree, selected));
    FConvert->setEnabled(open && !FText.Utf8());
    // Without a site there is nothing to filter, find or replace.
    if (FFilter) FFilter->setEnabled(open);
    if (FFindPanel) FFindPanel->setEnabled(open);
    FWebRoot->setChecked(open && IsWebRoot(FSite));
}

void TQuillmarkF::ShowStartPage() {
    // The home page, or else the first page, or else the root folder.
    TSiteTree::Node* start = nullptr;
    if (FTree.Root()) {
        start = HomePage(FTree);
        if (!start) {
            FTree.ForEach([&](TSiteTree::Node* node) {
                if (!start && TSiteTree::IsPage(node)) start = node;
            });
        }
        if (!start) start = FTree.Root();
    }
    if (!start) {
        ShowBlankPage();
        return;
    }
    // A new current node previews itself (treeChange); the same one does not.
    const bool same = SelectedNode() == start;
    SelectNode(start);
    if (same) PreviewNode(start);
    // The tree takes the keys: Insert, Delete and the arrows work at once.
    FocusInWindow(FTreeView);
}

void TQuillmarkF::Undo1Click() {
    if (FTree.Empty()) return;
    ShowAfterHistory(FSite.Journal().Undo());
}

void TQuillmarkF::Redo1Click() {
    if (FTree.Empty()) return;
    ShowAfterHistory(FSite.Journal().Redo());
}

void TQuillmarkF::ShowAfterHistory(TmekXMLNode2* subject) {
    FSite.Reread();
    // The step may have changed the encoding the declaration names.
    FText.SetEncoding(FSite.Doc().Declaration().GetAttribute("encoding"));
    TSiteTree::Node* edited = FEditor->isVisible() ? FEditor->Edited() : nullptr;
    TSiteTree::Node* selected = SelectedNode();
    for (const TSiteTree::Node* folder : FModel->Refresh()) {
        FTreeView->expand(FModel->IndexOf(folder));
    }
    // The node the step was about, or the nearest node above it in the
    // tree; without one, the node selected before, or the root.
    TSiteTree::Node* show = subject;
    while (show && !FTree.Contains(show)) show = show->Parent();
    if (!show && FTree.Contains(selected)) show = selected;
    if (!show) show = FTree.Root();
    FShownNode = nullptr;  // the page may be another one now: it loads afresh
    SelectNode(show);
    PreviewNode(show);
    // The page editor goes on where the user was, when its element is still
    // in the document and shown; it never keeps an element that is gone.
    if (edited && edited == show) {
        FEditor->Reload();
    } else {
        FEditor->Close();
    }
}

void TQuillmarkF::ShowBlankPage() {
    FShownNode = nullptr;
    if (FTree.Empty()) {
        // No site open: the start page, with the recent files and the demo.
        FViewer->ShowHtml(StartPageHtml(FMru ? FMru->Files() : QStringList(),
                                        QFileInfo(DemoSiteFile(FAppDir)).isFile()),
                          "UTF-8");
        // Tab goes through its links, Enter follows one.
        FViewer->setFocus();
    } else {
        FViewer->ShowHtml(kBlankPage, "ISO-8859-1");
    }
}

bool TQuillmarkF::SaveQuestion() {
    if (FTree.Empty() || !FSite.Modified()) return true;
    switch (FPrompts->AskSave(this, kSaveQuestion)) {
        case TSaveAnswer::Yes:
            Save1Click();  // a site never saved goes to Save As
            return !FSite.Modified();
        case TSaveAnswer::No:
            return true;
        case TSaveAnswer::Cancel:
            break;
    }
    return false;
}

void TQuillmarkF::closeEvent(QCloseEvent* event) {
    // Closing the window asks the save question, as Close does; Cancel or a
    // failed save keeps the window open, and so does a generation under way,
    // whose threads read the document.
    if (FRuns->Refuses("Closing the window")) {
        event->ignore();
        return;
    }
    bool close = false;
    Guarded([&] { close = SaveQuestion(); });
    if (close) {
        event->accept();
    } else {
        event->ignore();
    }
}

void TQuillmarkF::New1Click() {
    if (!SaveQuestion()) return;
    // The dialog is the window's: nothing else of it takes input meanwhile.
    // The open site stays until OK makes the new one.
    QStringList templateFolders{FAppDir + "templates"};
    if (!FUserTemplateFolder.isEmpty()) templateFolders.append(FUserTemplateFolder);
    auto* dialog =
        new TNewSiteF(*FPrompts, templateFolders, FNewSiteFolder, FThumbnailFolder, this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->Create = [this](const TNewSiteChoice& choice) { CreateSite(choice); };
    dialog->open();
}

void TQuillmarkF::NewUntitled(const QString& templateFile) {
    const std::string pageTemplate =
        templateFile.isEmpty() ? FDefaultTemplate : FileToString(LocalPath(templateFile));
    CloseSite();
    FSite.New(pageTemplate);
    TakeEncoding();
    FModel->Build();
    ShowStartPage();
    FRecovery->Follow({});
}

void TQuillmarkF::CreateSite(const TNewSiteChoice& choice) {
    // The disk may have changed since the dialog looked.
    const QString problem = NewSiteProblem(choice);
    if (!problem.isEmpty()) throw EmekError(problem.toStdString());
    TFolder::OpenMade(LocalPath(choice.SiteFolder()));
    // The site is made and saved apart, so that a failure leaves the open
    // site as it was; then it is opened as any site file is.
    TSiteDocument site;
    site.New(FileToString(LocalPath(choice.TemplateFile)));
    site.RootFolder()->SetAttribute(site::kIdAttr, choice.Name.toStdString());
    site.SaveAs(LocalPath(choice.SiteFile()));
    CloseSite();
    LoadSite(choice.SiteFile());
}

void TQuillmarkF::OpenDemo() {
    if (!SaveQuestion()) return;
    const QString demo = WritableDemoSite(DemoSiteFile(FAppDir), FUserDataFolder);
    CloseSite();
    LoadSite(demo);
}

void TQuillmarkF::Open1Click() {
    if (!SaveQuestion()) return;
    CloseSite();
    const QString file =
        FPrompts->OpenFile(this, "Open Quillmark document", StartFolder(FLastFolder), kSiteFilter);
    if (!file.isEmpty()) LoadSite(file);
}

void TQuillmarkF::mekMruMenu1SelectFile(const QString& fileName) {
    if (!SaveQuestion()) return;
    CloseSite();
    LoadSite(fileName);
}

void TQuillmarkF::Save1Click() {
    if (FSite.DocumentFile().empty()) {
        SaveAs1Click();
    } else if (FFileWatch->BeforeSave()) {
        SaveOver();
    }
}

void TQuillmarkF::SaveOver() {
    FSite.Save();
    FRecovery->Discard(true);
}

void TQuillmarkF::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    if (event->type() != QEvent::ActivationChange) return;
    if (!isActiveWindow()) {
        FWasInactive = true;
    } else if (FWasInactive && !FTree.Empty()) {
        // After the event: the question is a dialog of its own. Reload would
        // replace the document a generation reads: the check waits for it.
        QTimer::singleShot(0, this, [this] {
            FRuns->WhenIdle("site file check",
                            [this] { Guarded([&] { FFileWatch->Activated(); }); });
        });
    }
}

void TQuillmarkF::SaveAs1Click() {
    if (FTree.Empty()) throw EmekError("The document is empty.");
    // A saved site starts at its own file, one never saved in the last
    // folder used (never in the program's folder, which an installed
    // program may not write).
    const QString proposed =
        !DocumentFile().isEmpty()
            ? DocumentFile()
            : StartFolder(FLastFolder) + FText.Decode(TSiteTree::Text(FTree.Root())) + ".xml";
    const QString chosen =
        FPrompts->SaveFile(this, "Save Quillmark document", proposed, kSiteFilter);
    if (chosen.isEmpty()) return;
    const QString file = WithXmlExtension(chosen);
    FSite.SaveAs(LocalPath(file));
    FRecovery->Discard(true);
    FRecovery->Follow(file);
    RememberFile(file);
    UpdateCaption();
}

void TQuillmarkF::Close1Click() {
    if (!SaveQuestion()) return;
    CloseSite();
}

void TQuillmarkF::About1Click() {
    FPrompts->Message(this, "Quillmark " QUILLMARK_VERSION
                            " by the Quillmark developers\n"
                            "URL: https://quillmark.example\n"
                            "Email: team@quillmark.example\n"
                            "Build: 20030418");
}

void TQuillmarkF::Contents1Click() {
    if (!FHelp) {
        FHelp = new THelpF(this);
        FGeometry->Watch(FHelp);
    }
    const QString manual = FAppDir + "help/quillmark.html";
    if (!FHelp->ShowTopic(manual, "Quillmark"))
        throw EmekError("Cannot open file " + LocalPath(manual));
}

THelpF* TQuillmarkF::Help() const {
    return FHelp;
}

void TQuillmarkF::ExpandAll1Click() {
    FTreeView->expandAll();
    FModel->SetAllExpanded(true);
}

void TQuillmarkF::CollapseAll1Click() {
    FTreeView->collapseAll();
    FModel->SetAllExpanded(false);
}

std::string TQuillmarkF::GenerateWithProgress(TGenerationReport& report) {
    // A progress bar in the status bar once the run takes a while; the
    // window repaints meanwhile but takes no input, and nothing changes the
    // document the run reads.
    TRunGuard::TRun run(*FRuns);
    QProgressBar* progress = nullptr;
    auto showProgress = [&](int done, int total) {
        if (!run.PauseDue()) return;
        if (!progress) {
            progress = new QProgressBar;
            progress->setObjectName("GenerateProgress");
            progress->setMaximumWidth(240);
            statusBar()->addPermanentWidget(progress);
        }
        progress->setRange(0, total);
        progress->setValue(done);
        run.Pause();
    };
    struct RemoveBar {
        QProgressBar*& bar;
        ~RemoveBar() { delete bar; }
    } removeBar{progress};

    TSiteGenerator generator(FSite, FTree, FRenderer);
    const std::string output = LocalPath(OutputFolderOfSite());
    report = generator.Generate(output, showProgress);
    // Every page is written even without a home page: that is said after
    // the summary, not in an error box, which would read as a failed run.
    std::string summary = GenerationSummary(report, output, run.Elapsed() / 1000.0);
    if (report.HomePageProblem == kNoHomePage) {
        summary += "  No home page is set: Site > Homepage marks one.";
    } else if (!report.HomePageProblem.empty()) {
        summary += "  " + report.HomePageProblem;
    }
    // Dates that cannot be read leave their pages out of the lists and
    // feeds: the first is said, with how many more there are.
    if (!report.DateProblems.empty()) {
        summary += "  " + report.DateProblems.front();
        if (report.DateProblems.size() > 1) {
            summary += " (" + std::to_string(report.DateProblems.size() - 1) + " more such " +
                       (report.DateProblems.size() == 2 ? "date" : "dates") +
                       ": --check lists them)";
        }
    }
    statusBar()->showMessage(QString::fromStdString(summary));
    if (!report.ListProblem.empty()) {
        FPrompts->Message(this, QString::fromStdString(report.ListProblem));
    }
    return summary;
}

void TQuillmarkF::Generate1Click() {
    TGenerationReport report;
    GenerateWithProgress(report);
    if (!report.HomePageFile.empty()) {
        FPrompts->OpenWithDefaultProgram(this, FromLocalPath(report.HomePageFile));
    }
}

void TQuillmarkF::Publish1Click() {
    if (FTree.Empty()) throw EmekError("There are not pages to generate.");
    auto* dialog = new TPublishF(*FPrompts, PublishTargets(FSite), this);
    dialog->setObjectName("PublishDialog");
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->Keyring = FKeyring;
    dialog->SetTargets = [this](const std::vector<TPublishTarget>& targets) {
        if (FRuns->Refuses("Changing the publish targets")) return;
        Guarded([&] {
            const TUndoScope scope(&FSite.Journal(), "Publish Targets");
            SetPublishTargets(FSite, targets);
        });
    };
    dialog->Prepare = [this](const TPublishTarget& target) {
        // The request is read from the document after the generation too.
        // Then nothing reads it: the upload takes what is in the output folder.
        const TRunGuard::TRun run(*FRuns);
        // A folder on a server tells this site's files from others' by the
        // site's id, given to it (and kept in its file) on its first publish,
        // before the generation reads the document.
        const std::string siteId = PublishNeedsSiteId(target) ? EnsureSiteId(FSite) : "";
        TGenerationReport report;
        GenerateWithProgress(report);
        const TSiteGenerator generator(FSite, FTree, FRenderer);
        TPublishRequest request;
        request.Target = target;
        request.OutputDir = LocalPath(OutputFolderOfSite());
        request.Identity = generator.Identity();
        request.SiteId = siteId;
        request.SiteName = request.Identity.Root;
        request.CacheDir = LocalPath(!FPublishFolder.isEmpty() ? FPublishFolder
                                                                : FUserDataFolder + "/publish");
        return request;
    };
    dialog->Run = RunPublish;
    dialog->Finished = [this](const QString& text) { statusBar()->showMessage(text); };
    dialog->open();
}

QString TQuillmarkF::OutputFolderOfSite() const {
    return FromLocalPath(OutputFolder(FSite, LocalPath(FDefaultOutputFolder)));
}

void TQuillmarkF::ChooseConfigFolder(const char* caption, std::string_view attribute,
                                     const QString& proposed) {
    if (FTree.Empty()) throw EmekError("There are not pages to generate.");
    const QString chosen = FPrompts->ChooseFolder(this, caption, proposed);
    if (chosen.isEmpty()) return;
    // A folder that does not exist yet is made now, with the folders above
    // it; when it cannot be, the error names it and nothing is stored.
    TFolder::OpenMade(LocalPath(chosen));
    // Kept relative to the site file when it lies below its folder, so that
    // the two can move together.
    const QString file = DocumentFile();
    QString stored = QDir::cleanPath(chosen);
    if (!file.isEmpty()) {
        const QString relative = QDir(QFileInfo(file).absolutePath()).relativeFilePath(stored);
        if (!relative.startsWith("..") && !QDir::isAbsolutePath(relative)) stored = relative;
    }
    FSite.Journal().NameStep(caption);
    FSite.Doc().EnsureChild(site::kConfig)->SetAttribute(attribute, FText.Store(stored));
}

void TQuillmarkF::OutputFolder1Click() {
    const QString file = DocumentFile();
    ChooseConfigFolder("Output Folder", site::kOutputAttr,
                       file.isEmpty() ? OutputFolderOfSite()
                                      : QFileInfo(file).absolutePath() + "/" +
                                            QFileInfo(file).completeBaseName() + "-html");
}

void TQuillmarkF::Convert1Click() {
    if (FTree.Empty() || FText.Utf8()) return;
    if (!FPrompts->Confirm(this,
                           "Convert this site to UTF-8?\n\nEvery text is stored in UTF-8 from "
                           "then on, and characters written as codes (such as &#10003; or "
                           "&ndash;) become the characters themselves; codes HTML needs (such "
                           "as &lt;) stay. The page template's charset becomes UTF-8. Pages keep "
                           "their file names and show the same text. Edit > Undo takes it back.")) {
        return;
    }
    // The old encoding as the window reads it, which knows encodings the
    // core does not.
    ConvertToUtf8(FSite, [this](std::string_view bytes) { return FText.Decode(bytes).toStdString(); });
    // Every box and the tree show the texts anew, in the new encoding.
    ShowAfterHistory(SelectedNode());
}

void TQuillmarkF::SiteFilesFolder1Click() {
    const QString file = DocumentFile();
    const QString named = FromLocalPath(SiteFilesFolder(FSite));
    ChooseConfigFolder("Site Files Folder", site::kAssetsAttr,
                       !named.isEmpty() ? named
                       : file.isEmpty() ? StartFolder(FLastFolder)
                                        : QFileInfo(file).absolutePath() + "/assets");
    PreviewNode(SelectedNode());
}

void TQuillmarkF::WebRoot1Click() {
    if (FTree.Empty()) throw EmekError("There are not pages to generate.");
    SetWebRoot(FSite, !IsWebRoot(FSite));
    // [siteroot] and the page's place below the output folder change.
    FShownNode = nullptr;
    PreviewNode(SelectedNode());
}

void TQuillmarkF::OpenOutputFolder1Click() {
    if (FTree.Empty()) throw EmekError("There are not pages to generate.");
    const QString folder = OutputFolderOfSite();
    if (!QFileInfo(folder).isDir()) {
        throw EmekError(
            LocalPath("The output folder " + folder + " does not exist yet: Generate makes it."));
    }
    FPrompts->OpenWithDefaultProgram(this, folder);
}

// ---------------------------------------------------------------- the tree

TSiteTree::Node* TQuillmarkF::SelectedNode() const {
    return FModel->Node(FTreeView->currentIndex());
}

void TQuillmarkF::SelectNode(const TSiteTree::Node* node) {
    const QModelIndex index = FModel->IndexOf(node);
    if (!index.isValid()) return;
    FTreeView->scrollTo(index);  // opens the folders above it
    FTreeView->setCurrentIndex(index);
}

void TQuillmarkF::PreviewNode(TSiteTree::Node* node) {
    if (!node) return;
    const std::string_view encoding = FSite.Doc().Declaration().GetAttribute("encoding");
    const bool webRoot = IsWebRoot(FSite);
    // A page of a list stays shown while the node it was reached from
    // stays selected; it renders anew like the node would.
    TPreviewPlace place;
    if (!FShownList.IsList() || node != FListAnchor ||
        !RenderListTarget(FRenderer, FTree, FShownList, encoding, webRoot, place)) {
        FShownList = {};
        if (TSiteTree::IsFolder(node)) {
            FRenderer.RenderFolder(node);
        } else {
            FRenderer.RenderPage(node);
        }
        place = NodePreviewPlace(FRenderer, FTree, node, encoding, webRoot);
    }
    FShownLinksFrom = place.LinksFrom;
    // What is shown already is updated in place; anything else loads
    // afresh, at the place its generated file has, beside the site's files.
    FViewer->SetFilesFolder(FromLocalPath(SiteFilesFolder(FSite)));
    if (node == FShownNode && place.OutputPath == FShownPath) {
        FViewer->UpdateHtml(FRenderer.Text(), FText.Encoding());
    } else {
        FShownNode = node;
        FShownPath = place.OutputPath;
        FViewer->ShowHtml(FRenderer.Text(), FText.Encoding(), FromLocalPath(place.OutputPath));
    }
}

void TQuillmarkF::viewerHotSpotCovered(const QString& href) {
    const TStartLink start = FTree.Empty() ? StartPageLink(href) : TStartLink{};
    if (start.Kind == TStartLink::Recent && start.Index < FMru->Files().size()) {
        statusBar()->showMessage(FMru->Files()[start.Index]);
    } else if (href.isEmpty() || start.Kind != TStartLink::None) {
        statusBar()->clearMessage();
    } else {
        statusBar()->showMessage(href);
    }
}

void TQuillmarkF::viewerHotSpotClick(const QString& href) {
    // The view never follows a link itself; a link leads to the first page
    // whose id is its last step. Without a site, the start page's links
    // are the commands they name.
    if (FTree.Empty()) {
        const TStartLink start = StartPageLink(href);
        switch (start.Kind) {
            case TStartLink::New:
                New1Click();
                break;
            case TStartLink::Open:
                Open1Click();
                break;
            case TStartLink::Demo:
                OpenDemo();
                break;
            case TStartLink::Recent:
                if (start.Index < FMru->Files().size()) {
                    mekMruMenu1SelectFile(FMru->Files()[start.Index]);
                }
                break;
            case TStartLink::None:
                break;
        }
        return;
    }
    // A link leads where the generated page's link leads: a page, or a page
    // of a list, which shows for the node it belongs to (a folder's index
    // page or the folder; a tag's, for the node selected now).
    const TPreviewTarget target =
        PreviewLinkTarget(FTree, FRenderer.Posts(), FShownLinksFrom, Encode(href),
                          FRenderer.PostFields().TagsFolderPath(), TSiteEncoding(FText.Encoding()));
    if (!target.IsList()) {
        if (target.Page && target.Page == SelectedNode() && FShownList.IsList()) {
            // From a list's page back to the node it shows for.
            FShownList = {};
            PreviewNode(SelectedNode());
        } else if (target.Page) {
            SelectNode(target.Page);
        }
        return;
    }
    const TSiteTree::Node* anchor = SelectedNode();
    if (target.ListFolder) {
        anchor = FRenderer.Posts().IndexPageOf(target.ListFolder);
        if (!anchor) anchor = target.ListFolder;
    }
    if (!anchor) return;
    FShownList = target;
    FListAnchor = anchor;
    if (anchor == SelectedNode()) {
        PreviewNode(SelectedNode());
    } else {
        SelectNode(anchor);  // its selection shows the list's page
    }
}

void TQuillmarkF::viewerObjectClick(const QString& onclick, const QStringList& values) {
    if (onclick.isEmpty()) return;
    viewerFormSubmit(FText.Decode(ButtonTargetId(Encode(onclick))), values);
}

void TQuillmarkF::viewerFormSubmit(const QString& action, const QStringList& values) {
    FRenderer.SubmittedValues.clear();
    for (const QString& value : values) FRenderer.SubmittedValues.push_back(Encode(value));
    // The values wait when no page matches, or when the page is already
    // selected (its selection does not change).
    if (TSiteTree::Node* page = FTree.FindFirstPage(Encode(action))) SelectNode(page);
}

void TQuillmarkF::viewerMouseMove() {
    FTitleHint.MouseMove(FViewer);
}

void TQuillmarkF::Timer1Timer() {
    FTitleHint.Tick();
}

void TQuillmarkF::StopTitleHint() {
    FTitleHint.Stop();
}

void TQuillmarkF::ShowHint(const QString& title) {
    FHintWindow->ShowAt(title, QCursor::pos() + QPoint(0, 18));
}

void TQuillmarkF::HideHint() {
    FHintWindow->hide();
}

void TQuillmarkF::SetTimerEnabled(bool enabled) {
    if (enabled) {
        FTimer1->start();
    } else {
        FTimer1->stop();
    }
}

void TQuillmarkF::treeChange() {
    // The node edited may stay current as the tree is shown anew (undo).
    if (SelectedNode() != FEditor->Edited()) FEditor->Close();
    PreviewNode(SelectedNode());
}

void TQuillmarkF::treeClick() {
    FEditor->Close();
    PreviewNode(SelectedNode());
}

void TQuillmarkF::treeDblClick() {
    TSiteTree::Node* node = SelectedNode();
    if (!node) return;
    FEditor->Edit(node);
    PreviewNode(node);
}

void TQuillmarkF::DocumentStyle1Click() {
    TmekXMLNode2* templ = FSite.TemplateElement();
    FPageSource->SetText(FText.Decode(FSite.PageTemplate()));
    FPageSource->edCustomFields->setText(
        FText.Decode(templ->GetAttribute(site::kCustomFieldsAttr)));
    FPageSource->ckmenuVertical->setChecked(templ->GetAttribute(site::kMenuStyleAttr) ==
                                            site::kVertical);
    TmekXMLNode2* config = FSite.Doc().EnsureChild(site::kConfig);
    FPageSource->ckmenuTitles->setChecked(config->GetAttribute(site::kMenuLabelsAttr) ==
                                          site::kTitleLabels);
    FPageSource->edSiteUrl->setText(FText.Decode(config->GetAttribute(site::kUrlAttr)));
    ShowPostSettings(*FPageSource, *config, FText);
    // Each custom field's value is kept in an element of its name: a name
    // that cannot be an element name is refused here, before it is used.
    FPageSource->CanAccept = [this] {
        // The address goes into the sitemap and robots.txt as it is: it must
        // be one.
        const std::string problem =
            SiteAddressProblem(FPageSource->edSiteUrl->text().trimmed().toUtf8().toStdString());
        if (!problem.empty()) {
            FPrompts->Error(FPageSource, QString::fromUtf8(problem.c_str()));
            return false;
        }
        if (const QString posts = PostSettingsProblem(*FPageSource); !posts.isEmpty()) {
            FPrompts->Error(FPageSource, posts);
            return false;
        }
        for (const std::string& name :
             CustomFieldNames(Encode(FPageSource->edCustomFields->text()))) {
            if (!IsWritableXMLName(name)) {
                FPrompts->Error(FPageSource,
                                "The custom field name \"" + FText.Decode(name) +
                                    "\" cannot be used: a name holds no blanks, control "
                                    "characters, / = ' \" < or >.");
                return false;
            }
        }
        return true;
    };
    if (FPageSource->exec() != QDialog::Accepted) return;

    const QStringList lines = FPageSource->Lines();
    std::string text;
    for (const QString& line : lines) text += FText.Store(line) + "\r\n";
    FSite.SetPageTemplate(text.empty() ? FDefaultTemplate : text);
    templ->SetAttribute(site::kCustomFieldsAttr, FText.Store(FPageSource->edCustomFields->text()));
    FSite.SetMenuStyle(FPageSource->ckmenuVertical->isChecked() ? site::kVertical
                                                                : site::kHorizontal);
    // Without them nothing of the site changes: the attributes go.
    if (FPageSource->ckmenuTitles->isChecked()) {
        config->SetAttribute(site::kMenuLabelsAttr, site::kTitleLabels);
    } else {
        config->RemoveAttribute(site::kMenuLabelsAttr);
    }
    SetOrRemoveAttribute(config, site::kUrlAttr,
                         FText.Store(FPageSource->edSiteUrl->text().trimmed()));
    WritePostSettings(*FPageSource, *config, FText);
    PreviewNode(SelectedNode());
}

void TQuillmarkF::ViewSource1Click() {
    // The text the preview holds; nothing is read back.
    FPageSource->SetText(FText.Decode(FViewer->Html()));
    FPageSource->CanAccept = nullptr;
    FPageSource->exec();
}

TDropMode TQuillmarkF::Mode() const {
    if (FOrganise->isChecked()) return TDropMode::Organise;
    if (FButton->isChecked()) return TDropMode::Button;
    if (FBullet->isChecked()) return TDropMode::Bullet;
    return TDropMode::Link;
}

void TQuillmarkF::SetMode(TDropMode mode) {
    switch (mode) {
        case TDropMode::Organise:
            FOrganise->setChecked(true);
            break;
        case TDropMode::Link:
            FLink->setChecked(true);
            break;
        case TDropMode::Button:
            FButton->setChecked(true);
            break;
        case TDropMode::Bullet:
            FBullet->setChecked(true);
            break;
    }
}

void TQuillmarkF::treeDragDrop(TSiteTree::Node* source, TSiteTree::Node* target) {
    const TUndoScope scope(&FSite.Journal(), "Drop");
    if (source) {
        const char* verbs[] = {"Move ", "Link ", "Button ", "Bullet "};
        FSite.Journal().NameStep(verbs[static_cast<int>(Mode())] + source->GetId(), source);
    }
    const TDropAction action = FModel->Drop(Mode(), source, target);
    switch (action.kind) {
        case TDropAction::Kind::Toggle:
            PreviewNode(source);
            break;
        case TDropAction::Kind::MoveInto:
            FTreeView->expand(FModel->IndexOf(action.newParent));
            [[fallthrough]];
        case TDropAction::Kind::MoveBefore:
            // The moved node's links are relative to its new place, and so
            // is its address: it loads afresh there.
            FShownNode = nullptr;
            PreviewNode(SelectedNode());
            break;
        default:
            break;
    }
}

void TQuillmarkF::treepopPopup() {
    UpdateCommands();
}

void TQuillmarkF::AddNode(const char* prompt,
                          TSiteTree::Node* (TSiteTreeModel::*add)(TSiteTree::Node*,
                                                                  std::string_view)) {
    TSiteTree::Node* parent = SelectedNode();
    if (!parent) return;
    // A name that is taken, or one generation could not write, is refused
    // at once, and the box stays with what was typed.
    const bool folder = add == &TSiteTreeModel::AddFolder;
    const auto name = FPrompts->CheckedInputBox(
        this, "Nodes", prompt, "",
        [&](const QString& typed) { return NodeNameProblem(typed, folder); });
    if (!name || name->isEmpty()) return;
    TSiteTree::Node* added = (FModel->*add)(parent, FText.Store(*name));
    if (added) {
        FSite.Journal().NameStep(
            std::string(TSiteTree::IsPage(added) ? "Add Page " : "Add Folder ") + added->GetId(),
            added);
        FFilter->KeepShown(added);
    }
    SelectNode(added);
}

QString TQuillmarkF::NodeNameProblem(const QString& typed, bool folder,
                                     const TSiteTree::Node* renamed) const {
    const std::string id = Encode(typed);
    if (id.empty() || (renamed && id == renamed->GetId())) return QString();
    if (FTree.FindNode(id)) return FText.Decode(NameTakenMessage(id));
    return FText.Decode(
        NewNameProblem(id, folder, FSite.Doc().Declaration().GetAttribute("encoding")));
}

void TQuillmarkF::AddPage1Click() {
    AddNode("Enter page name:", &TSiteTreeModel::AddPage);
}

void TQuillmarkF::AddFolder1Click() {
    AddNode("Enter folder name:", &TSiteTreeModel::AddFolder);
}

void TQuillmarkF::RenamePage1Click() {
    TSiteTree::Node* node = SelectedNode();
    if (!node) return;
    const QString old = FText.Decode(TSiteTree::Text(node));
    // Refused as Add refuses a name, and the box stays with what was typed.
    const auto name =
        FPrompts->CheckedInputBox(this, "Node", "Change nodename:", old, [&](const QString& typed) {
            return NodeNameProblem(typed, TSiteTree::IsFolder(node), node);
        });
    if (!name || name->isEmpty() || *name == old) return;
    FSite.Journal().NameStep("Rename " + node->GetId(), node);
    if (FModel->Rename(node, FText.Store(*name))) PreviewNode(node);
}

void TQuillmarkF::DeletePage1Click() {
    TSiteTree::Node* node = SelectedNode();
    if (!node) return;
    FEditor->Close();
    FSite.Journal().NameStep("Delete " + node->GetId(), node);
    if (TSiteTree::Node* parent = FModel->Delete(node)) {
        SelectNode(parent);
        PreviewNode(parent);
    }
}

void TQuillmarkF::Homepage1Click() {
    TSiteTree::Node* node = SelectedNode();
    if (!node) return;
    FSite.Journal().NameStep("Homepage " + node->GetId(), node);
    // The tree draws the home page in bold: the old one and the new one
    // are drawn again.
    const TSiteTree::Node* old = HomePage(FTree);
    SetHomePage(FTree, node);
    if (old) FModel->NodeChanged(old);
    FModel->NodeChanged(node);
}
