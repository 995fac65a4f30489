#pragma once

// The size and place of the program's windows (maximised or not) and the
// positions of their splitters, kept in the settings file from one run to the
// next, in the section "geometry" under each widget's object name.
//
// The settings file is the user's to edit, so what it holds is checked
// before it is used: a value that is no geometry, or one whose window would
// lie off every screen, leaves the widget as it was made.

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>

class QSettings;
class QSplitter;
class QTimer;
class QWidget;

class TWindowGeometry : public QObject {
    Q_OBJECT

public:
    explicit TWindowGeometry(QObject* parent = nullptr);

    // Takes the values the settings hold; the widgets watched from then on
    // are restored from them.
    void Read(const QSettings& settings);
    // Watches a window (its size, place and maximised state, as
    // saveGeometry keeps them) or a splitter (the sizes of its panes), known
    // by its object name, and restores it at once from what Read took when
    // that is sound. A widget without a name is left alone.
    void Watch(QWidget* widget);
    // Stores the values of the watched widgets that were shown in this run.
    // Those not shown keep what the settings hold (a dialog not opened
    // this time, or another window's).
    void WriteTo(QSettings& settings);

    // Restore a widget from a value the settings hold, once it has passed
    // the checks; a value that does not pass changes nothing and gives
    // false. A window's value: saveGeometry's bytes, whose window lies at
    // least in part on one of the screens there are now (Qt brings it
    // wholly onto that screen).
    static bool RestoreWindow(QWidget* window, const QVariant& value);
    // A splitter's value, "260 840": one size for each pane, none negative
    // or beyond what a widget may be, not all of them none.
    static bool RestoreSplitter(QSplitter* splitter, const QVariant& value);
    static QString SplitterValue(const QSplitter* splitter);

    // How long after the last move, resize or splitter drag Moved comes.
    static constexpr int kGatherMilliseconds = 500;

signals:
    // A watched widget was moved, resized, maximised or its splitter
    // dragged, and has stayed so for a moment: its value differs from what
    // the settings were last read or written with.
    void Moved();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct TWatched {
        QPointer<QWidget> widget;
        QSplitter* splitter;  // the widget as a splitter, else none
        bool shown;           // shown in this run: its value is its own
    };
    QVariant Value(const TWatched& watched) const;
    // Something moved: Moved comes once it has stayed so for a moment.
    void Gather();
    void GatherDone();

    QList<TWatched> FWatched;
    // The values as the settings were last read or written with, by name.
    QHash<QString, QVariant> FStored;
    QTimer* FTimer;
};
