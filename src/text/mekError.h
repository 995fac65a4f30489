#pragma once

#include <stdexcept>
#include <string>

// The one error type of the program. It carries the message that the user
// sees; the GUI's event dispatch shows it in an error box, the command line
// prints it.
class EmekError : public std::runtime_error {
public:
    explicit EmekError(const std::string& message) : std::runtime_error(message) {}
};
