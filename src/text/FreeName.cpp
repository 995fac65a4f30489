#include "FreeName.h"

std::string FreeFileName(std::string_view name,
                         const std::function<bool(const std::string&)>& taken) {
    std::string free(name);
    if (!taken(free)) return free;
    // The extension starts at the last dot, unless that dot begins the name.
    std::size_t dot = name.rfind('.');
    if (dot == 0 || dot == std::string_view::npos) dot = name.size();
    const std::string_view stem = name.substr(0, dot), extension = name.substr(dot);
    for (unsigned number = 2;; ++number) {
        free = std::string(stem) + "-" + std::to_string(number) + std::string(extension);
        if (!taken(free)) return free;
    }
}
