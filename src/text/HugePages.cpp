/*
 * Rounds a memory range inward to whole 2 MB pages and passes those to madvise.
 */
#include "HugePages.h"

#include <sys/mman.h>

#include <cstdint>

void AdviseHugePages(void* data, std::size_t size) {
#ifdef MADV_HUGEPAGE
    constexpr std::uintptr_t kHuge = std::uintptr_t{2} << 20;
    if (size < 2 * kHuge) return;
    const auto start = reinterpret_cast<std::uintptr_t>(data);
    // Rounding inward leaves neighbouring memory alone: 3 MB to 9 MB becomes 4 MB to 8 MB.
    const std::uintptr_t first = (start + kHuge - 1) & ~(kHuge - 1);
    const std::uintptr_t end = (start + size) & ~(kHuge - 1);
    // Advice only: where it is refused, the memory works as before.
    if (end > first) ::madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
#else
    (void)data;
    (void)size;
#endif
}
