#pragma once

// The window is a module of its own (quillmark-window.so), which the program
// loads only when a window opens: a run on the command line then starts
// without loading Qt's widgets, the web engine, the editor and the keyring
// libraries. The module has one entry point, looked up by its C name.

extern "C" {

// Opens the main window (with the site named on the command line, if any)
// and runs it until it closes; returns the program's exit status. argc and
// argv are main's, unchanged.
int QuillmarkWindowMain(int argc, char** argv);
}

// The entry point's name and type, as the program looks it up.
inline constexpr const char* kWindowEntryPoint = "QuillmarkWindowMain";
using TWindowMain = int (*)(int argc, char** argv);
