#include "FileWriterThread.h"

#include <filesystem>

#include "mekStrings.h"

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

bool TFileWriterThread::MakeDirectory(std::string path) {
    return Add({true, std::move(path), {}});
}

bool TFileWriterThread::WriteFile(std::string path, std::string text) {
    return Add({false, std::move(path), std::move(text)});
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
        for (const Job& job : batch) {
            if (job.directory) {
                std::error_code ignored;
                std::filesystem::create_directories(job.path, ignored);
                continue;
            }
            try {
                StringToFile(job.path, job.text);
            } catch (const EmekError& e) {
                error = e.what();
                break;
            }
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
