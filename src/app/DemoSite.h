#pragma once

// Opening the demo site: the one installed with the program may lie in a
// folder the user cannot write (/usr/share), where Save would fail.

#include <QString>

// The demo site as the user may change and save it: demoFile itself when
// its folder can be written (a build folder, a portable copy), else a copy
// of its folder in userFolder ("demo"), made the first time from the
// installed one. A copy made before is opened as it is, with the user's
// changes. Throws EmekError when the copy cannot be made, naming the file.
QString WritableDemoSite(const QString& demoFile, const QString& userFolder);
// The copy of the demo's folder in userFolder ("demo"), made when its site
// file is not there yet (the files first, the site file last, so that a
// copy cut short is made again), else left as the user changed it. Only
// regular files are copied, never through a symbolic link.
QString DemoSiteCopy(const QString& demoFile, const QString& userFolder);
