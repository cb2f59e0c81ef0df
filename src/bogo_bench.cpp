#include "bogo_bench.hpp"

void bench_pass()
{
    double sum = 0.0;
    for (uint32_t i = 1; i <= BENCH_TERMS; ++i) {
        uint32_t term = i;
        // Every term is known at compile time; hiding the index's value makes
        // each conversion, division and addition happen at run time.
        asm("" : "+r"(term));
        sum += 1.0 / static_cast<double>(static_cast<float>(term));
    }
    // The sum is never used; this keeps the pass from being dropped.
    asm volatile("" : : "r"(sum));
}

int run_bogo_bench()
{
    return run_bogo_bench(stdout, [](timeval &now) { gettimeofday(&now, nullptr); });
}
