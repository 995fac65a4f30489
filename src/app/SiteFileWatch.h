#pragma once

#include <QString>
#include <functional>

#include "SiteDocument.h"

class QWidget;
class TPrompts;

// Keeps the window from saving over a site file that another program (an
// editor, a version control checkout, a sync client) changed, moved away or
// deleted meanwhile, unseen: when the window comes back to the front and
// before every Save, the file is checked, and when it changed the user
// chooses to read it again, keep the window's version (save over it, or
// write it again), or save it elsewhere.
class TSiteFileWatch {
public:
    struct TActions {
        std::function<void()> Reload;  // read the file again; unsaved changes go
        std::function<void()> Keep;    // save the window's version over it
        std::function<void()> SaveAs;  // save the window's version elsewhere
    };

    TSiteFileWatch(TSiteDocument& site, TPrompts& prompts, QWidget* parent, TActions actions)
        : FSite(site), FPrompts(prompts), FParent(parent), FActions(std::move(actions)) {}

    // The window came to the front. A change the user put off is not asked
    // about again until the next Save.
    void Activated();
    // Before Save: false when the save must not go on (the user chose
    // otherwise, or put the decision off). Any other choice was carried out.
    bool BeforeSave();

private:
    // Asks what to do with the changed file and carries out the answer;
    // false when the user put it off.
    bool Ask(TSiteDocument::TDiskChange change);

    TSiteDocument& FSite;
    TPrompts& FPrompts;
    QWidget* FParent;
    TActions FActions;
    bool FAsking = false;
    bool FPutOff = false;
};
