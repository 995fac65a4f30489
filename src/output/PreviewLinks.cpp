#include "PreviewLinks.h"

#include "mekStrings.h"

namespace {

// The text after the last "/" that is not the last character.
std::string_view LastStep(std::string_view text) {
    const StrPos slash = PosBefore("/", text, static_cast<StrPos>(text.size()));
    return slash > 0 ? text.substr(static_cast<std::size_t>(slash)) : text;
}

}  // namespace

std::string LinkTargetId(std::string_view href) {
    return ReplaceAllNoCase(LastStep(href), ".html", "");
}

std::string ButtonTargetId(std::string_view onclick) {
    const auto first = onclick.find('"');
    if (first == std::string_view::npos) return {};
    const auto second = onclick.find('"', first + 1);
    if (second == std::string_view::npos) return {};
    const std::string target =
        ReplaceAllNoCase(onclick.substr(first + 1, second - first - 1), ".html", "");
    return std::string(LastStep(target));
}
