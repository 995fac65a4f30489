#pragma once

// Writes files and makes directories on a thread of its own, in the order
// they were asked for, so that generation renders the next page while the
// last ones are written. Work is handed over in batches, so that the two
// threads rarely wait for each other. The first failure stops all later
// work and is raised by Finish; what was written before it stays.

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class TFileWriterThread {
public:
    TFileWriterThread();
    // Finishes the work handed over (its failure is dropped when Finish was
    // not called).
    ~TFileWriterThread();
    TFileWriterThread(const TFileWriterThread&) = delete;
    TFileWriterThread& operator=(const TFileWriterThread&) = delete;

    // Creates a directory with its parents; a failure passes silently.
    // False once an earlier failure has stopped the work.
    bool MakeDirectory(std::string path);
    // Creates or replaces a file with text; a failure stops everything after.
    // False once an earlier failure has stopped the work.
    bool WriteFile(std::string path, std::string text);

    // Waits until everything asked for is done; raises the first failure.
    void Finish();

private:
    struct Job {
        bool directory;
        std::string path;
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
    std::string FError;  // the first failure's message
    std::thread FThread;
};
