#pragma once

#include <stdint.h>
#include <stdio.h>
#include <sys/time.h>

// Terms of the harmonic sum that one pass computes.
inline constexpr uint32_t BENCH_TERMS = 100;

// One pass of the floating-point work; its sum is thrown away.
void bench_pass();

// The loop runs until a reading has left the start's second and reached its
// microseconds: one second later on a clock that only moves forward.
constexpr bool bench_continues(const timeval &start, const timeval &latest)
{
    return latest.tv_sec == start.tv_sec || latest.tv_usec < start.tv_usec;
}

// The clock is a template argument so that tests can script it while the
// measured loop keeps a direct call to the real one.
template <typename ReadClock>
int run_bogo_bench(FILE *out, ReadClock read_clock)
{
    fputs("BogoCPUBench value ", out);
    timeval start;
    read_clock(start);
    timeval latest = start;
    int passes = 0;
    while (bench_continues(start, latest)) {
        bench_pass();
        ++passes;
        read_clock(latest);
    }
    fprintf(out, "%d\n", passes);
    return passes;
}

// Counts passes for one second of the time of day and prints the count.
int run_bogo_bench();
