/*
 * Hands out the program's images from the compiled-in resources, which both functions register
 * before they look anything up. Numbered icons are built on first use and kept; the program's own
 * is looked up in the theme at each call.
 */
#include "Icons.h"

#include <QString>
#include <array>

// The icons are resources of a static library, which the linker would drop
// unless they are asked for by name.
static void LoadIconResources() {
    static const bool loaded = [] {
        Q_INIT_RESOURCE(icons);
        return true;
    }();
    (void)loaded;
}

QIcon QuillIcon(int index) {
    LoadIconResources();
    // The position is the index callers pass: 3 gives 03-organise, so a new name goes at the end.
    static const std::array<const char*, 16> files = {
        "00-page",        "01-folder",  "02-link",    "03-organise",     "04-generate",
        "05-folder-open", "06-button",  "07-bullets", "08-new",          "09-open",
        "10-save",        "11-save-as", "12-close",   "13-page-process", "14-field-add",
        "15-field-delete"};
    if (index < 0 || index >= static_cast<int>(files.size())) return {};
    static std::array<QIcon, files.size()> icons;
    QIcon& icon = icons[static_cast<std::size_t>(index)];
    if (icon.isNull()) icon = QIcon(QStringLiteral(":/icons/icons/%1.svg").arg(files[index]));
    return icon;
}

QIcon ProgramIcon() {
    LoadIconResources();
    return QIcon::fromTheme(QString::fromLatin1(kDesktopId),
                            QIcon(QStringLiteral(":/program/%1.svg").arg(kDesktopId)));
}
