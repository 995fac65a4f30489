#pragma once

#include <QStringList>
#include <QUrl>
#include <QWebEngineView>
#include <optional>
#include <string>

#include "TitleHint.h"

class QWebChannel;
class QWebEngineProfile;
class TPreviewBridge;
class TPreviewPage;
class TPreviewSchemeHandler;

// The typical keystroke changes the text between two tags and nothing else:
// that text starts at Start in the old text, was Before and is After.
struct TTextRun {
    qsizetype Start;
    QString Before, After;
};
// The run that a change of before into after (the first prefix and the last
// suffix characters alike) is, when it is one that the page can take by
// changing one text node: both texts free of markup and entities, Before not
// empty and standing once between '>' and '<' in before.
std::optional<TTextRun> ChangedTextRun(const QString& before, const QString& after,
                                       qsizetype prefix, qsizetype suffix);

// The preview. A rendered page is served from memory through a URL scheme of
// the program's own, so a page of any size shows. Page scripts are off; the
// program's bridge script runs in a world of its own and reports the link
// under the pointer, clicks on links and on form controls with an onclick,
// form submissions and the title under the pointer. The view never navigates
// by itself: only the program's own loads are let through, each once (a
// refresh or reload the page asks for is refused and changes nothing), and
// the page fetches nothing from outside the program's scheme (no files, no
// network).
//
// A new rendering of the page already shown is put in place (no reload, no
// flicker, the scroll position kept); when renderings come faster than the
// page takes them, the ones a newer one replaced are skipped, and the view
// always ends showing the latest.
class TPreviewView : public QWebEngineView, public TTitleHint::TViewer {
    Q_OBJECT

public:
    // What the preview needs before the QApplication exists: its URL scheme
    // and shared graphics contexts.
    static void PrepareApplication();

    explicit TPreviewView(QWidget* parent = nullptr);
    ~TPreviewView() override;

    // Loads html (bytes in the named encoding) as a new page, at the path
    // its generated file has below the output folder ("site/about/team.html",
    // or "about/team.html" when the output folder is the web root; "/": the
    // output folder itself; empty: a page of its own), so that what it names
    // relatively is found where generation puts it.
    void ShowHtml(std::string html, const std::string& encoding, const QString& path = {});
    // The site's files folder (empty: none): a request the page makes below
    // the output folder's root is answered from there, read only, and never
    // from outside it.
    void SetFilesFolder(const QString& folder) { FFilesFolder = folder; }
    // Shows a new rendering of the page already shown, in place.
    void UpdateHtml(std::string html, const std::string& encoding);

    // The text the preview holds now.
    const std::string& Html() const { return FHtml; }
    // The number of the latest text given (each Show or Update counts one).
    int Serial() const { return FSerial; }
    // The title text of the element under the pointer; empty when none.
    QString TitleUnderMouse() const override { return FTitle; }
    // True when the pointer is inside the view.
    bool MouseInside() const override;

signals:
    // The user asked for the page's source (the pop-up's "View Source").
    void ViewSourceRequested();
    // The raw href of the link under the pointer; empty when it left links.
    void HotSpotCovered(const QString& href);
    // A link was clicked; the view does not follow it.
    void HotSpotClicked(const QString& href);
    // A form control with an onclick attribute was clicked: that text and
    // the name=value pairs of its form.
    void ObjectClicked(const QString& onclick, const QStringList& values);
    // A form submitted itself: its action attribute and its name=value pairs.
    void FormSubmitted(const QString& action, const QStringList& values);
    // The pointer moved onto an element with another title (or none).
    void TitleChanged(const QString& title);
    // The view shows the text of that number.
    void Shown(int serial);
    // The view kept out a navigation or a request of the page.
    void Refused(const QUrl& url);

protected:
    bool event(QEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    friend class TPreviewPage;
    friend class TPreviewSchemeHandler;

    // Whether a navigation of the page goes through; one that does starts a
    // new page, whose bridge is not ready yet.
    bool AcceptNavigation(const QUrl& url, bool isMainFrame);
    void SendInPlace();
    void BridgeReady();
    void ContentShown(int serial);
    void SendWholeText(int serial);

    std::string FHtml;
    std::string FEncoding;
    int FSerial = 0;        // the latest text
    int FLoadedSerial = 0;  // the text the current page was loaded with
    QUrl FExpectedUrl;      // the load ShowHtml asked for, until it starts
    QUrl FLoadingUrl;       // that load once started, until its page is served
    QString FPagePath;      // the page's path in its address ("/site/a.html")
    QString FFilesFolder;
    bool FBridgeReady = false;
    bool FBusy = false;   // an update in place is on its way
    int FSentSerial = 0;  // the text last sent in place
    // The text the page shows, or will once the update on its way is in:
    // the base of the next change.
    QString FBridgeText;
    // Whether the bridge holds that text too (it can patch a change given
    // as a replaced middle); not after a load, until a whole text went over.
    bool FBridgeHasText = false;
    QString FTitle;
    QWebEngineProfile* FProfile;
    TPreviewSchemeHandler* FHandler;
    QWebChannel* FChannel;
    TPreviewBridge* FBridge;
};
