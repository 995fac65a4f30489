#include "PreviewLinks.h"

#include "HtmlEscape.h"
#include "mekStrings.h"

namespace {

// The text after the last "/" that is not the last character.
std::string_view LastStep(std::string_view text) {
    const StrPos slash = PosBefore("/", text, static_cast<StrPos>(text.size()));
    return slash > 0 ? text.substr(static_cast<std::size_t>(slash)) : text;
}

// The id a link's last step names: the step with its percent escapes decoded.
std::string DecodedId(std::string step) {
    DecodeUrlPath(step);
    return step;
}

}  // namespace

std::string LinkTargetId(std::string_view href) {
    return DecodedId(ReplaceAllNoCase(LastStep(href), ".html", ""));
}

std::string ButtonTargetId(std::string_view onclick) {
    const auto first = onclick.find('"');
    if (first == std::string_view::npos) return {};
    std::string script;
    for (std::size_t i = first + 1; i < onclick.size(); ++i) {
        char c = onclick[i];
        if (c == '"') {
            const std::string target = ReplaceAllNoCase(script, ".html", "");
            return DecodedId(std::string(LastStep(target)));
        }
        if (c == '\\' && i + 1 < onclick.size()) c = onclick[++i];
        script += c;
    }
    return {};
}
