#pragma once

// Renders the pages of a generation ahead of the walk that writes them, on
// threads of their own, so that rendering (most of the work when few pages
// change) runs side by side with the walk and with itself. The document and
// the tree's frozen index are only read meanwhile; each thread has a renderer
// of its own. Only a bounded number of pages wait rendered at any time.

#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "SiteDocument.h"
#include "SiteTree.h"

class TPageRenderer;

class TRenderAhead {
public:
    // Renders the text at index (from 0) with the thread's own renderer.
    using TRender = std::function<std::string(TPageRenderer& renderer, std::size_t index)>;

    // count texts, in the order the walk takes them.
    TRenderAhead(const TSiteDocument& site, const TSiteTree& tree, std::size_t count,
                 TRender render);
    ~TRenderAhead();
    TRenderAhead(const TRenderAhead&) = delete;
    TRenderAhead& operator=(const TRenderAhead&) = delete;

    // The text at that place, once rendered; takes the texts in order.
    // Raises the error its render met.
    std::string Take(std::size_t index);

private:
    struct Chunk {
        std::vector<std::string> texts;
        std::exception_ptr error;
        bool done = false;
    };

    void Run();

    const TSiteDocument& FSite;
    const TSiteTree& FTree;
    const std::size_t FCount;
    const TRender FRender;
    std::vector<Chunk> FChunks;

    std::mutex FMutex;
    std::condition_variable FChanged;
    std::size_t FNextChunk = 0;  // the next chunk a thread takes up
    std::size_t FTaken = 0;      // chunks the walk is done with
    bool FStopping = false;
    std::vector<std::thread> FThreads;
};
