#pragma once

// Loads the window module and runs its entry point: from the program's own
// folder when the module stands there (the build tree), else from the
// library folder of the prefix the program is installed under.

#include <ostream>
#include <string>

// The module's file the program loads: fileName in programFolder when it
// exists there, else fileName in installedFolder (relative to programFolder
// unless absolute). programFolder ends with "/".
std::string WindowModuleFile(const std::string& programFolder, const std::string& installedFolder,
                             const std::string& fileName);

// Loads the module for the running program and runs the window with argc
// and argv; returns its exit status. When the module cannot be loaded, or
// has no entry point, says so on err, naming the file and the reason, and
// returns 1.
int RunWindowModule(int argc, char** argv, std::ostream& err);
