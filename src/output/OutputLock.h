#pragma once

// The lock of an output folder: a generation writes into it alone, and a
// publish reads from it while no generation writes. A generation holds the
// folder's lock exclusively for its run; a publish holds it shared, from
// reading the output's files until it ends (so two publishes of one folder
// to two targets may run at once). Both are flock locks on the folder
// itself, held as long as the open folder that took them: another open of
// the folder, in this process or another, is refused while one is held.

#include <string>

#include "Folder.h"

// Takes the lock for a generation into folder, opened at outputDir (which
// ends with "/"): "Another generation is writing to DIR." or "A publish is
// reading DIR; generate again once it has ended." when it is held.
void LockOutputForWriting(const TFolder& folder, const std::string& outputDir);
// Takes the lock for a publish: "A generation is writing to DIR; publish
// again once it has ended." when a generation holds it.
void LockOutputForReading(const TFolder& folder, const std::string& outputDir);
// The same, false when it is held (nothing said).
bool TryLockOutputForReading(const TFolder& folder);
