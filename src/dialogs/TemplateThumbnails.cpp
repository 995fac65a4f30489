#include "TemplateThumbnails.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QImageReader>
#include <QPixmap>
#include <QTimer>

#include "Folder.h"
#include "PreviewView.h"
#include "SamplePage.h"
#include "mekError.h"
#include "mekStrings.h"

namespace {

// The page is laid out at a desktop's width and shrunk to the thumbnail.
constexpr QSize kPageSize{960, 720};
// Changes whenever the sample content or the way of drawing changes, so
// that older pictures are not taken for new ones.
constexpr char kDrawing[] = "quillmark-thumbnail-1\n";
// A template larger than this is no template a gallery should render.
constexpr qint64 kMaxTemplateBytes = 4 * 1024 * 1024;

std::string LocalPath(const QString& path) {
    return QFile::encodeName(path).toStdString();
}

// True when every pixel of picture has the colour of the first.
bool Uniform(const QImage& picture) {
    if (picture.isNull()) return true;
    const QRgb first = picture.pixel(0, 0);
    for (int y = 0; y < picture.height(); y += 2) {
        for (int x = 0; x < picture.width(); x += 2) {
            if (picture.pixel(x, y) != first) return false;
        }
    }
    return true;
}

}  // namespace

TTemplateThumbnails::TTemplateThumbnails(const QString& cacheFolder, QObject* parent)
    : QObject(parent), FCacheFolder(cacheFolder) {}

TTemplateThumbnails::~TTemplateThumbnails() {
    delete FView;
}

QString TTemplateThumbnails::CacheName(const QByteArray& templateBytes) {
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(QByteArrayView(kDrawing));
    hash.addData(templateBytes);
    return QString::fromLatin1(hash.result().toHex()) + ".png";
}

void TTemplateThumbnails::Request(const QString& file) {
    FQueue.append(file);
    // Answers come from the event loop, as rendered ones do.
    if (FCurrent.isEmpty() && FQueue.size() == 1) QTimer::singleShot(0, this, &TTemplateThumbnails::Next);
}

void TTemplateThumbnails::Next() {
    while (FCurrent.isEmpty() && !FQueue.isEmpty()) {
        const QString file = FQueue.takeFirst();
        std::string text;
        try {
            // Too large a file is not read at all.
            if (QFileInfo(file).size() > kMaxTemplateBytes) {
                throw EmekError(LocalPath(file) + " is larger than 4 MB");
            }
            text = FileToString(LocalPath(file));
        } catch (const std::exception& e) {
            emit Failed(file, QString::fromLocal8Bit(e.what()));
            continue;
        }
        const QString name = CacheName(QByteArray::fromStdString(text));
        if (!FCacheFolder.isEmpty()) {
            // Only a regular file of the right size counts; anything else
            // is drawn again and written over (or left, if it is no file).
            const QFileInfo cached(QDir(FCacheFolder).filePath(name));
            if (cached.isFile() && !cached.isSymLink()) {
                QImageReader reader(cached.filePath(), "png");
                if (reader.size() == kSize) {
                    const QImage picture = reader.read();
                    if (!picture.isNull()) {
                        emit Ready(file, picture);
                        continue;
                    }
                }
            }
        }
        std::string page;
        try {
            page = SamplePage(text);
        } catch (const std::exception& e) {
            emit Failed(file, QString::fromLocal8Bit(e.what()));
            continue;
        }
        if (!FView) {
            FView = new TPreviewView;
            FView->setAttribute(Qt::WA_DontShowOnScreen);
            FView->resize(kPageSize);
            FView->show();
            connect(FView, &TPreviewView::Shown, this, &TTemplateThumbnails::Rendered);
        }
        FCurrent = file;
        FCurrentName = name;
        FView->ShowHtml(std::move(page), "UTF-8");
        FSerial = FView->Serial();
    }
}

void TTemplateThumbnails::Rendered(int serial) {
    if (serial != FSerial || FCurrent.isEmpty()) return;
    FTries = 0;
    Grab(serial);
}

void TTemplateThumbnails::Grab(int serial) {
    // The load has finished; the frames that show it follow. A picture of
    // one colour is a page not painted yet: it is taken again a little
    // later, for a few seconds at most (a page may be blank after all).
    QTimer::singleShot(100, this, [this, serial] {
        if (serial != FSerial || FCurrent.isEmpty()) return;
        const QImage page = FView->grab().toImage();
        if (Uniform(page) && ++FTries < 40) {
            Grab(serial);
            return;
        }
        const QImage picture =
            page.scaled(kSize, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        const QString file = FCurrent;
        FCurrent.clear();
        Store(FCurrentName, picture);
        emit Ready(file, picture);
        Next();
    });
}

void TTemplateThumbnails::Store(const QString& name, const QImage& picture) {
    if (FCacheFolder.isEmpty() || picture.isNull()) return;
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!picture.save(&buffer, "PNG")) return;
    // The cache is only a help: a picture that cannot be kept is drawn again
    // next time.
    try {
        if (!QDir().mkpath(FCacheFolder)) return;
        ReplaceFileAt(LocalPath(QDir(FCacheFolder).filePath(name)), png.toStdString(),
                      TReplaceOptions{}, false);
    } catch (const std::exception&) {
    }
}
