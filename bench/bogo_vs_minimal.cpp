// Runs pllpeek's benchmark and the minimal loop in turn, first one then the
// other leading. Far more passes than the minimal loop means work was
// skipped; far fewer, overhead in the loop.
#include <stdio.h>

#include "bogo_bench.hpp"
#include "minimal_loop.hpp"

static double round_ratio(bool bogo_first)
{
    int bogo = 0, minimal = 0;
    if (bogo_first)
        bogo = run_bogo_bench();
    minimal = minimal_loop_passes();
    printf("minimal loop value %d\n", minimal);
    if (!bogo_first)
        bogo = run_bogo_bench();
    fflush(stdout);
    return static_cast<double>(bogo) / minimal;
}

int main()
{
    // Warm-up round: an emulator translates the code on its first use.
    puts("warm-up:");
    round_ratio(true);

    const int rounds = 6;
    double ratio_sum = 0;
    for (int round = 0; round < rounds; ++round)
        ratio_sum += round_ratio(round % 2 == 0);
    double ratio = ratio_sum / rounds;
    printf("pllpeek / minimal loop over %d rounds: %.3f (%s 10%%)\n", rounds, ratio,
           ratio > 0.9 && ratio < 1.1 ? "within" : "NOT within");
    return 0;
}
