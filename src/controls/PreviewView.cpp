#include "PreviewView.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QWebEngineHistory>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <QWebEngineUrlSchemeHandler>

namespace {

const QByteArray kScheme = "quillpreview";

// Lets through only the loads of the preview's own pages.
class TPreviewPage : public QWebEnginePage {
public:
    using QWebEnginePage::QWebEnginePage;

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType, bool isMainFrame) override {
        return isMainFrame && url.scheme().toLatin1() == kScheme;
    }
};

}  // namespace

// Answers the preview's requests from memory.
class TPreviewSchemeHandler : public QWebEngineUrlSchemeHandler {
public:
    explicit TPreviewSchemeHandler(TPreviewView* view) : QWebEngineUrlSchemeHandler(view), FView(view) {}

    void requestStarted(QWebEngineUrlRequestJob* job) override {
        if (!job->requestUrl().path().startsWith("/page/")) {
            job->fail(QWebEngineUrlRequestJob::UrlNotFound);
            return;
        }
        auto* buffer = new QBuffer(job);
        buffer->setData(FView->FHtml.data(), static_cast<qsizetype>(FView->FHtml.size()));
        buffer->open(QIODevice::ReadOnly);
        job->reply(QByteArray("text/html;charset=") + FView->FEncoding.c_str(), buffer);
    }

private:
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
      FHandler(new TPreviewSchemeHandler(this)) {
    FProfile->installUrlSchemeHandler(kScheme, FHandler);
    auto* page = new TPreviewPage(FProfile, this);
    page->setBackgroundColor(Qt::white);
    QWebEngineSettings* settings = page->settings();
    settings->setAttribute(QWebEngineSettings::JavascriptEnabled, false);
    settings->setAttribute(QWebEngineSettings::FocusOnNavigationEnabled, false);
    settings->setFontFamily(QWebEngineSettings::StandardFont, "Times New Roman");
    settings->setFontFamily(QWebEngineSettings::SerifFont, "Times New Roman");
    settings->setFontFamily(QWebEngineSettings::FixedFont, "Courier New");
    setPage(page);
    connect(page, &QWebEnginePage::loadFinished, this, [page] { page->history()->clear(); });
}

TPreviewView::~TPreviewView() {
    // The page must go before its profile.
    delete page();
}

void TPreviewView::ShowHtml(std::string html, const std::string& encoding) {
    FHtml = std::move(html);
    FEncoding = encoding;
    page()->setUrl(QUrl(QString::fromLatin1(kScheme) + ":/page/" + QString::number(++FLoads)));
}

void TPreviewView::contextMenuEvent(QContextMenuEvent* event) {
    QMenu menu(this);
    menu.setObjectName("viewerpop");
    menu.addAction("View Source", this, &TPreviewView::ViewSourceRequested);
    menu.exec(event->globalPos());
}
