#pragma once

#include <functional>
#include <string>
#include <string_view>

// The name a copy takes beside files of its name: name itself when taken
// says it is free, else the first free one of "-2", "-3", ... put before
// the extension ("photo.png": "photo-2.png", "photo-3.png", ...; "notes":
// "notes-2"; ".profile": ".profile-2").
std::string FreeFileName(std::string_view name,
                         const std::function<bool(const std::string&)>& taken);
