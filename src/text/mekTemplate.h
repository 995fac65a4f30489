#pragma once

#include <string>
#include <string_view>

// One working copy of an HTML page template, filled in place.
//
// Markers for a name NAME (used exactly as given, case-sensitive):
//   block start  "<!--psbob:NAME-->"
//   block end    "<!--pseob:NAME-->"
//   field        "[NAME]"
// Text inserted by one call is part of Text for the next one, so the order of
// calls decides the output.
class TmekTemplate {
public:
    std::string Text;

    void SetTemplate(std::string_view text) { Text.assign(text); }

    // Removes the first block of that name, markers included: from the first
    // start marker through the first end marker at or after it. True when
    // something was removed.
    bool RemoveBlock(std::string_view name);

    // Replaces every "[name]" with value; the inserted value is not searched
    // again within the same call.
    void SetField(std::string_view name, std::string_view value);
};
