#include "SiteFileWatch.h"

#include <QFile>
#include <QFileInfo>

#include "Prompts.h"

namespace {

// Marks the question asked while it is open and its answer carried out.
class TAsking {
public:
    explicit TAsking(bool& asking) : FAsking(asking) { FAsking = true; }
    ~TAsking() { FAsking = false; }

private:
    bool& FAsking;
};

}  // namespace

bool TSiteFileWatch::Ask(TSiteDocument::TDiskChange change) {
    const QString name = QFileInfo(QFile::decodeName(FSite.DocumentFile().c_str())).fileName();
    const bool gone = change == TSiteDocument::TDiskChange::Gone;
    switch (FPrompts.AskChanged(FParent,
                                name + " was changed by another program. Reload it (your unsaved "
                                       "changes are lost), Keep yours (save over it), or Save As?",
                                !gone)) {
        case TChangedAnswer::Reload:
            FActions.Reload();
            return true;
        case TChangedAnswer::Keep:
            FActions.Keep();
            return true;
        case TChangedAnswer::SaveAs:
            FActions.SaveAs();
            return true;
        case TChangedAnswer::Cancel:
            break;
    }
    return false;
}

void TSiteFileWatch::Activated() {
    // Closing the question brings the window to the front again.
    if (FAsking || FPutOff) return;
    const TAsking asking(FAsking);
    const TSiteDocument::TDiskChange change = FSite.CheckDisk();
    if (change != TSiteDocument::TDiskChange::None) FPutOff = !Ask(change);
}

bool TSiteFileWatch::BeforeSave() {
    if (FAsking) return true;  // saving is the answer being carried out
    const TAsking asking(FAsking);
    const TSiteDocument::TDiskChange change = FSite.CheckDisk();
    if (change == TSiteDocument::TDiskChange::None) return true;
    // Whatever is chosen is done, the save included; a choice put off saves
    // nothing.
    FPutOff = false;
    Ask(change);
    return false;
}
