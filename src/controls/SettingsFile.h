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
#include <string>
#include <utility>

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

// Writes the settings file whenever a setting changes, so that a window that
// is killed keeps them, and says once why it cannot: a failure goes to
// report, and the same failure again says nothing until a write has worked
// (a window that is moved about would otherwise repeat it on every move).
class TSettingsWriter {
public:
    TSettingsWriter(QString path, std::function<void(const QString&)> report)
        : FPath(std::move(path)), FReport(std::move(report)) {}

    const QString& Path() const { return FPath; }
    // WriteSettingsFile with change; false when the file could not be
    // written (the reason went to report, unless it just went there).
    bool Write(const std::function<void(QSettings&)>& change);

private:
    const QString FPath;
    const std::function<void(const QString&)> FReport;
    std::string FLastProblem;  // the failure last reported, until a write works
};
