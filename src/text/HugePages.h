#pragma once

#include <cstddef>

// Asks the system to back the memory from data to data + size with huge
// pages where it can, before the memory is first touched. A large text or
// block filled once for a whole document otherwise takes one page fault per
// 4 KB, which on a large site costs more than reading it. Only the whole
// huge pages inside the range are asked for; small ranges, and systems that
// have no huge pages or refuse, are left as they are.
void AdviseHugePages(void* data, std::size_t size);
