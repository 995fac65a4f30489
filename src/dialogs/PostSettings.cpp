/*
 * Moves the list settings between the config element and the page template dialog's boxes. Showing
 * decodes each attribute into its box. Before writing, PostSettingsProblem runs the two validators
 * on the trimmed language and page size, and WritePostSettings then stores the boxes without
 * checking them again, so the problem text has to be empty first.
 */
#include "PostSettings.h"

#include "OptionalAttribute.h"
#include "PageSourceU.h"
#include "PostLists.h"
#include "SiteFormat.h"
#include "SiteText.h"
#include "mekEdit.h"
#include "mekStrings.h"

namespace {

bool IsAsciiDigit(char c) {
    return c >= '0' && c <= '9';
}

bool IsAsciiLetter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// A blank-only box is as good as an empty one.
QString Typed(const TmekEdit* box) {
    return box->text().trimmed();
}

}  // namespace

bool IsPageSize(std::string_view text) {
    text = Trim(text);
    // Leading zeros aside, more digits than the largest size has are too many.
    while (text.size() > 1 && text.front() == '0') text.remove_prefix(1);
    // With at most four digits left, the sum below stays at or under 9999 and cannot overflow.
    // "0025" arrives here as "25", while "0" keeps its one digit and fails the range test at the
    // end.
    if (text.empty() || text.size() > 4) return false;
    int size = 0;
    for (const char c : text) {
        if (!IsAsciiDigit(c)) return false;
        size = size * 10 + (c - '0');
    }
    return size >= 1 && size <= kMaxPageSize;
}

bool IsLanguageTag(std::string_view text) {
    if (text.empty() || text.front() == '-' || text.back() == '-') return false;
    char before = '\0';
    for (const char c : text) {
        // A "-" is refused only straight after another, so "pt-BR" passes and "pt--BR" stops at
        // its second dash. Bytes of non-ASCII letters fail both letter and digit tests.
        if (c == '-' ? before == '-' : !IsAsciiLetter(c) && !IsAsciiDigit(c)) return false;
        before = c;
    }
    return true;
}

void ShowPostSettings(TPageSourceF& dialog, const TmekXMLNode2& config, const TSiteText& text) {
    dialog.edDateFormat->setText(text.Decode(config.GetAttribute(site::kDateFormatAttr)));
    dialog.edLang->setText(text.Decode(config.GetAttribute(site::kLangAttr)));
    dialog.edPageSize->setText(text.Decode(config.GetAttribute(site::kPageSizeAttr)));
}

// Reports the first problem only, language before size. Empty boxes pass, since they stand for a
// removed attribute.
QString PostSettingsProblem(const TPageSourceF& dialog) {
    const QString lang = Typed(dialog.edLang);
    if (!lang.isEmpty() && !IsLanguageTag(lang.toStdString())) {
        return "The language \"" + lang +
               "\" cannot be used: a language tag holds only letters, digits and \"-\" "
               "(en, de, pt-BR).";
    }
    const QString size = Typed(dialog.edPageSize);
    if (!size.isEmpty() && !IsPageSize(size.toStdString())) {
        return "The items per list \"" + size + "\" cannot be used: it must be a whole number " +
               "from 1 to " + QString::number(kMaxPageSize) +
               " (empty: " + QString::number(kDefaultPageSize) + ").";
    }
    return {};
}

void WritePostSettings(const TPageSourceF& dialog, TmekXMLNode2& config, const TSiteText& text) {
    // The date format as typed: its blanks are part of what dates show.
    const QString format = dialog.edDateFormat->text();
    // Trimming only decides whether the box counts as empty; the stored text keeps its outer
    // blanks.
    SetOrRemoveAttribute(&config, site::kDateFormatAttr,
                         format.trimmed().isEmpty() ? std::string() : text.Store(format));
    SetOrRemoveAttribute(&config, site::kLangAttr, text.Store(Typed(dialog.edLang)));
    SetOrRemoveAttribute(&config, site::kPageSizeAttr, text.Store(Typed(dialog.edPageSize)));
}
