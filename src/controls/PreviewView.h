#pragma once

#include <QWebEngineView>
#include <string>

class QWebEngineProfile;
class TPreviewSchemeHandler;

// The preview: shows a rendered page from memory, whatever its size, through
// a URL scheme of the program's own. Page scripts are off, and the view
// never navigates by itself: only the program's own loads are let through.
class TPreviewView : public QWebEngineView {
    Q_OBJECT

public:
    // What the preview needs before the QApplication exists: its URL scheme
    // and shared graphics contexts.
    static void PrepareApplication();

    explicit TPreviewView(QWidget* parent = nullptr);
    ~TPreviewView() override;

    // Shows html, whose bytes are in the named encoding.
    void ShowHtml(std::string html, const std::string& encoding);
    // The text the preview holds now.
    const std::string& Html() const { return FHtml; }

signals:
    // The user asked for the page's source (the pop-up's "View Source").
    void ViewSourceRequested();

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    friend class TPreviewSchemeHandler;

    std::string FHtml;
    std::string FEncoding;
    unsigned FLoads = 0;
    QWebEngineProfile* FProfile;
    TPreviewSchemeHandler* FHandler;
};
