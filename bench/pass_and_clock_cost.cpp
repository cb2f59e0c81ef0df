// What one pass and one clock reading each cost, timed apart for about a
// second each. The benchmark's figure is about a second over the two
// together, so this tells which of them a core or a kernel moves.
#include <stdio.h>
#include <sys/time.h>

#include "bogo_bench.hpp"

static long microseconds_since(const timeval &start)
{
    timeval now;
    gettimeofday(&now, nullptr);
    return (now.tv_sec - start.tv_sec) * 1000000L + (now.tv_usec - start.tv_usec);
}

// Runs work in batches of 100 until a second has passed; the time of one.
template <typename Work>
static double nanoseconds_each(Work work)
{
    timeval start;
    gettimeofday(&start, nullptr);
    long done = 0, elapsed;
    do {
        for (int i = 0; i < 100; ++i)
            work();
        done += 100;
    } while ((elapsed = microseconds_since(start)) < 1000000);
    return elapsed * 1000.0 / done;
}

int main()
{
    double pass = nanoseconds_each(bench_pass);
    double reading = nanoseconds_each([] {
        timeval now;
        gettimeofday(&now, nullptr);
    });
    printf("one pass %.0f ns, one clock reading %.0f ns: %.0f passes a second\n", pass, reading,
           1e9 / (pass + reading));
    return 0;
}
