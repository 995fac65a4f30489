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

TFileWriterThread::TFileWriterThread(TFolder root, std::string shown)
    : FCursor(std::move(root), std::move(shown)), FThread(&TFileWriterThread::Run, this) {}

TFileWriterThread::~TFileWriterThread() {
    HandOver();
    {
        std::lock_guard lock(FMutex);
        FClosing = true;
    }
    FChanged.notify_all();
    FThread.join();
}

bool TFileWriterThread::Enter(std::string name, bool create) {
    return Add({create ? Job::Kind::Enter : Job::Kind::EnterExisting, std::move(name), {}});
}

bool TFileWriterThread::Leave() {
    return Add({Job::Kind::Leave, {}, {}});
}

bool TFileWriterThread::WriteFile(std::string name, std::string text) {
    return Add({Job::Kind::Write, std::move(name), std::move(text)});
}

bool TFileWriterThread::Add(Job job) {
    FFillingBytes += job.text.size();
    FFilling.push_back(std::move(job));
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
                switch (job.kind) {
                    case Job::Kind::Enter:
                    case Job::Kind::EnterExisting:
                        FCursor.Enter(job.name, job.kind == Job::Kind::Enter);
                        break;
                    case Job::Kind::Leave:
                        FCursor.Leave();
                        break;
                    case Job::Kind::Write:
                        FCursor.WriteFile(job.name, job.text);
                        break;
                }
            }
        } catch (const std::exception& e) {
            error = ErrorText(e);
        }

        lock.lock();
        FBusy = false;
        if (!error.empty() && FError.empty()) {
            FError = std::move(error);
            FBatches.clear();
        }
        FChanged.notify_all();
    }
}
