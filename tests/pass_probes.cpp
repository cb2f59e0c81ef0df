// Benchmark passes that are each wrong in one way, compiled as the real one
// is, so that check_pass.sh can be seen to reject them.
#include <stdint.h>

void probe_converts_straight_to_double()
{
    double sum = 0.0;
    for (uint32_t i = 1; i <= 100; ++i) {
        uint32_t term = i;
        asm("" : "+r"(term));
        sum += 1.0 / static_cast<double>(term);
    }
    asm volatile("" : : "r"(sum));
}

void probe_divides_in_single_precision()
{
    double sum = 0.0;
    for (uint32_t i = 1; i <= 100; ++i) {
        uint32_t term = i;
        asm("" : "+r"(term));
        sum += 1.0f / static_cast<float>(term);
    }
    asm volatile("" : : "r"(sum));
}

void probe_drops_the_sum()
{
    double sum = 0.0;
    for (uint32_t i = 1; i <= 100; ++i) {
        uint32_t term = i;
        asm("" : "+r"(term));
        sum += 1.0 / static_cast<double>(static_cast<float>(term));
    }
    (void)sum;
}

void probe_stops_at_99_terms()
{
    double sum = 0.0;
    for (uint32_t i = 1; i <= 99; ++i) {
        uint32_t term = i;
        asm("" : "+r"(term));
        sum += 1.0 / static_cast<double>(static_cast<float>(term));
    }
    asm volatile("" : : "r"(sum));
}

void probe_converts_as_signed()
{
    double sum = 0.0;
    for (int32_t i = 1; i <= 100; ++i) {
        int32_t term = i;
        asm("" : "+r"(term));
        sum += 1.0 / static_cast<double>(static_cast<float>(term));
    }
    asm volatile("" : : "r"(sum));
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
