#pragma once

#include <QDate>
#include <QString>
#include <QWidget>

class QCalendarWidget;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

// The date of a post as ISO text (DayText): the day, and when the text gives
// one, the time of day after it as typed ("T09:30"); otherwise the day
// alone ("2026-03-02"). A time of day the text gives survives a new day.
QString DayText(const QString& typed, QDate day);
// The day the text names, when it is a post's date (ParsePostDate).
QDate DayOf(const QString& text);

// The page editor's date box: a one-line box of ISO text, a button that
// opens a calendar below it to pick the day, and "Today". What is typed
// stays as typed; a text that is not a post's date (empty, or blanks only,
// is none, which is fine) gets a red frame and, on a line below the box,
// why it cannot be read (PostDateProblem), as you type; its tool tip says
// that and how to write a date. So the user sees that the post will show no
// date, is listed last and is left out of the feed, before --check says so.
class TDateBox : public QWidget {
    Q_OBJECT

public:
    explicit TDateBox(QWidget* parent = nullptr);

    // Whether the box's text is marked as no date.
    bool Marked() const { return FMarked; }

    QLineEdit* Edit;
    QToolButton* CalendarButton;
    QPushButton* TodayButton;
    // Why the text is no date, "Not a date: February 2026 has 28 days.";
    // hidden while it is one.
    QLabel* Problem;
    // The calendar of the pop-up, which shows it.
    QFrame* Popup;
    QCalendarWidget* Calendar;

signals:
    // A day was picked, in the calendar or by "Today": text is the box's
    // text with that day, which the box does not take itself (the page
    // editor writes it as a step of its own).
    void Picked(const QString& text);

private:
    void ShowCalendar();
    void Mark();

    bool FMarked = false;
};
