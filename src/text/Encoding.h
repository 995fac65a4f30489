#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Converts text in the encoding a site file's declaration names to UTF-8.
// ISO-8859-1 (also for an empty name), US-ASCII, windows-1252 and UTF-8 are
// known; any other name is read as ISO-8859-1, one byte to one character.
std::string ToUtf8(std::string_view text, std::string_view encoding);

// Appends the character of that code to out in UTF-8.
void AppendUtf8(std::string& out, std::uint32_t code);
