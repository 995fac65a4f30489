#pragma once

// Where the program finds its data and keeps its settings and output, both
// when it runs from its build folder (or a portable folder) and when it is
// installed under a prefix whose folders the user may not write.

#include <QString>

// The folder the running program is in, ending with "/". Needs the
// application object, which knows the program's file.
QString ProgramFolder();

// The folder the program's data (templates, manual) is in, ending with "/":
// beside the program when a "templates" folder stands there, else
// "../share/quillmark/" relative to it.
QString DataFolder(const QString& programFolder);

// The demo site installed with the program: "examples/demo/demo.xml" in the
// data folder (DataFolder), whether or not it exists.
QString DemoSiteFile(const QString& dataFolder);

// The settings file: the program's name with ".ini" beside the program when
// that folder can be written (a portable copy), else the same name in the
// per-user configuration folder.
QString SettingsFilePath(const QString& programFolder, const QString& programName);

// Where sites that name no output folder are generated, ending with "/":
// "websites/" beside the program when it can be written there, else
// "websites/" in the per-user data folder.
QString DefaultOutputFolder(const QString& programFolder);

// Where Open and Save As start, ending with "/": lastFolder (the folder of
// the last file opened or saved) while it is a folder, else the user's
// documents folder, else the home folder. Never the program's own folder,
// which an installed program may not write.
QString StartFolder(const QString& lastFolder);

// Where publishing keeps what it needs between runs (the servers' keys, the
// copy of each target's list): "publish" in the user's cache folder.
QString PublishFolder();
