#include "SettingsFile.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <filesystem>
#include <memory>

#include "mekStrings.h"

namespace {

std::string LocalPath(const QString& path) {
    return QFile::encodeName(path).toStdString();
}

// The values of a settings file as QSettings holds them, over a copy of the
// file's text in a temporary folder of their own, which goes with them.
class TSettingsCopy {
public:
    explicit TSettingsCopy(const std::string& text) {
        if (!FFolder.isValid()) {
            throw EmekError(LocalPath("Cannot create folder " + QDir::tempPath() + ": " +
                                      FFolder.errorString()));
        }
        FFile = FFolder.filePath("settings.ini");
        StringToFile(LocalPath(FFile), text);
        FValues = std::make_unique<QSettings>(FFile, QSettings::IniFormat);
    }

    QSettings& Values() { return *FValues; }

    // The copy's text with the values as they are now.
    std::string Text(const QString& shown) {
        FValues->sync();
        if (FValues->status() != QSettings::NoError) {
            throw EmekError(LocalPath("Cannot create file " + shown +
                                      ": the settings could not be put into INI text"));
        }
        return FileToString(LocalPath(FFile));
    }

private:
    QTemporaryDir FFolder;
    QString FFile;
    std::unique_ptr<QSettings> FValues;
};

}  // namespace

void ReadSettingsFile(const QString& path, const std::function<void(const QSettings&)>& read) {
    const std::string file = LocalPath(path);
    std::error_code error;
    TSettingsCopy copy(std::filesystem::exists(file, error) ? FileToString(file) : std::string());
    read(copy.Values());
}

void WriteSettingsFile(const QString& path, const std::function<void(QSettings&)>& change) {
    const std::string file = LocalPath(path);
    // What stands there and is no regular file is not read: the writer
    // refuses it below, naming it.
    std::error_code error;
    TSettingsCopy copy(std::filesystem::is_regular_file(file, error) ? FileToString(file)
                                                                      : std::string());
    change(copy.Values());
    ReplaceFileAt(file, copy.Text(path), TReplaceOptions{.RefuseReadOnly = true}, true);
}

bool TSettingsWriter::Write(const std::function<void(QSettings&)>& change) {
    try {
        WriteSettingsFile(FPath, change);
    } catch (const std::exception& e) {
        const std::string problem = ErrorText(e);
        if (problem != FLastProblem) {
            FLastProblem = problem;
            FReport(QString::fromUtf8(problem.c_str()));
        }
        return false;
    }
    FLastProblem.clear();
    return true;
}
