#pragma once

#include <new>
#include <stdexcept>
#include <string>

// The one error type of the program. It carries the message that the user
// sees; the GUI's event dispatch shows it in an error box, the command line
// prints it.
class EmekError : public std::runtime_error {
public:
    explicit EmekError(const std::string& message) : std::runtime_error(message) {}
};

// The message a command ends with when error stops it: an EmekError's own
// message, a plain sentence when memory ran out (or a text grew past what a
// string can hold), and the library's text for anything else. Every command
// boundary (the window's error guard, the command line, the writing thread)
// turns errors into messages with this, so that none ends the program.
inline std::string ErrorText(const std::exception& error) {
    if (dynamic_cast<const EmekError*>(&error)) return error.what();
    if (dynamic_cast<const std::bad_alloc*>(&error) ||
        dynamic_cast<const std::length_error*>(&error)) {
        return "There is not enough memory to finish the command.";
    }
    return error.what();
}
