#pragma once

// Pictures of page templates filled with sample content, for the gallery
// of the New Site dialog. Each is rendered by the preview's engine (a
// preview of its own, off screen), then kept as a PNG in a cache folder,
// named by a hash of the template's bytes, so that a template is rendered
// once until it changes. The cache folder is anyone's to change: a file
// there that is not a picture of the right size is rendered again.

#include <QImage>
#include <QObject>
#include <QSize>
#include <QString>
#include <QStringList>

class TPreviewView;

class TTemplateThumbnails : public QObject {
    Q_OBJECT

public:
    // The size of every thumbnail.
    static constexpr QSize kSize{240, 180};

    // cacheFolder: where the pictures are kept (made when needed; empty:
    // none are kept).
    explicit TTemplateThumbnails(const QString& cacheFolder, QObject* parent = nullptr);
    ~TTemplateThumbnails() override;

    // Asks for the picture of the template in file: Ready follows, at once
    // when the cache holds it, else once it has been rendered (one template
    // at a time, in the order asked). A template that cannot be read or
    // filled gets no picture (Failed).
    void Request(const QString& file);

    // The name of the cache file for a template's bytes.
    static QString CacheName(const QByteArray& templateBytes);

signals:
    void Ready(const QString& file, const QImage& picture);
    void Failed(const QString& file, const QString& reason);

private:
    void Next();
    void Rendered(int serial);
    void Grab(int serial);
    void Store(const QString& name, const QImage& picture);

    QString FCacheFolder;
    QStringList FQueue;
    QString FCurrent;      // the template being rendered
    QString FCurrentName;  // its cache name
    int FSerial = 0;       // the preview's text for it
    int FTries = 0;        // pictures taken of it that were not painted yet
    TPreviewView* FView = nullptr;
};
