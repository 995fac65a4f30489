#include "PreviewView.h"

#include <QBuffer>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QCursor>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QMimeDatabase>
#include <QStringDecoder>
#include <QWebChannel>
#include <QWebEngineHistory>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInfo>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <QWebEngineUrlSchemeHandler>
#include <algorithm>
#include <optional>

#include "PreviewBridge.h"
#include "TextChange.h"

namespace {

const QByteArray kScheme = "quillpreview";

// Keeps every request outside the preview's own scheme from leaving: a page
// names files and addresses that the preview must not fetch.
class TPreviewInterceptor : public QWebEngineUrlRequestInterceptor {
public:
    explicit TPreviewInterceptor(TPreviewView* view)
        : QWebEngineUrlRequestInterceptor(view), FView(view) {}

    void interceptRequest(QWebEngineUrlRequestInfo& info) override {
        const QUrl url = info.requestUrl();
        if (url.scheme().toLatin1() == kScheme) return;
        info.block(true);
        // Reported on the view's thread, whichever thread intercepts.
        QMetaObject::invokeMethod(FView, [view = FView, url] { emit view->Refused(url); });
    }

private:
    TPreviewView* FView;
};

QString ReadResource(const QString& name) {
    QFile file(name);
    file.open(QIODevice::ReadOnly);
    return QString::fromUtf8(file.readAll());
}

// The encoding the engine reads a page in: browsers read Latin-1 and ASCII
// as windows-1252 (0x80 is the euro sign), and so must the text that goes
// into the page in place, or a character would change as the user types.
QByteArray EngineEncoding(const std::string& encoding) {
    static const char* const kWindows1252[] = {
        "ansi_x3.4-1968", "ascii",           "cp819",    "csisolatin1", "ibm819", "iso-8859-1",
        "iso-ir-100",     "iso8859-1",       "iso88591", "iso_8859-1",  "l1",     "latin1",
        "us-ascii",       "iso_8859-1:1987", "cp1252",   "x-cp1252"};
    const QByteArray name = QByteArray(encoding.c_str()).trimmed().toLower();
    for (const char* label : kWindows1252) {
        if (name == label) return "windows-1252";
    }
    return name;
}

QString Decode(const std::string& bytes, const std::string& encoding) {
    QStringDecoder decoder(EngineEncoding(encoding));
    if (!decoder.isValid())
        return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
    return decoder.decode(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
}

bool Special(QChar c) {
    return c == u'<' || c == u'>' || c == u'&' || c == u'\0';
}

}  // namespace

std::optional<TTextRun> ChangedTextRun(const QString& before, const QString& after,
                                       qsizetype prefix, qsizetype suffix) {
    qsizetype start = prefix;
    while (start > 0 && !Special(before[start - 1])) --start;
    qsizetype end = before.size() - suffix;
    while (end < before.size() && !Special(before[end])) ++end;
    if (start == 0 || before[start - 1] != u'>' || end >= before.size() || before[end] != u'<') {
        return std::nullopt;
    }
    TTextRun run{start, before.mid(start, end - start),
                 after.mid(start, after.size() - (before.size() - end) - start)};
    if (run.Before.isEmpty() || std::any_of(run.After.begin(), run.After.end(), Special)) {
        return std::nullopt;
    }
    // The run must be told apart by its text.
    const QString bounded = u'>' + run.Before + u'<';
    const qsizetype first = before.indexOf(bounded);
    if (before.indexOf(bounded, first + 1) >= 0) return std::nullopt;
    return run;
}

// The bridge script is a resource of a static library, which the linker
// would drop unless it is asked for by name (outside any namespace).
static void LoadPreviewResources() {
    static const bool loaded = [] {
        Q_INIT_RESOURCE(preview);
        return true;
    }();
    (void)loaded;
}

// Asks the view whether a navigation goes through.
class TPreviewPage : public QWebEnginePage {
public:
    TPreviewPage(QWebEngineProfile* profile, TPreviewView* view)
        : QWebEnginePage(profile, view), FView(view) {}

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType, bool isMainFrame) override {
        return FView->AcceptNavigation(url, isMainFrame);
    }

private:
    TPreviewView* FView;
};

// Answers the preview's requests from memory.
class TPreviewSchemeHandler : public QWebEngineUrlSchemeHandler {
public:
    explicit TPreviewSchemeHandler(TPreviewView* view)
        : QWebEngineUrlSchemeHandler(view), FView(view) {}

    void requestStarted(QWebEngineUrlRequestJob* job) override {
        const QString path = job->requestUrl().path();
        if (path == FView->FPagePath) {
            // The page's own load tells what it shows; the page naming its
            // own file (a frame, a picture) gets the text too, and changes
            // nothing.
            if (job->requestUrl() == FView->FLoadingUrl) {
                FView->FLoadingUrl.clear();
                FView->FLoadedSerial = FView->FSerial;
                FView->FBridgeText = Decode(FView->FHtml, FView->FEncoding);
            }
            auto* buffer = new QBuffer(job);
            buffer->setData(FView->FHtml.data(), static_cast<qsizetype>(FView->FHtml.size()));
            buffer->open(QIODevice::ReadOnly);
            job->reply(QByteArray("text/html;charset=") + FView->FEncoding.c_str(), buffer);
            return;
        }
        // What the page names relatively is found where generation copies
        // the site's files; nothing else, and nothing outside their folder.
        const QString file = SiteFile(path);
        if (file.isEmpty()) {
            job->fail(QWebEngineUrlRequestJob::UrlNotFound);
            return;
        }
        auto* content = new QFile(file, job);
        if (!content->open(QIODevice::ReadOnly)) {
            job->fail(QWebEngineUrlRequestJob::UrlNotFound);
            return;
        }
        job->reply(QMimeDatabase().mimeTypeForFile(file).name().toLatin1(), content);
    }

private:
    // The file of the site's files folder that path (below the output
    // folder's root) names, links resolved; empty when it is none or lies
    // outside the folder.
    QString SiteFile(const QString& path) const {
        if (FView->FFilesFolder.isEmpty()) return {};
        const QString folder = QFileInfo(FView->FFilesFolder).canonicalFilePath();
        if (folder.isEmpty()) return {};
        const QString clean = QDir::cleanPath("/" + path);
        const QFileInfo info(folder + clean);
        const QString file = info.canonicalFilePath();
        if (file.isEmpty() || !file.startsWith(folder + "/") || !QFileInfo(file).isFile()) {
            return {};
        }
        return file;
    }

    TPreviewView* FView;
};

void TPreviewView::PrepareApplication() {
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QWebEngineUrlScheme scheme(kScheme);
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Path);
    scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::LocalScheme);
    QWebEngineUrlScheme::registerScheme(scheme);
}

TPreviewView::TPreviewView(QWidget* parent)
    : QWebEngineView(parent),
      FProfile(new QWebEngineProfile(this)),  // off the record: nothing stored on disk
      FHandler(new TPreviewSchemeHandler(this)),
      FChannel(new QWebChannel(this)),
      FBridge(new TPreviewBridge(this)) {
    LoadPreviewResources();
    FProfile->installUrlSchemeHandler(kScheme, FHandler);
    FProfile->setUrlRequestInterceptor(new TPreviewInterceptor(this));
    auto* page = new TPreviewPage(FProfile, this);
    page->setBackgroundColor(Qt::white);
    QWebEngineSettings* settings = page->settings();
    settings->setAttribute(QWebEngineSettings::JavascriptEnabled, false);
    settings->setAttribute(QWebEngineSettings::FocusOnNavigationEnabled, false);
    settings->setFontFamily(QWebEngineSettings::StandardFont, "Times New Roman");
    settings->setFontFamily(QWebEngineSettings::SerifFont, "Times New Roman");
    settings->setFontFamily(QWebEngineSettings::FixedFont, "Courier New");

    // The bridge lives in the application's world, apart from the page.
    FChannel->registerObject("bridge", FBridge);
    page->setWebChannel(FChannel, QWebEngineScript::ApplicationWorld);
    QWebEngineScript script;
    script.setName("quillmark-bridge");
    script.setSourceCode(ReadResource(":/qtwebchannel/qwebchannel.js") +
                         ReadResource(":/preview/bridge.js"));
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    script.setWorldId(QWebEngineScript::ApplicationWorld);
    script.setRunsOnSubFrames(false);
    page->scripts().insert(script);
    setPage(page);

    connect(page, &QWebEnginePage::loadFinished, this, [this, page](bool ok) {
        page->history()->clear();
        if (ok) emit Shown(FLoadedSerial);
    });
    connect(FBridge, &TPreviewBridge::Ready, this, &TPreviewView::BridgeReady);
    connect(FBridge, &TPreviewBridge::ContentShown, this, &TPreviewView::ContentShown);
    connect(FBridge, &TPreviewBridge::NeedText, this, &TPreviewView::SendWholeText);
    connect(FBridge, &TPreviewBridge::HotSpotCovered, this, &TPreviewView::HotSpotCovered);
    connect(FBridge, &TPreviewBridge::LinkClicked, this, &TPreviewView::HotSpotClicked);
    connect(FBridge, &TPreviewBridge::ObjectClicked, this, &TPreviewView::ObjectClicked);
    connect(FBridge, &TPreviewBridge::FormSubmitted, this, &TPreviewView::FormSubmitted);
    connect(FBridge, &TPreviewBridge::TitleChanged, this, [this](const QString& title) {
        FTitle = title;
        emit TitleChanged(title);
    });
}

TPreviewView::~TPreviewView() {
    // The engine may still start a request while it is torn down (a load the
    // page asked for is answered when its profile goes), and the handler and
    // the interceptor read this view: they leave the profile, and the handler
    // goes, before any member of the view does. Then the page goes before its
    // profile, and the profile before the members.
    FProfile->removeUrlSchemeHandler(FHandler);
    delete FHandler;
    FProfile->setUrlRequestInterceptor(nullptr);
    delete page();
    delete FProfile;
}

void TPreviewView::ShowHtml(std::string html, const std::string& encoding, const QString& path) {
    FHtml = std::move(html);
    FEncoding = encoding;
    ++FSerial;
    FTitle.clear();
    // Each load has an address of its own (the number of the text), so that
    // a reload of the page is told from the program's own load.
    const QString below = path.isEmpty() ? QString("page.html") : path;
    FPagePath = below.startsWith('/') ? below : "/" + below;  // "/": the output folder
    FExpectedUrl = QUrl();
    FExpectedUrl.setScheme(QString::fromLatin1(kScheme));
    FExpectedUrl.setPath(FPagePath);
    FExpectedUrl.setQuery(QString::number(FSerial));
    page()->setUrl(FExpectedUrl);
}

bool TPreviewView::AcceptNavigation(const QUrl& url, bool isMainFrame) {
    // Only the load ShowHtml asked for, and only once: a refresh or reload
    // of the page, or any other address the page leads to, is refused, and
    // the page shown stays as it is, bridge and all.
    if (!isMainFrame || FExpectedUrl.isEmpty() || url != FExpectedUrl) {
        emit Refused(url);
        return false;
    }
    FLoadingUrl = FExpectedUrl;
    FExpectedUrl.clear();
    FBridgeReady = false;
    FBusy = false;
    FBridgeText = QString();
    FBridgeHasText = false;
    return true;
}

void TPreviewView::UpdateHtml(std::string html, const std::string& encoding) {
    if (encoding != FEncoding) {
        ShowHtml(std::move(html), encoding);
        return;
    }
    FHtml = std::move(html);
    ++FSerial;
    // While the page is still loading, the latest text goes in place once it
    // is ready; while an update is on its way, the next one waits for it.
    if (FBridgeReady && !FBusy) SendInPlace();
}

void TPreviewView::SendInPlace() {
    FBusy = true;
    FSentSerial = FSerial;
    QString text = Decode(FHtml, FEncoding);
    // Only what changed goes over: typing changes a few characters of a text
    // that may be long.
    const QString& before = FBridgeText;
    const auto [prefix, suffix] = ChangeBetween(before, text);
    if (const std::optional<TTextRun> run = ChangedTextRun(before, text, prefix, suffix)) {
        emit FBridge->changeText(FSerial, static_cast<int>(run->Start), run->Before, run->After);
    } else if (FBridgeHasText) {
        emit FBridge->changeContent(FSerial, static_cast<int>(prefix), static_cast<int>(suffix),
                                    text.mid(prefix, text.size() - prefix - suffix));
    } else {
        emit FBridge->replaceContent(FSerial, text);
        FBridgeHasText = true;
    }
    FBridgeText = std::move(text);
}

void TPreviewView::SendWholeText(int serial) {
    if (!FBusy || serial != FSentSerial) return;  // from a page since replaced
    emit FBridge->replaceContent(serial, FBridgeText);
    FBridgeHasText = true;
}

void TPreviewView::BridgeReady() {
    FBridgeReady = true;
    if (FSerial != FLoadedSerial) SendInPlace();
}

void TPreviewView::ContentShown(int serial) {
    if (!FBusy) return;  // from a page that has since been replaced
    FBusy = false;
    FLoadedSerial = serial;
    emit Shown(serial);
    if (FSerial != serial && FBridgeReady) SendInPlace();
}

bool TPreviewView::MouseInside() const {
    return rect().contains(mapFromGlobal(QCursor::pos()));
}

bool TPreviewView::event(QEvent* event) {
    // Title texts show in the program's own hint, not in the engine's
    // tooltip beside it.
    if (event->type() == QEvent::ToolTip) return true;
    return QWebEngineView::event(event);
}

void TPreviewView::contextMenuEvent(QContextMenuEvent* event) {
    QMenu menu(this);
    menu.setObjectName("viewerpop");
    menu.addAction("View Source", this, &TPreviewView::ViewSourceRequested);
    menu.exec(event->globalPos());
}
