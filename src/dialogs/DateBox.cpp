/*
 * Keeps a post's date as ISO text and offers ways to set it: typing, a calendar that pops up below
 * the box, and "Today". Each change of the box's text runs Mark, which sets the frame, the reason
 * below the box and the tool tip together. A picked day goes through DayText, which puts it in
 * front of the time already typed, and leaves as the signal Picked. The box's own text does not
 * change then, so whoever receives the signal has to write it into Edit.
 */
#include "DateBox.h"

#include <QCalendarWidget>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "PostDates.h"

namespace {

constexpr int kDayLength = 10;  // "2026-03-02"

std::optional<TPostDate> PostDateOf(const QString& text) {
    // Any character past ASCII makes it no date; UTF-8 keeps it one.
    return ParsePostDate(text.toStdString());
}

// The pop-up that holds the calendar: Esc closes it, as a click outside
// does.
class TCalendarPopup : public QFrame {
public:
    TCalendarPopup(QWidget* parent) : QFrame(parent, Qt::Popup) {
        setObjectName("DatePopup");
        setFrameShape(QFrame::StyledPanel);
    }

protected:
    void keyPressEvent(QKeyEvent* event) override {
        if (event->key() == Qt::Key_Escape) {
            hide();
            return;
        }
        QFrame::keyPressEvent(event);
    }
};

}  // namespace

QString DayText(const QString& typed, QDate day) {
    const QString date = day.toString("yyyy-MM-dd");
    // The time is whatever follows the day, when it makes a date of any
    // day: it is kept as typed, whether the day before it was one or not.
    const QString text = typed.trimmed();
    // For "2026-03-02T09:30" this is "T09:30"; for a text of ten characters or fewer it is empty.
    const QString time = text.mid(kDayLength);
    // The time is tested behind a day known to be good, so a wrong day does not cost the time:
    // "2026-02-31T09:30" with 5 March picked gives "2026-03-05T09:30".
    const auto withTime = PostDateOf("2000-01-01" + time);
    return time.isEmpty() || !withTime || !withTime->HasTime ? date : date + time;
}

QDate DayOf(const QString& text) {
    const auto date = PostDateOf(text);
    // A text that is no date gives a null QDate, which ShowCalendar detects with isValid.
    return date ? QDate(date->Year, date->Month, date->Day) : QDate();
}

TDateBox::TDateBox(QWidget* parent) : QWidget(parent) {
    Edit = new QLineEdit;
    Edit->setObjectName("edDate");
    Edit->setPlaceholderText("2026-03-02 or 2026-03-02T09:30");
    CalendarButton = new QToolButton;
    CalendarButton->setObjectName("cmdCalendar");
    CalendarButton->setText("...");
    CalendarButton->setToolTip("Pick the day in a calendar");
    TodayButton = new QPushButton("Today");
    TodayButton->setObjectName("cmdToday");
    Problem = new QLabel;
    Problem->setObjectName("lblDateProblem");
    Problem->setWordWrap(true);
    Problem->setStyleSheet("QLabel { color: #b00000; }");
    Problem->hide();
    auto* row = new QHBoxLayout;
    row->addWidget(Edit, 1);
    row->addWidget(CalendarButton);
    row->addWidget(TodayButton);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    layout->addLayout(row);
    layout->addWidget(Problem);

    // Being a Qt::Popup, it is a window of its own although the box is its parent, which is why
    // ShowCalendar places it in screen coordinates.
    Popup = new TCalendarPopup(this);
    Calendar = new QCalendarWidget;
    Calendar->setObjectName("DateCalendar");
    Calendar->setGridVisible(true);
    auto* popupLayout = new QVBoxLayout(Popup);
    popupLayout->setContentsMargins(1, 1, 1, 1);
    popupLayout->addWidget(Calendar);

    connect(Edit, &QLineEdit::textChanged, this, &TDateBox::Mark);
    connect(CalendarButton, &QToolButton::clicked, this, &TDateBox::ShowCalendar);
    connect(TodayButton, &QPushButton::clicked, this,
            [this] { emit Picked(DayText(Edit->text(), QDate::currentDate())); });
    // A click on a day, or Enter on the day chosen with the keys.
    auto pick = [this](QDate day) {
        Popup->hide();
        emit Picked(DayText(Edit->text(), day));
    };
    connect(Calendar, &QCalendarWidget::clicked, this, pick);
    connect(Calendar, &QCalendarWidget::activated, this, pick);
    // No textChanged has come yet, so the tool tip for an empty box is set by this call.
    Mark();
}

void TDateBox::ShowCalendar() {
    const QDate shown = DayOf(Edit->text());
    // Selecting by code raises neither clicked nor activated, so opening the calendar picks
    // nothing.
    Calendar->setSelectedDate(shown.isValid() ? shown : QDate::currentDate());
    Popup->adjustSize();
    Popup->move(Edit->mapToGlobal(QPoint(0, Edit->height())));
    Popup->show();
    Calendar->setFocus(Qt::PopupFocusReason);
}

void TDateBox::Mark() {
    const std::string problem = PostDateProblem(Edit->text().toStdString());
    // Kept in a field so that Marked answers without parsing the text again.
    FMarked = !problem.empty();
    Edit->setStyleSheet(FMarked ? "QLineEdit { border: 1px solid #d01010; }" : QString());
    const QString why =
        FMarked ? "Not a date: " + QString::fromStdString(problem) + "." : QString();
    Problem->setText(why);
    Problem->setVisible(FMarked);
    Edit->setToolTip(FMarked ? why +
                                   " Write it as 2026-03-02, 2026-03-02T09:30 or, with its "
                                   "zone, 2026-03-02T09:30+02:00."
                             : "The post's date, 2026-03-02 or with a time 2026-03-02T09:30, "
                               "with its zone 2026-03-02T09:30+02:00 or 2026-03-02T09:30Z; "
                               "empty: no date");
}
