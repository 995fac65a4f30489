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

TFileWriterThread::TFileWriterThread(const TOutputManifest& manifest)
    : FManifest(manifest), FThread(&TFileWriterThread::Run, this) {}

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

void TFileWriterThread::Write(const Job& job) {
    const TFolder& folder = job.place->Folder;
    std::string path = job.place->Relative + job.name;
    TFileStamp stamp;
    stamp.Hash = ContentHash(job.text);
    if (!folder.New()) {
        // The same bytes as last time, in a file nobody touched since: its
        // size and time are still those the list kept.
        const TFileStamp* old = FManifest.OldStamp(path);
        TFileStamp now;
        const bool same = old && old->Hash == stamp.Hash && old->Size == job.text.size() &&
                          folder.Stamp(job.name, now) && now.Size == old->Size &&
                          now.Seconds == old->Seconds && now.Nanoseconds == old->Nanoseconds;
        if (same || folder.Holds(job.name, job.text)) {
            if (!same) folder.Stamp(job.name, stamp);
            if (same) stamp = *old;
            ++FUnchanged;
            FStamps.emplace_back(std::move(path), stamp);
            return;
        }
    }
    folder.ReplaceFile(job.name, job.text, TReplaceOptions{}, job.place->Shown + job.name, &stamp);
    ++FWritten;
    FStamps.emplace_back(std::move(path), stamp);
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
            for (const Job& job : batch) Write(job);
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
