#pragma once

#include <QString>
#include <string_view>

class TPageSourceF;
class TSiteText;
class TmekXMLNode2;

// The site's settings for lists of posts, in the page template dialog:
// config/@dateformat, @lang and @pagesize. Each box shows its attribute;
// an empty box removes it.

// Whether text is a number of items per list the site takes: a whole number
// from 1 to kMaxPageSize, in decimal digits (blanks around it aside).
bool IsPageSize(std::string_view text);
// Whether text is a plain language tag: ASCII letters and digits in parts
// joined by single "-" ("en", "de-AT", "es-419").
bool IsLanguageTag(std::string_view text);

// Fills the dialog's boxes from the config element.
void ShowPostSettings(TPageSourceF& dialog, const TmekXMLNode2& config, const TSiteText& text);
// Why the dialog's boxes cannot be written, naming the box; empty when
// they can.
QString PostSettingsProblem(const TPageSourceF& dialog);
// Writes the boxes into the config element (checked first).
void WritePostSettings(const TPageSourceF& dialog, TmekXMLNode2& config, const TSiteText& text);
