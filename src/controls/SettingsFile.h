#pragma once

// The program's settings file: INI text as QSettings reads and writes it,
// read and written only when it is a regular file (or a link to one).
//
// QSettings never touches the file itself: on its own it would wait forever
// on a FIFO, and it saves through a file of its own renamed over the name,
// which replaces whatever stands there, a device included. So QSettings works
// on a copy in a private temporary folder; the file is read with FileToString,
// which refuses anything but a regular file at once, and the copy goes back
// through the one safe writer (TFolder::ReplaceFile), which never replaces
// anything but a regular file and writes the file a link names.

#include <QString>
#include <functional>

class QSettings;

// Gives read the values the settings file at path holds; none when nothing
// is there. Throws EmekError when what is there cannot be read ("Cannot open
// file NAME: it is not a regular file").
void ReadSettingsFile(const QString& path, const std::function<void(const QSettings&)>& read);

// Changes the values of the settings file at path with change (the values
// it does not change stay as they were read) and writes the file again.
// A file the user may not write is not written over. Throws EmekError when
// it cannot write: "Cannot create file NAME: it is not a regular file" for a
// FIFO or a device, else with the system's reason.
void WriteSettingsFile(const QString& path, const std::function<void(QSettings&)>& change);
