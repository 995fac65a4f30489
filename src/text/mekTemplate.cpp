/*
 * Edits the template by plain text search for whole markers. Positions here count from 1, and 0
 * means not found.
 */
#include "mekTemplate.h"

#include "mekStrings.h"

namespace {

std::string Marker(std::string_view prefix, std::string_view name, std::string_view suffix) {
    std::string marker;
    marker.reserve(prefix.size() + name.size() + suffix.size());
    marker.append(prefix).append(name).append(suffix);
    return marker;
}

}  // namespace

bool TmekTemplate::RemoveBlock(std::string_view name) {
    const std::string start = Marker("<!--psbob:", name, "-->");
    const std::string end = Marker("<!--pseob:", name, "-->");
    const StrPos p = PosFrom(start, Text, 1);
    if (p == 0) return false;
    const StrPos q = PosFrom(end, Text, p);
    if (q == 0) return false;
    // With p 5, q 30 and a 14-character end marker, 39 characters go: positions 5 to 43.
    DeleteChars(Text, p, q + static_cast<StrPos>(end.size()) - p);
    return true;
}

void TmekTemplate::SetField(std::string_view name, std::string_view value) {
    const std::string field = Marker("[", name, "]");
    if (PosFrom(field, Text, 1) == 0) return;
    std::string filled;
    // Fills a separate string, so that Text is still whole when the exception leaves.
    if (!ReplaceAllWithin(Text, field, value, MaxLength, filled)) throw ETemplateTooLong(name);
    Text = std::move(filled);
}
