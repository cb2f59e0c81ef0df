// Runs pllpeek's benchmark and the minimal loop in turn, first one then the
// other leading. Far more passes than the minimal loop means work was
// skipped; far fewer, overhead in the loop.
#include <stdio.h>
#include <stdlib.h>

#include "bogo_bench.hpp"
#include "minimal_loop.hpp"

static double round_ratio(bool bogo_first)
{
    int bogo = 0;
    if (bogo_first)
        bogo = run_bogo_bench();
    int minimal = minimal_loop_passes();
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

    // The median round, since an emulated core's speed wanders.
    const int rounds = 10;
    double ratios[rounds];
    for (int round = 0; round < rounds; ++round)
        ratios[round] = round_ratio(round % 2 == 0);
    qsort(ratios, rounds, sizeof ratios[0], [](const void *a, const void *b) {
        double x = *static_cast<const double *>(a), y = *static_cast<const double *>(b);
        return (x > y) - (x < y);
    });
    double median = (ratios[rounds / 2 - 1] + ratios[rounds / 2]) / 2;
    printf("pllpeek / minimal loop, median of %d rounds: %.3f (%s 10%%)\n", rounds, median,
           median > 0.9 && median < 1.1 ? "within" : "NOT within");
    return 0;
}
