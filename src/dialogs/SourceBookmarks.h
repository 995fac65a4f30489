#pragma once

#include <QObject>
#include <array>

class QKeyEvent;
class QsciScintilla;

// Bookmarks 0 to 9 in a source editor. Ctrl+Shift+digit sets bookmark digit
// on the cursor's line (one set elsewhere moves here; set again on its own
// line, it goes); Ctrl+digit takes the cursor to its line. Each shows as its
// digit in a margin of its own. They are markers of the editor, so they
// follow their lines while the text is edited.
class TSourceBookmarks : public QObject {
    Q_OBJECT

public:
    // Makes margin of editor the bookmarks' margin and takes the bookmark
    // keys typed into editor.
    TSourceBookmarks(QsciScintilla* editor, int margin);

    // The line bookmark n is on; -1 when it is not set.
    int Line(int n) const;
    // Sets bookmark n on line, or clears it when it is on that line already.
    void Toggle(int n, int line);
    // Puts the cursor at the start of bookmark n's line and scrolls it into
    // view; false when the bookmark is not set.
    bool GoTo(int n);

    // The digit of the key typed, or -1: from the key itself; else, since
    // Shift turns the digits into other signs on many layouts ('!' for 1 on
    // the US one), from the key's place on the keyboard as the system
    // reports it; else, for an event that carries no such report, from the
    // signs Shift gives on the US layout.
    static int Digit(const QKeyEvent* event);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QsciScintilla* FEditor;
    // The editor's marker number of each bookmark.
    std::array<int, 10> FMarkers{};
};
