#include <benchmark/benchmark.h>
#include <sys/time.h>

#include "bogo_bench.hpp"

// One pass of pllpeek's benchmark; per_term is the time of one term.
static void BM_bench_pass(benchmark::State &state)
{
    for (auto _ : state)
        bench_pass();
    state.counters["per_term"] = benchmark::Counter(
        BENCH_TERMS, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_bench_pass);

// The clock reading that follows every pass.
static void BM_gettimeofday(benchmark::State &state)
{
    timeval now;
    for (auto _ : state) {
        gettimeofday(&now, nullptr);
        benchmark::DoNotOptimize(now);
    }
}
BENCHMARK(BM_gettimeofday);
