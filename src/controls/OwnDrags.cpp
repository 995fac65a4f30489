/*
 * Compares the drag's source, null when it comes from another program, with the view.
 */
#include "OwnDrags.h"

#include <QDropEvent>

bool AcceptOwnDrag(QDropEvent* event, const QObject* view) {
    if (event->source() != view) {
        event->ignore();
        return false;
    }
    event->setDropAction(Qt::MoveAction);
    event->accept();
    return true;
}
