// Benchmark passes that are each wrong in one way, compiled as the real one
// is, so that check_pass.sh can be seen to reject them.
#include <stdint.h>

namespace {

// A pass as bench_pass computes it, but for the index type, the last term,
// whether the sum is kept and how a term is computed.
template <typename Index, Index last_term, bool keep_sum, typename Term>
inline void pass(Term term)
{
    double sum = 0.0;
    for (Index i = 1; i <= last_term; ++i) {
        Index index = i;
        asm("" : "+r"(index));
        sum += term(index);
    }
    if constexpr (keep_sum)
        asm volatile("" : : "r"(sum));
}

double right_term(uint32_t i) { return 1.0 / static_cast<double>(static_cast<float>(i)); }

} // namespace

void probe_converts_straight_to_double()
{
    pass<uint32_t, 100, true>([](uint32_t i) { return 1.0 / static_cast<double>(i); });
}

void probe_divides_in_single_precision()
{
    pass<uint32_t, 100, true>([](uint32_t i) { return static_cast<double>(1.0f / static_cast<float>(i)); });
}

void probe_drops_the_sum() { pass<uint32_t, 100, false>(right_term); }

void probe_stops_at_99_terms() { pass<uint32_t, 99, true>(right_term); }

void probe_converts_as_signed()
{
    pass<int32_t, 100, true>([](int32_t i) { return 1.0 / static_cast<double>(static_cast<float>(i)); });
}

int main()
{
    probe_converts_straight_to_double();
    probe_divides_in_single_precision();
    probe_drops_the_sum();
    probe_stops_at_99_terms();
    probe_converts_as_signed();
    return 0;
}
