// Benchmark loops whose passes are each wrong in one way, compiled as the
// real one is, so that the pass check can be seen to reject them. Each
// counts passes on the time of day, as run_bogo_bench does, and returns the
// count.
#include <stdint.h>
#include <sys/time.h>

#include "bogo_bench.hpp"

namespace {

// The loop as run_bogo_bench runs it, but for the index type, the last term,
// whether the sum is kept and how a term is computed.
template <typename Index, Index last_term, bool keep_sum, typename Term>
int count_passes(Term term)
{
    timeval start;
    gettimeofday(&start, nullptr);
    timeval latest = start;
    int passes = 0;
    while (bench_continues(start, latest)) {
        double sum = 0.0;
        for (Index i = 1; i <= last_term; ++i) {
            Index index = i;
            asm("" : "+r"(index));
            sum += term(index);
        }
        if constexpr (keep_sum)
            asm volatile("" : : "r"(sum));
        ++passes;
        gettimeofday(&latest, nullptr);
    }
    return passes;
}

double right_term(uint32_t i) { return 1.0 / static_cast<double>(static_cast<float>(i)); }

} // namespace

int probe_converts_straight_to_double()
{
    return count_passes<uint32_t, 100, true>([](uint32_t i) { return 1.0 / static_cast<double>(i); });
}

int probe_divides_in_single_precision()
{
    return count_passes<uint32_t, 100, true>(
        [](uint32_t i) { return static_cast<double>(1.0f / static_cast<float>(i)); });
}

int probe_drops_the_sum() { return count_passes<uint32_t, 100, false>(right_term); }

int probe_stops_at_99_terms() { return count_passes<uint32_t, 99, true>(right_term); }

int probe_converts_as_signed()
{
    return count_passes<int32_t, 100, true>(
        [](int32_t i) { return 1.0 / static_cast<double>(static_cast<float>(i)); });
}
