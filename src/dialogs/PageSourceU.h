#pragma once

#include <QDialog>
#include <QStringList>
#include <functional>

class QCheckBox;
class QLabel;
class QsciScintilla;
class TSourceBookmarks;
class TmekEdit;
class TmekSlimButton;

// The page template editor ("Page source"): an HTML source editor with the
// site's custom field names, its public address, how lists of posts show
// their dates and how long they are, and the menu style below it. It serves Edit > Page
// Template and the preview's View Source; it never touches the document
// itself.
class TPageSourceF : public QDialog {
    Q_OBJECT

public:
    explicit TPageSourceF(QWidget* parent = nullptr);

    // Puts a text into the editor (line ends CR LF, CR or LF).
    void SetText(const QString& text);
    // The editor's lines, without their line ends.
    QStringList Lines() const;

    // Asked before OK closes the dialog; returning false keeps it open.
    std::function<bool()> CanAccept;

    QsciScintilla* editor;
    // Bookmarks 0 to 9 in the editor (Ctrl+Shift+digit sets, Ctrl+digit
    // goes); a new text (SetText) has none, as the editor drops its markers
    // with its text.
    TSourceBookmarks* bookmarks;
    TmekEdit* edCustomFields;
    QCheckBox* ckmenuVertical;
    // Menus, bullets and buttons show the target pages' titles.
    QCheckBox* ckmenuTitles;
    // The site's public address (for its sitemap).
    TmekEdit* edSiteUrl;
    // Lists of posts: the pattern their dates are shown in (FormatPostDate),
    // with today's date shown in it beside the box, the site's language and
    // the number of items a page of a list shows.
    TmekEdit* edDateFormat;
    QLabel* lblDateSample;
    TmekEdit* edLang;
    TmekEdit* edPageSize;
    TmekSlimButton* cmdOK;
    TmekSlimButton* cmdCancel;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Line numbers from 0, padded with zeros.
    void NumberLines();
    void ShowDateSample();
};
