/*
 * Presents source text in an HTML-colouring editor with its own line numbers, above boxes for the
 * site's settings. Text goes in through SetText and comes out as a list through Lines. A change in
 * the line count renumbers the margin, and typing a date format or language redraws a sample of
 * today's date. OK closes the dialog only if the CanAccept callback, when set, agrees; Cancel and
 * plain Esc reject.
 */
#include "PageSourceU.h"

#include <Qsci/qscilexerhtml.h>
#include <Qsci/qsciscintilla.h>
#include <Qsci/qscistyle.h>

#include <QCheckBox>
#include <QDate>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QRegularExpression>
#include <QVBoxLayout>

#include "DialogButtons.h"
#include "PostDates.h"
#include "SourceBookmarks.h"
#include "mekEdit.h"
#include "mekSlimButton.h"

namespace {

constexpr int kLineNumbers = 0;  // the gutter margins: line numbers,
constexpr int kBookmarks = 1;    // then the bookmarks' digits

}  // namespace

TPageSourceF::TPageSourceF(QWidget* parent) : QDialog(parent) {
    setObjectName("PageSourceF");
    setWindowTitle("Page source");
    setModal(true);
    resize(820, 620);

    editor = new QsciScintilla;
    editor->setObjectName("editor");
    const QFont fixed("Courier New", 10);
    // The editor is the lexer's parent, so the two are destroyed together.
    auto* lexer = new QsciLexerHTML(editor);
    lexer->setObjectName("SynHTMLSyn1");
    lexer->setDefaultFont(fixed);
    lexer->setFont(fixed);
    editor->setLexer(lexer);
    editor->setFont(fixed);
    editor->setUtf8(true);
    // A text margin shows only what NumberLines writes into it. The editor's built-in numbers
    // would start at 1, these start at 0.
    editor->setMarginType(kLineNumbers, QsciScintilla::TextMarginRightJustified);
    editor->setMarginsFont(QFont("Terminal", 9));
    connect(editor, &QsciScintilla::linesChanged, this, &TPageSourceF::NumberLines);
    bookmarks = new TSourceBookmarks(editor, kBookmarks);
    // The editor would take Esc for itself, and it shows no lists or tips
    // that Esc would close: the dialog takes it for Cancel.
    editor->installEventFilter(this);

    auto* customBox = new QGroupBox("Custom Fields (seperate with ;)");
    customBox->setObjectName("GroupBox1");
    edCustomFields = new TmekEdit(customBox);
    edCustomFields->setObjectName("edCustomFields");
    edCustomFields->SetAlign(TmekEdit::TAlign::Fill);

    auto* urlBox = new QGroupBox("Site &address (for its sitemap; empty: none)");
    urlBox->setObjectName("GroupBox2");
    edSiteUrl = new TmekEdit(urlBox);
    edSiteUrl->setObjectName("edSiteUrl");
    edSiteUrl->SetAlign(TmekEdit::TAlign::Fill);

    auto* postsBox = new QGroupBox("Lists of posts");
    postsBox->setObjectName("GroupBox3");
    edDateFormat = new TmekEdit;
    edDateFormat->setObjectName("edDateFormat");
    edDateFormat->setPlaceholderText("d MMMM yyyy (empty: 2026-03-02)");
    lblDateSample = new QLabel;
    lblDateSample->setObjectName("lblDateSample");
    // A long sample is cut, not the dialog widened.
    lblDateSample->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    edLang = new TmekEdit;
    edLang->setObjectName("edLang");
    edLang->setPlaceholderText("en");
    edPageSize = new TmekEdit;
    edPageSize->setObjectName("edPageSize");
    edPageSize->setPlaceholderText("10");
    auto* postsLayout = new QHBoxLayout(postsBox);
    postsLayout->addWidget(new QLabel("Date format"));
    postsLayout->addWidget(edDateFormat, 3);
    postsLayout->addWidget(lblDateSample, 3);
    postsLayout->addWidget(new QLabel("Language"));
    postsLayout->addWidget(edLang, 1);
    postsLayout->addWidget(new QLabel("Items per list"));
    postsLayout->addWidget(edPageSize, 1);
    connect(edDateFormat, &QLineEdit::textChanged, this, &TPageSourceF::ShowDateSample);
    connect(edLang, &QLineEdit::textChanged, this, &TPageSourceF::ShowDateSample);
    // Fills the sample for the empty boxes; it reads both of them, so it must come after edLang is
    // made.
    ShowDateSample();

    auto* panel = new QWidget;
    panel->setObjectName("Panel1");
    ckmenuVertical = new QCheckBox("Vertical menu");
    ckmenuVertical->setObjectName("ckmenuVertical");
    ckmenuTitles = new QCheckBox("Menus show page &titles");
    ckmenuTitles->setObjectName("ckmenuTitles");
    cmdOK = NewDialogButton(panel, "cmdOK", "OK");
    cmdCancel = NewDialogButton(panel, "cmdCancel", "Cancel");
    auto* panelLayout = new QHBoxLayout(panel);
    panelLayout->addWidget(ckmenuVertical);
    panelLayout->addWidget(ckmenuTitles);
    panelLayout->addStretch();
    panelLayout->addWidget(cmdOK);
    panelLayout->addWidget(cmdCancel);
    connect(cmdOK, &TmekSlimButton::onclick, this, [this] {
        // A refusal leaves the dialog open with its contents; with no callback set, OK accepts at
        // once.
        if (!CanAccept || CanAccept()) accept();
    });
    connect(cmdCancel, &TmekSlimButton::onclick, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(editor, 1);
    // The custom fields and the address side by side, the settings of lists
    // below them: the editor keeps the height it had before lists had any.
    auto* siteBoxes = new QHBoxLayout;
    siteBoxes->addWidget(customBox);
    siteBoxes->addWidget(urlBox);
    layout->addLayout(siteBoxes);
    layout->addWidget(postsBox);
    layout->addWidget(panel);
}

void TPageSourceF::SetText(const QString& text) {
    editor->setText(text);
    // linesChanged comes only with a change in the line count. A single line put into an empty
    // editor leaves the count at one, so the numbering is asked for here.
    NumberLines();
}

// Splits at each of the three kinds of line end. "\r\n" stands first in the pattern so that it
// counts as one end and not as two.
QStringList TPageSourceF::Lines() const {
    QString text = editor->text();
    if (text.isEmpty()) return {};
    static const QRegularExpression lineEnd("\r\n|\r|\n");
    QStringList lines = text.split(lineEnd);
    // Only one empty last entry goes: "a\nb\n" gives "a", "b", while "a\n\n" gives "a" and an
    // empty line. A text that is just one line end still gives one empty line.
    if (lines.size() > 1 && lines.last().isEmpty()) lines.removeLast();  // a final line end
    return lines;
}

// The language is trimmed, but the format is passed on as typed, since its spaces are part of the
// result. The tooltip repeats the whole sample because the label may be cut.
void TPageSourceF::ShowDateSample() {
    const QDate today = QDate::currentDate();
    TPostDate date;
    date.Year = today.year();
    date.Month = today.month();
    date.Day = today.day();
    const std::string shown = FormatPostDate(date, edDateFormat->text().toStdString(),
                                             edLang->text().trimmed().toStdString());
    lblDateSample->setText("Today: " + QString::fromStdString(shown));
    lblDateSample->setToolTip(lblDateSample->text());
}

// Numbers run from 0 to lines - 1 and are padded to at least four digits: 120 lines show 0000 to
// 0119, and 12000 lines need five digits, up to 11999.
void TPageSourceF::NumberLines() {
    const int lines = editor->lines();
    const int digits =
        std::max(4, static_cast<int>(QString::number(std::max(lines - 1, 0)).size()));
    // The width is that of one digit more than the numbers have, which leaves some room beside
    // them.
    editor->setMarginWidth(kLineNumbers, QString(digits + 1, '0'));
    // Each line is written anew, because a line inserted or removed shifts the numbers of those
    // below it and may change the padding.
    for (int line = 0; line < lines; ++line) {
        editor->setMarginText(line, QString::number(line).rightJustified(digits, '0'),
                              QsciScintillaBase::STYLE_LINENUMBER);
    }
}

namespace {

// The event's type is tested before the cast, which is valid only for key events. Esc with a
// modifier does not count.
bool IsEscape(const QEvent* event) {
    if (event->type() != QEvent::KeyPress) return false;
    const auto* key = static_cast<const QKeyEvent*>(event);
    return key->key() == Qt::Key_Escape && key->modifiers() == Qt::NoModifier;
}

}  // namespace

void TPageSourceF::keyPressEvent(QKeyEvent* event) {
    // Esc is Cancel, as in the other dialogs, wherever in the dialog it is
    // typed; no key stands for OK.
    if (IsEscape(event)) {
        reject();
        return;
    }
    QDialog::keyPressEvent(event);
}

bool TPageSourceF::eventFilter(QObject* watched, QEvent* event) {
    if (watched == editor && IsEscape(event)) {
        reject();
        // True ends the event here, so the editor does not get the key after the dialog has been
        // rejected.
        return true;
    }
    return QDialog::eventFilter(watched, event);
}
