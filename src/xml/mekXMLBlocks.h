#pragma once

#include <algorithm>
#include <cstddef>
#include <memory>
#include <new>
#include <vector>

#include "HugePages.h"

// Memory for what reading a document makes (elements, their child lists and
// attribute lists), taken from a few large blocks so that a read makes a
// handful of allocations. Nothing is returned one by one: every block is
// released together when the blocks are cleared or destroyed, so what lives
// in them must be destroyed (or never needed) before that.
class TmekXMLBlocks {
public:
    TmekXMLBlocks() = default;
    TmekXMLBlocks(const TmekXMLBlocks&) = delete;
    TmekXMLBlocks& operator=(const TmekXMLBlocks&) = delete;

    // Room for size bytes at an address aligned to 8.
    void* Allocate(std::size_t size) {
        size = (size + 7) & ~std::size_t{7};
        if (size > static_cast<std::size_t>(FEnd - FNext)) Grow(size);
        void* at = FNext;
        FNext += size;
        return at;
    }

    void Clear() {
        FBlocks.clear();
        FNext = FEnd = nullptr;
        FTotal = 0;
    }

    // Bytes taken from the system.
    std::size_t Reserved() const { return FTotal; }

private:
    void Grow(std::size_t size) {
        // Each block is a sixteenth of what the ones before hold (at least
        // 64 KB): some tens of blocks for a large document, and at most a
        // sixteenth of it unused.
        std::size_t bytes = std::max<std::size_t>(kFirst, FTotal / 16);
        if (bytes < size) bytes = size;
        FBlocks.push_back(std::make_unique_for_overwrite<std::max_align_t[]>(
            (bytes + sizeof(std::max_align_t) - 1) / sizeof(std::max_align_t)));
        FNext = reinterpret_cast<char*>(FBlocks.back().get());
        AdviseHugePages(FNext, bytes);
        FEnd = FNext + bytes;
        FTotal += bytes;
    }

    static constexpr std::size_t kFirst = 64 * 1024;
    std::vector<std::unique_ptr<std::max_align_t[]>> FBlocks;
    char* FNext = nullptr;
    char* FEnd = nullptr;
    std::size_t FTotal = 0;
};
