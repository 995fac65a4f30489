/*
 * Worker threads render texts in chunks while one caller collects them in order through Take. A
 * thread claims the next chunk under the mutex, renders it unlocked, and publishes it under the
 * mutex again. Take waits for the chunk it needs and, on emptying it, moves the window that limits
 * how far the threads may go. One condition variable serves both directions.
 */
#include "RenderAhead.h"

#include <algorithm>

#include "PageRenderer.h"

namespace {

// Pages rendered together, and how far the threads may run ahead of the walk.
constexpr std::size_t kChunkPages = 32;
constexpr std::size_t kChunksAhead = 16;

std::size_t ThreadCount() {
    // hardware_concurrency may return 0 when the number is unknown; the clamp then gives one
    // thread.
    return std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 4);
}

}  // namespace

TRenderAhead::TRenderAhead(const TSiteDocument& site, const TSiteTree& tree, std::size_t count,
                           TRender render)
    : FSite(site),
      FTree(tree),
      FCount(count),
      FRender(std::move(render)),
      FChunks((count + kChunkPages - 1) / kChunkPages) {
    // The division above rounds up: 100 texts make 4 chunks, the last of 4 texts. With no texts
    // there are no chunks and no thread starts.
    const std::size_t threads = std::min(ThreadCount(), FChunks.size());
    for (std::size_t i = 0; i < threads; ++i) FThreads.emplace_back(&TRenderAhead::Run, this);
}

TRenderAhead::~TRenderAhead() {
    {
        // The flag is set under the mutex so that a thread about to wait cannot miss it. A thread
        // in the middle of a chunk finishes it before it ends.
        std::lock_guard lock(FMutex);
        FStopping = true;
    }
    FChanged.notify_all();
    for (std::thread& thread : FThreads) thread.join();
}

void TRenderAhead::Run() {
    TPageRenderer renderer(FSite, FTree);
    std::unique_lock lock(FMutex);
    for (;;) {
        FChanged.wait(lock, [&] {
            return FStopping || FNextChunk >= FChunks.size() || FNextChunk < FTaken + kChunksAhead;
        });
        if (FStopping || FNextChunk >= FChunks.size()) return;
        const std::size_t index = FNextChunk++;
        lock.unlock();

        // FChunks keeps its size after construction, so the reference stays valid without the
        // lock.
        Chunk& chunk = FChunks[index];
        const std::size_t first = index * kChunkPages;
        const std::size_t last = std::min(first + kChunkPages, FCount);
        std::vector<std::string> texts;
        texts.reserve(last - first);
        std::exception_ptr error;
        try {
            for (std::size_t index = first; index < last; ++index) {
                texts.push_back(FRender(renderer, index));
            }
        } catch (...) {
            // The texts finished before the error are kept; their number tells Take where the
            // render stopped.
            error = std::current_exception();
        }

        lock.lock();
        chunk.texts = std::move(texts);
        chunk.error = error;
        chunk.done = true;
        FChanged.notify_all();
    }
}

std::string TRenderAhead::Take(std::size_t index) {
    const std::size_t number = index / kChunkPages;
    Chunk& chunk = FChunks[number];
    std::unique_lock lock(FMutex);
    FChanged.wait(lock, [&] { return chunk.done; });
    const std::size_t offset = index % kChunkPages;
    // A render that failed fails the page it stopped at.
    if (chunk.error && offset >= chunk.texts.size()) std::rethrow_exception(chunk.error);
    std::string text = std::move(chunk.texts[offset]);
    // Taking text 31 empties chunk 0 and sets FTaken to 1, which lets chunk 16 start. Skipping the
    // last text of a chunk would leave the window where it is.
    if (offset + 1 == chunk.texts.size() && !chunk.error) {
        chunk.texts = {};
        FTaken = number + 1;
        FChanged.notify_all();
    }
    return text;
}
