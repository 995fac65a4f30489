/*
 * Takes flock locks on an output folder without waiting, and turns a refusal into an error naming
 * what kind of run holds it.
 */
#include "OutputLock.h"

#include <sys/file.h>

#include "mekError.h"

namespace {

std::string Shown(const std::string& outputDir) {
    std::string shown = outputDir;
    // "out/" is shown as "out", while the size check keeps "/" from becoming empty.
    if (shown.size() > 1 && shown.back() == '/') shown.pop_back();
    return shown;
}

}  // namespace

void LockOutputForWriting(const TFolder& folder, const std::string& outputDir) {
    if (::flock(folder.Descriptor(), LOCK_EX | LOCK_NB) == 0) return;
    // Who holds it: readers alone let a reader in too.
    if (::flock(folder.Descriptor(), LOCK_SH | LOCK_NB) == 0) {
        ::flock(folder.Descriptor(), LOCK_UN);
        // The probe's shared lock is given up before the throw, since folder may stay open and
        // would keep refusing generations.
        throw EmekError("A publish is reading " + Shown(outputDir) +
                        "; generate again once it has ended.");
    }
    throw EmekError("Another generation is writing to " + Shown(outputDir) + ".");
}

bool TryLockOutputForReading(const TFolder& folder) {
    return ::flock(folder.Descriptor(), LOCK_SH | LOCK_NB) == 0;
}

void LockOutputForReading(const TFolder& folder, const std::string& outputDir) {
    if (TryLockOutputForReading(folder)) return;
    throw EmekError("A generation is writing to " + Shown(outputDir) +
                    "; publish again once it has ended.");
}
