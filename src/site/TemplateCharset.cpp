/*
 * Replaces charset values in one pass. The outer loop finds the meta tags, the inner one each
 * "charset" inside a tag, and copied marks how far html has already gone into out.
 */
#include "TemplateCharset.h"

#include "mekStrings.h"

namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f';
}

}  // namespace

std::string WithCharset(std::string_view html, std::string_view charset) {
    std::string out;
    out.reserve(html.size());
    std::size_t copied = 0;
    // Positions count from 1 in PosFromNoCase; 0 is none.
    for (StrPos meta = PosFromNoCase("<meta", html, 1); meta != 0;) {
        const std::size_t from = static_cast<std::size_t>(meta) - 1;
        const std::size_t end = html.find('>', from);
        if (end == std::string_view::npos) break;
        // The view starts at the beginning of html, not at the tag, so positions found in it hold
        // for html as well.
        const std::string_view tag = html.substr(0, end);
        for (StrPos at = PosFromNoCase("charset", tag, static_cast<StrPos>(from + 1)); at != 0;
             at = PosFromNoCase("charset", tag, at + 7)) {
            std::size_t i = static_cast<std::size_t>(at) - 1 + 7;
            while (i < end && IsBlank(html[i])) ++i;
            if (i >= end || html[i] != '=') continue;
            ++i;
            while (i < end && IsBlank(html[i])) ++i;
            // A value of its own, perhaps in quotes, or the rest of a
            // content value: up to a quote, a ";", a "/" or a blank.
            if (i < end && (html[i] == '"' || html[i] == '\'')) ++i;
            std::size_t valueEnd = i;
            while (valueEnd < end && !IsBlank(html[valueEnd]) && html[valueEnd] != '"' &&
                   html[valueEnd] != '\'' && html[valueEnd] != ';' && html[valueEnd] != '/') {
                ++valueEnd;
            }
            // In content="text/html; charset=latin1" the text up to the '=' is copied, charset
            // replaces latin1, and copied stops at the closing quote, which goes out with the next
            // append. An empty value has valueEnd equal to i, so charset is simply inserted.
            out.append(html.substr(copied, i - copied));
            out.append(charset);
            copied = valueEnd;
        }
        meta = PosFromNoCase("<meta", html, static_cast<StrPos>(end + 1));
    }
    out.append(html.substr(copied));
    return out;
}
