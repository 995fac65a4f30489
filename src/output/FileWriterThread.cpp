/*
 * Writes files on a thread of its own, in batches, and leaves alone those that already hold the
 * right bytes. WriteFile fills a batch without locking, so it, HandOver and Finish belong to one
 * calling thread; HandOver queues the batch, and Run takes batches out in order for Write. FMutex
 * guards the queue, FBusy, FClosing and FError, and FChanged announces their changes to both
 * sides. The first error drops the waiting batches, makes WriteFile return false and is thrown by
 * Finish; the destructor does not report it.
 */
#include "FileWriterThread.h"

#include "mekError.h"

namespace {

// A batch is handed over at this many jobs or bytes; at most this many
// batches wait, so that memory stays bounded when the disk is slower than
// rendering.
constexpr std::size_t kBatchJobs = 64;
constexpr std::size_t kBatchBytes = 1 << 20;
// With the batch being filled and the one being written, up to six batches, or 384 jobs, are in
// memory at once.
constexpr std::size_t kWaitingBatches = 4;

}  // namespace

// The thread starts right here, so the members Run uses must be declared before FThread.
TFileWriterThread::TFileWriterThread(TOutputManifest& manifest)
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
    // Tells only whether an error is known so far; this file may still be waiting.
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
    // After a move the vector's content is unspecified, and after an error it was not moved at
    // all; clearing covers both.
    FFilling.clear();
    FFillingBytes = 0;
}

void TFileWriterThread::Finish() {
    HandOver();
    std::unique_lock lock(FMutex);
    // A batch being written has already left FBatches, so an empty queue alone does not mean the
    // work is done.
    FChanged.wait(lock, [&] { return (FBatches.empty() && !FBusy) || !FError.empty(); });
    if (!FError.empty()) throw EmekError(FError);
}

bool TFileWriterThread::Unchanged(const Job& job, TFileStamp& stamp) {
    const TFolder& folder = job.place->Folder;
    const std::string path = job.place->Relative + job.name;
    stamp = TFileStamp{};
    stamp.Size = job.text.size();
    stamp.Hash = ContentHash(job.text);
    if (folder.New()) return false;
    // The same bytes as last time, in a file nobody touched since: its size
    // and time are still those the list kept.
    const TFileStamp* old = FManifest.OldStamp(path);
    TFileStamp now;
    const bool same = old && old->Hash == stamp.Hash && old->Size == job.text.size() &&
                      folder.Stamp(job.name, now) && now.Size == old->Size &&
                      now.Seconds == old->Seconds && now.Nanoseconds == old->Nanoseconds;
    if (same) {
        stamp = *old;
        return true;
    }
    if (!folder.Holds(job.name, job.text)) return false;
    folder.Stamp(job.name, stamp);
    // Set after the call, so that the hash holds whatever Stamp leaves there.
    stamp.Hash = ContentHash(job.text);
    return true;
}

void TFileWriterThread::Write(const Batch& batch) {
    // The whole batch is sorted out before the first write, so that one Intend covers all its
    // changes.
    std::vector<std::size_t> changed;
    TOutputManifest::TIntended intended;
    for (std::size_t i = 0; i < batch.size(); ++i) {
        const Job& job = batch[i];
        TFileStamp stamp;
        std::string path = job.place->Relative + job.name;
        if (Unchanged(job, stamp)) {
            ++FUnchanged;
            FStamps.emplace_back(std::move(path), stamp);
        } else {
            changed.push_back(i);
            intended.emplace_back(std::move(path), stamp);
        }
    }
    // A page on the disk is known to the list (or the intent) first.
    FManifest.Intend(intended);
    // changed and intended run in parallel: if jobs 1 and 3 changed, intended[1] belongs to
    // batch[3].
    for (std::size_t i = 0; i < changed.size(); ++i) {
        const Job& job = batch[changed[i]];
        TFileStamp& stamp = intended[i].second;
        job.place->Folder.ReplaceFile(job.name, job.text, TReplaceOptions{},
                                      job.place->Shown + job.name, &stamp);
        ++FWritten;
        FStamps.emplace_back(std::move(intended[i].first), stamp);
    }
}

void TFileWriterThread::Run() {
    std::unique_lock lock(FMutex);
    for (;;) {
        FChanged.wait(lock, [&] { return !FBatches.empty() || FClosing; });
        // Closing alone does not end the loop: batches still queued are written first.
        if (FBatches.empty()) return;  // closing, and all done
        Batch batch = std::move(FBatches.front());
        FBatches.erase(FBatches.begin());
        // Set under the same lock as the removal, or Finish could see an empty queue and return
        // too early.
        FBusy = true;
        lock.unlock();
        FChanged.notify_all();

        std::string error;
        // An exception leaving the thread's function would end the program, so its text is kept
        // for Finish.
        try {
            Write(batch);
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
