#pragma once

// Reading a text line by line.

#include <string_view>

// Takes the first line off the front of text and gives it without its
// "\n", nor the "\r" before it of a file written on Windows.
inline std::string_view TakeLine(std::string_view& text) {
    const std::size_t newline = text.find('\n');
    std::string_view line = text.substr(0, newline);
    text = newline == std::string_view::npos ? std::string_view() : text.substr(newline + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line;
}
