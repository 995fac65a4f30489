#include "WindowGeometry.h"

#include <QDataStream>
#include <QEvent>
#include <QGuiApplication>
#include <QRect>
#include <QScreen>
#include <QSettings>
#include <QSplitter>
#include <QTimer>
#include <QWidget>
#include <algorithm>

namespace {

const QString kSection = "geometry/";

// The rectangle a window has when it is neither maximised nor full screen,
// as saveGeometry stores it: after a magic number and a version (quint32,
// quint16, quint16), the frame's rectangle and this one. Not valid when the
// bytes do not hold them.
QRect NormalGeometry(const QByteArray& bytes) {
    QDataStream stream(bytes);
    stream.setVersion(QDataStream::Qt_4_0);
    quint32 magic = 0;
    quint16 major = 0;
    quint16 minor = 0;
    QRect frame;
    QRect normal;
    stream >> magic >> major >> minor >> frame >> normal;
    if (stream.status() != QDataStream::Ok) return {};
    return normal;
}

// True when rectangle shows, at least in part, on one of the screens.
bool OnAScreen(const QRect& rectangle) {
    const QList<QScreen*> screens = QGuiApplication::screens();
    return std::any_of(screens.begin(), screens.end(), [&](const QScreen* screen) {
        return screen->availableGeometry().intersects(rectangle);
    });
}

}  // namespace

TWindowGeometry::TWindowGeometry(QObject* parent) : QObject(parent), FTimer(new QTimer(this)) {
    FTimer->setSingleShot(true);
    FTimer->setInterval(kGatherMilliseconds);
    connect(FTimer, &QTimer::timeout, this, &TWindowGeometry::GatherDone);
}

void TWindowGeometry::Read(const QSettings& settings) {
    FStored.clear();
    for (const QString& key : settings.allKeys()) {
        if (key.startsWith(kSection)) FStored.insert(key.mid(kSection.size()), settings.value(key));
    }
}

void TWindowGeometry::Watch(QWidget* widget) {
    const QString name = widget->objectName();
    if (name.isEmpty()) return;
    auto* splitter = qobject_cast<QSplitter*>(widget);
    const auto stored = FStored.constFind(name);
    if (stored != FStored.constEnd()) {
        if (splitter) {
            RestoreSplitter(splitter, *stored);
        } else {
            RestoreWindow(widget, *stored);
        }
    }
    FWatched.append({widget, splitter, widget->isVisible()});
    widget->installEventFilter(this);
    if (splitter) connect(splitter, &QSplitter::splitterMoved, this, &TWindowGeometry::Gather);
}

void TWindowGeometry::WriteTo(QSettings& settings) {
    for (const TWatched& watched : FWatched) {
        if (!watched.widget || !watched.shown) continue;
        const QVariant value = Value(watched);
        settings.setValue(kSection + watched.widget->objectName(), value);
        FStored.insert(watched.widget->objectName(), value);
    }
}

bool TWindowGeometry::RestoreWindow(QWidget* window, const QVariant& value) {
    if (value.typeId() != QMetaType::QByteArray) return false;
    const QByteArray bytes = value.toByteArray();
    const QRect normal = NormalGeometry(bytes);
    if (!normal.isValid() || normal.width() > QWIDGETSIZE_MAX ||
        normal.height() > QWIDGETSIZE_MAX || !OnAScreen(normal)) {
        return false;
    }
    // Qt checks the rest, and brings a window partly off its screen onto it.
    return window->restoreGeometry(bytes);
}

bool TWindowGeometry::RestoreSplitter(QSplitter* splitter, const QVariant& value) {
    if (value.typeId() != QMetaType::QString) return false;
    const QStringList numbers = value.toString().split(' ', Qt::SkipEmptyParts);
    if (numbers.size() != splitter->count()) return false;
    QList<int> sizes;
    int total = 0;
    for (const QString& number : numbers) {
        bool ok = false;
        const int size = number.toInt(&ok);
        if (!ok || size < 0 || size > QWIDGETSIZE_MAX) return false;
        sizes.append(size);
        total += size;
        if (total > QWIDGETSIZE_MAX) return false;
    }
    if (total == 0) return false;  // no pane would show
    // A pane hidden when the value was taken (the find panel) has no size
    // in it, and one of none would keep it shut once it is shown again: it
    // opens at the size it asks for.
    for (int i = 0; i < sizes.size(); ++i) {
        const QWidget* pane = splitter->widget(i);
        if (sizes[i] == 0 && pane->isHidden()) {
            const QSize wanted = pane->sizeHint();
            sizes[i] = splitter->orientation() == Qt::Horizontal ? wanted.width() : wanted.height();
        }
    }
    splitter->setSizes(sizes);
    return true;
}

QString TWindowGeometry::SplitterValue(const QSplitter* splitter) {
    QStringList numbers;
    for (const int size : splitter->sizes()) numbers << QString::number(size);
    return numbers.join(' ');
}

QVariant TWindowGeometry::Value(const TWatched& watched) const {
    if (watched.splitter) return SplitterValue(watched.splitter);
    return watched.widget->saveGeometry();
}

bool TWindowGeometry::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::Show:
            for (TWatched& entry : FWatched) {
                if (entry.widget == watched) entry.shown = true;
            }
            break;
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::WindowStateChange:
            if (static_cast<QWidget*>(watched)->isVisible()) Gather();
            break;
        default:
            break;
    }
    return QObject::eventFilter(watched, event);
}

void TWindowGeometry::Gather() {
    FTimer->start();
}

void TWindowGeometry::GatherDone() {
    for (const TWatched& watched : FWatched) {
        if (!watched.widget || !watched.shown) continue;
        if (Value(watched) != FStored.value(watched.widget->objectName())) {
            emit Moved();
            return;
        }
    }
}
