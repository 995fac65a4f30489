#pragma once

#include <chrono>

// The clock the benchmarks time with, and the seconds since a point of it.
using Clock = std::chrono::steady_clock;

inline double Since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}
