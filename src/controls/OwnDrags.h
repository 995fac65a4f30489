#pragma once

class QDropEvent;
class QObject;

// For views that take drags only from themselves: accepts the drag (as a
// move) when it started in view, and refuses it otherwise. True when taken.
bool AcceptOwnDrag(QDropEvent* event, const QObject* view);
