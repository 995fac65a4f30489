#pragma once

// Walks the output folder and writes pages on a thread of its own, in the
// order asked for, so that generation renders the next page while the last
// ones are written. Work is handed over in batches, so that the two threads
// rarely wait for each other. The first failure stops all later work and is
// raised by Finish; what was written before it stays.

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "FolderCursor.h"

class TFileWriterThread {
public:
    // Writes below root (opened and locked by the caller), whose name in
    // messages is shown (ending with "/").
    TFileWriterThread(TFolder root, std::string shown);
    // Finishes the work handed over (its failure is dropped when Finish was
    // not called).
    ~TFileWriterThread();
    TFileWriterThread(const TFileWriterThread&) = delete;
    TFileWriterThread& operator=(const TFileWriterThread&) = delete;

    // The steps of TFolderCursor. Each is false once an earlier failure has
    // stopped the work.
    bool Enter(std::string name, bool create);
    bool Leave();
    bool WriteFile(std::string name, std::string text);

    // Waits until everything asked for is done; raises the first failure.
    void Finish();

private:
    struct Job {
        enum class Kind { Enter, EnterExisting, Leave, Write } kind;
        std::string name;
        std::string text;
    };
    using Batch = std::vector<Job>;

    bool Add(Job job);
    void HandOver();
    void Run();

    // Filled by the caller's thread alone, handed over when big enough.
    Batch FFilling;
    std::size_t FFillingBytes = 0;

    std::mutex FMutex;
    std::condition_variable FChanged;
    std::vector<Batch> FBatches;  // handed over, not yet taken
    bool FBusy = false;           // the thread is working on a batch
    bool FClosing = false;
    std::string FError;     // the first failure's message
    TFolderCursor FCursor;  // the writing thread's alone
    std::thread FThread;
};
