// Prints the MIME type of each file named, one a line, as Qt's type database
// finds it (from the file's name and content):  mime_type_of FILE...
// The install test points the database at an installed tree with
// XDG_DATA_DIRS.

#include <QCoreApplication>
#include <QMimeDatabase>
#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QMimeDatabase types;
    for (int i = 1; i < argc; ++i) {
        const QMimeType type = types.mimeTypeForFile(QString::fromLocal8Bit(argv[i]));
        std::printf("%s\n", type.name().toLocal8Bit().constData());
    }
    return 0;
}
