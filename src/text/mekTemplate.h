#pragma once

#include <cstddef>
#include <limits>
#include <string>
#include <string_view>

#include "mekError.h"

// Raised by SetField when the text would grow past the engine's limit.
class ETemplateTooLong : public EmekError {
public:
    explicit ETemplateTooLong(std::string_view field)
        : EmekError("The text grows too long while the field [" + std::string(field) +
                    "] is filled."),
          Field(field) {}
    std::string Field;
};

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
    // The longest Text that SetField may make. Fields inside inserted values
    // are filled by later calls, so values that hold each other's fields
    // grow the text exponentially; the limit stops that before memory runs
    // out.
    std::size_t MaxLength = std::numeric_limits<std::size_t>::max();

    void SetTemplate(std::string_view text) { Text.assign(text); }

    // Removes the first block of that name, markers included: from the first
    // start marker through the first end marker at or after it. True when
    // something was removed.
    bool RemoveBlock(std::string_view name);

    // Replaces every "[name]" with value; the inserted value is not searched
    // again within the same call. ETemplateTooLong, with Text unchanged,
    // when the result would be longer than MaxLength.
    void SetField(std::string_view name, std::string_view value);
};
