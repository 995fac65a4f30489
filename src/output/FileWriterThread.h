#pragma once

// Writes generated pages on a thread of its own, in the order they were
// handed over, so that generation renders the next page while the last ones
// are written. Each page comes with the open folder it goes into. Work is
// handed over in batches, so that the two threads rarely wait for each
// other. The first failure stops all later work and is raised by Finish;
// what was written before it stays.

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "FolderCursor.h"
#include "OutputManifest.h"

class TFileWriterThread {
public:
    // manifest: what the run before wrote, to tell the pages that would not
    // change (read from the writing thread while the caller adds to it),
    // and the intent, to which each batch's pages that are written are
    // added before they are.
    explicit TFileWriterThread(TOutputManifest& manifest);
    // Finishes the work handed over (its failure is dropped when Finish was
    // not called).
    ~TFileWriterThread();
    TFileWriterThread(const TFileWriterThread&) = delete;
    TFileWriterThread& operator=(const TFileWriterThread&) = delete;

    // Hands over a page: text, to be written into place as name, unless the
    // file there already holds exactly text (its time stamp then stays): the
    // stamp the manifest kept, when the file still has it, tells so without
    // reading the file. False once an earlier failure has stopped the work.
    bool WriteFile(std::shared_ptr<const TWritePlace> place, std::string name, std::string text);

    // Waits until everything handed over is written; raises the first
    // failure.
    void Finish();

    // After Finish: the pages written, those found as they were, and the
    // stamp of each (by path below the output folder).
    int Written() const { return FWritten; }
    int Unchanged() const { return FUnchanged; }
    const std::vector<std::pair<std::string, TFileStamp>>& Stamps() const { return FStamps; }

private:
    struct Job {
        std::shared_ptr<const TWritePlace> place;
        std::string name;
        std::string text;
    };
    using Batch = std::vector<Job>;

    void HandOver();
    void Run();
    // Finds the page written already (with its stamp then), or gives its
    // stamp as far as it is known before it is written.
    bool Unchanged(const Job& job, TFileStamp& stamp);
    // Writes the batch's pages that changed, once the intent has them.
    void Write(const Batch& batch);

    // Filled by the caller's thread alone, handed over when big enough.
    Batch FFilling;
    std::size_t FFillingBytes = 0;

    std::mutex FMutex;
    std::condition_variable FChanged;
    std::vector<Batch> FBatches;  // handed over, not yet taken
    bool FBusy = false;           // the thread is working on a batch
    bool FClosing = false;
    std::string FError;  // the first failure's message
    // The writing thread's alone until Finish.
    TOutputManifest& FManifest;
    int FWritten = 0, FUnchanged = 0;
    std::vector<std::pair<std::string, TFileStamp>> FStamps;
    std::thread FThread;
};
