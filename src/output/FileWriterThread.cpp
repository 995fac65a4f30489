#include "FileWriterThread.h"

#include "mekError.h"

namespace {

// A batch is handed over at this many jobs or bytes; at most this many
// batches wait, so that memory stays bounded when the disk is slower than
// rendering.
constexpr std::size_t kBatchJobs = 64;
constexpr std::size_t kBatchBytes = 1 << 20;
constexpr std::size_t kWaitingBatches = 4;

}  // namespace

TFileWriterThread::TFileWriterThread() : FThread(&TFileWriterThread::Run, this) {}

TFileWriterThread::~TFileWriterThread() {
    HandOver();
    {
        std::lock_guard lock(FMutex);
        FClosing = true;
    }
    FChanged.notify_all();
    FThread.join();
}

bool TFileWriterThread::WriteFile(std::shared_ptr<const TWritePlace> place, std::string name,
                                  std::string text) {
    FFillingBytes += text.size();
    FFilling.push_back({std::move(place), std::move(name), std::move(text)});
    if (FFilling.size() >= kBatchJobs || FFillingBytes >= kBatchBytes) HandOver();
    std::lock_guard lock(FMutex);
    return FError.empty();
}

void TFileWriterThread::HandOver() {
    if (FFilling.empty()) return;
    {
        std::unique_lock lock(FMutex);
        FChanged.wait(lock, [&] { return FBatches.size() < kWaitingBatches || !FError.empty(); });
        if (FError.empty()) FBatches.push_back(std::move(FFilling));
    }
    FChanged.notify_all();
    FFilling.clear();
    FFillingBytes = 0;
}

void TFileWriterThread::Finish() {
    HandOver();
    std::unique_lock lock(FMutex);
    FChanged.wait(lock, [&] { return (FBatches.empty() && !FBusy) || !FError.empty(); });
    if (!FError.empty()) throw EmekError(FError);
}

void TFileWriterThread::Run() {
    std::unique_lock lock(FMutex);
    for (;;) {
        FChanged.wait(lock, [&] { return !FBatches.empty() || FClosing; });
        if (FBatches.empty()) return;  // closing, and all done
        Batch batch = std::move(FBatches.front());
        FBatches.erase(FBatches.begin());
        FBusy = true;
        lock.unlock();
        FChanged.notify_all();

        std::string error;
        try {
            for (const Job& job : batch) {
                const TFolder& folder = job.place->Folder;
                if (!folder.New() && folder.Holds(job.name, job.text)) {
                    ++FUnchanged;
                    continue;
                }
                folder.ReplaceFile(job.name, job.text, TReplaceOptions{},
                                   job.place->Shown + job.name);
                ++FWritten;
            }
        } catch (const std::exception& e) {
            error = ErrorText(e);
        }
        batch.clear();  // lets go of the folders while not holding the lock

        lock.lock();
        FBusy = false;
        if (!error.empty() && FError.empty()) {
            FError = std::move(error);
            FBatches.clear();
        }
        FChanged.notify_all();
    }
}
