/*
 * Checks the benchmark's stop rule on its own, then the loop built on it with a scripted clock, so
 * that no test waits for real time to pass. For the loop, the pass count, the number of clock
 * readings taken and the text written are all compared.
 */
#include "bogo_bench.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "report_stream.hpp"

namespace {

TEST(BenchContinues, StopsOneSecondPastTheStart)
{
    const timeval start = {1000, 400000};
    struct Case {
        const char *name;
        timeval latest;
        bool continues;
    };
    // The rule compares seconds only for equality, so {1002, 0} goes on because 0 < 400000, while
    // {999, 400000} stops although the clock went back.
    const Case cases[] = {
        {"same reading", {1000, 400000}, true},
        {"later in the same second", {1000, 999999}, true},
        {"next second, one microsecond short", {1001, 399999}, true},
        {"next second, same microsecond", {1001, 400000}, false},
        {"next second, past the microsecond", {1001, 400001}, false},
        {"jumped two seconds, short of the microsecond", {1002, 0}, true},
        {"jumped two seconds, past the microsecond", {1002, 500000}, false},
        {"back a second, short of the microsecond", {999, 399999}, true},
        {"back a second, at the microsecond", {999, 400000}, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(bench_continues(start, c.latest), c.continues) << c.name;
}

// A clock that hands out scripted readings, the first being the start. Read
// past its script, it ends the test at once: the loop missed its stop, and
// nothing else would ever end it.
struct ScriptedClock {
    std::vector<timeval> readings;
    size_t taken = 0;

    void operator()(timeval &now)
    {
        if (taken == readings.size())
            throw std::logic_error("the clock was read past its script");
        now = readings[taken++];
    }
};

TEST(RunBogoBench, CountsPassesUntilTheFirstQualifyingReading)
{
    struct Case {
        const char *name;
        std::vector<timeval> readings;
        int passes;
    };
    // In each script only the last reading stops the loop, so passes is one less than the number
    // of readings, the first being the start.
    const Case cases[] = {
        {"one pass when the first reading qualifies", {{50, 10}, {51, 10}}, 1},
        {"runs to one second", {{50, 10}, {50, 20}, {50, 999999}, {51, 9}, {51, 10}}, 4},
        {"clock stuck in the start second", {{7, 0}, {7, 0}, {7, 0}, {7, 0}, {8, 0}}, 4},
        {"clock jumped two seconds", {{50, 500000}, {52, 100000}, {52, 499999}, {52, 500000}}, 3},
        {"clock went back a second", {{50, 500000}, {49, 600000}}, 1},
    };
    for (const Case &c : cases) {
        ScriptedClock clock{c.readings};
        int passes = 0;
        // run_bogo_bench takes its clock by value; std::ref makes it advance this clock, whose
        // taken count is checked below, and not a copy.
        std::string text = written_text([&](FILE *out) { passes = run_bogo_bench(out, std::ref(clock)); });
        EXPECT_EQ(passes, c.passes) << c.name;
        EXPECT_EQ(clock.taken, c.readings.size()) << c.name << ": one reading at the start and one per pass";
        EXPECT_EQ(text, "BogoCPUBench value " + std::to_string(c.passes) + "\n") << c.name;
    }
}

} // namespace
