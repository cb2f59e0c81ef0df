/*
 * Repeats a 100-term harmonic sum until gettimeofday has moved on one second, counting the passes.
 */
#include "minimal_loop.hpp"

#include <stdint.h>
#include <sys/time.h>

// Volatile: the bound stays unknown at compile time and each sum must be stored.
static volatile uint32_t terms = 100;
static volatile double sink;

int minimal_loop_passes()
{
    timeval start, now;
    gettimeofday(&start, nullptr);
    now = start;
    int passes = 0;
    while (now.tv_sec == start.tv_sec || now.tv_usec < start.tv_usec) {
        double sum = 0.0;
        uint32_t n = terms;
        for (uint32_t i = 1; i <= n; ++i)
            sum += 1.0 / static_cast<double>(static_cast<float>(i));
        sink = sum;
        ++passes;
        gettimeofday(&now, nullptr);
    }
    return passes;
}
