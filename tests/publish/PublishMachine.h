#pragma once

// The machine a test publishes from: a folder of its own standing in for
// the program's cache, which holds the journal and this machine's record of
// what it put on the server (without which a publish removes nothing), and
// the site the test publishes.

#include <filesystem>
#include <string>

#include "Publisher.h"

inline const TPublishedSite kTestSite{"0123456789abcdef0123456789abcdef", "site.xml"};

// hooks, with the journal of the machine's folder (opened into machine,
// made when missing) unless they name one.
inline TPublishHooks WithMachine(TPublishHooks hooks, TFolder& machine, const std::string& folder) {
    if (hooks.Journal.Folder) return hooks;
    std::filesystem::create_directories(folder);
    if (!machine.Valid()) machine = TFolder::Open(folder);
    hooks.Journal = {&machine, "site", folder + "/site"};
    return hooks;
}
