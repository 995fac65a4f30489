#pragma once

// What the benchmarks that drive the real window share.

#include <QCoreApplication>
#include <QString>
#include <functional>
#include <vector>

class QWidget;
class TQuillmarkF;

// Makes the application and a shown main window with the demo site open,
// runs bench on it and gives main's exit status. argc/argv are main's.
int RunWithDemoWindow(int argc, char** argv, const std::function<void(TQuillmarkF&)>& bench);
// The same with the site file site (a local path).
int RunWithWindow(int argc, char** argv, const QString& site,
                  const std::function<void(TQuillmarkF&)>& bench);

// Milliseconds since RunWithWindow began to make the window (the
// application already made).
double MsSinceWindowStart();

// Types letter number i (a to z, over and over) into widget as a key press
// and release; gives the milliseconds the press took to handle.
double TypeLetter(QWidget* widget, int i);

// Lets the event loop run until done() holds.
template <class Done>
void WaitFor(Done done) {
    while (!done()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
}

// The value below which that fraction of the values lie.
double Percentile(std::vector<double> values, double fraction);
