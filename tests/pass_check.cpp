// Checks the benchmark's counted loop as compiled into the product: the
// object that pllpeek links, run on the target with every soft-float helper
// and the clock wrapped (-Wl,--wrap). Each helper call is recorded with its
// concrete arguments and result, and the clock is scripted so that exactly
// three passes are counted. Between two clock readings there must be one
// pass: 100 terms in order, each converting the index to single precision
// (ui2f), widening it (f2d), dividing 1.0 by it (ddiv) and adding the
// quotient to a sum that starts at 0.0 (dadd). Five loops whose passes are
// wrong in one way (pass_probes.cpp) must each be rejected first.
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/time.h>

#include "bogo_bench.hpp"

int probe_converts_straight_to_double();
int probe_divides_in_single_precision();
int probe_drops_the_sum();
int probe_stops_at_99_terms();
int probe_converts_as_signed();

namespace {

struct helper_call {
    const char *name;
    uint32_t args[4];
    uint64_t result;
};

helper_call calls[4096];
size_t call_count;
bool recording;

const timeval clock_script[] = {{1000, 500000}, {1000, 600000}, {1000, 999999}, {1001, 500000}};
constexpr int SCRIPTED_PASSES = 3;
size_t readings;

void record(const char *name, uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint64_t result)
{
    if (!recording)
        return;
    if (call_count == sizeof calls / sizeof calls[0]) {
        puts("FAIL more helper calls than three passes make");
        exit(1);
    }
    calls[call_count++] = {name, {a, b, c, d}, result};
}

} // namespace

// Each wrapper takes and returns raw registers, r0-r3 in and r0:r1 out, so
// that nothing here calls a soft-float helper itself.
extern "C" {
#define HELPER(symbol, name)                                                                  \
    uint64_t __real_##symbol(uint32_t, uint32_t, uint32_t, uint32_t);                         \
    uint64_t __wrap_##symbol(uint32_t a, uint32_t b, uint32_t c, uint32_t d)                  \
    {                                                                                         \
        uint64_t result = __real_##symbol(a, b, c, d);                                        \
        record(#name, a, b, c, d, result);                                                    \
        return result;                                                                        \
    }
#include "soft_float_helpers.def"
#undef HELPER

// Read past its script, the clock ends the check at once: the loop missed
// its stop, and nothing else would ever end it.
int __wrap___gettimeofday_time64(timeval *now, void *)
{
    if (readings == sizeof clock_script / sizeof clock_script[0]) {
        puts("FAIL the clock was read past its script: the loop does not stop");
        exit(1);
    }
    recording = true;
    record("clock", 0, 0, 0, 0, 0);
    *now = clock_script[readings++];
    recording = readings < sizeof clock_script / sizeof clock_script[0];
    return 0;
}
}

namespace {

constexpr uint64_t DOUBLE_ONE = 0x3ff0000000000000;

uint64_t pair(const helper_call &call, int first)
{
    return call.args[first] | uint64_t(call.args[first + 1]) << 32;
}

char why[256];

bool wrong(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    vsnprintf(why, sizeof why, format, args);
    va_end(args);
    return false;
}

// The recorded calls of PASSES counted passes, against the right ones.
bool passes_are_right(int passes)
{
    if (passes != SCRIPTED_PASSES)
        return wrong("counted %d passes on a clock scripted for %d", passes, SCRIPTED_PASSES);
    size_t at = 0;
    // The next call, taken when it is NAME and RIGHT holds of it.
    auto next = [&](const char *name, auto right) -> const helper_call * {
        if (at < call_count && strcmp(calls[at].name, name) == 0 && right(calls[at]))
            return &calls[at++];
        return nullptr;
    };
    auto any = [](const helper_call &) { return true; };
    char got[64] = "nothing";
    auto describe_next = [&] {
        if (at < call_count)
            snprintf(got, sizeof got, "%s(0x%x, 0x%x, 0x%x, 0x%x)", calls[at].name, calls[at].args[0],
                     calls[at].args[1], calls[at].args[2], calls[at].args[3]);
        return got;
    };

    if (!next("clock", any))
        return wrong("the loop starts with %s, not a clock reading", describe_next());
    for (int pass = 1; pass <= passes; ++pass) {
        uint64_t sum = 0;
        for (uint32_t i = 1; i <= BENCH_TERMS; ++i) {
            const helper_call *to_float = next("ui2f", [&](const helper_call &c) { return c.args[0] == i; });
            if (!to_float)
                return wrong("pass %d, term %u: want ui2f(%u), got %s", pass, i, i, describe_next());
            const helper_call *widened =
                next("f2d", [&](const helper_call &c) { return c.args[0] == uint32_t(to_float->result); });
            if (!widened)
                return wrong("pass %d, term %u: want f2d of ui2f's result, got %s", pass, i, describe_next());
            const helper_call *quotient = next("ddiv", [&](const helper_call &c) {
                return pair(c, 0) == DOUBLE_ONE && pair(c, 2) == widened->result;
            });
            if (!quotient)
                return wrong("pass %d, term %u: want ddiv(1.0, f2d's result), got %s", pass, i, describe_next());
            const helper_call *added = next("dadd", [&](const helper_call &c) {
                return (pair(c, 0) == sum && pair(c, 2) == quotient->result) ||
                       (pair(c, 0) == quotient->result && pair(c, 2) == sum);
            });
            if (!added)
                return wrong("pass %d, term %u: want dadd(the sum, ddiv's result), got %s", pass, i, describe_next());
            sum = added->result;
        }
        if (!next("clock", any))
            return wrong("pass %d: after 100 terms want a clock reading, got %s", pass, describe_next());
    }
    if (at != call_count)
        return wrong("%zu more calls after the last reading", call_count - at);
    return true;
}

struct counted_loop {
    const char *name;
    int (*run)();
    bool right;
};

const counted_loop loops[] = {
    {"probe_converts_straight_to_double", probe_converts_straight_to_double, false},
    {"probe_divides_in_single_precision", probe_divides_in_single_precision, false},
    {"probe_drops_the_sum", probe_drops_the_sum, false},
    {"probe_stops_at_99_terms", probe_stops_at_99_terms, false},
    {"probe_converts_as_signed", probe_converts_as_signed, false},
    {"run_bogo_bench", [] { return run_bogo_bench(); }, true},
};

} // namespace

int main()
{
    int failures = 0;
    for (const counted_loop &loop : loops) {
        call_count = 0;
        readings = 0;
        recording = false;
        int passes = loop.run();
        fflush(stdout);
        bool right = passes_are_right(passes);
        if (right && loop.right) {
            printf("%s: %d passes, each 100 terms of ui2f, f2d, 1.0 ddiv, dadd into the sum\n", loop.name, passes);
        } else if (!right && !loop.right) {
            printf("rejected %s: %s\n", loop.name, why);
        } else {
            printf(right ? "FAIL the check accepts the wrong loop %s\n" : "FAIL %s: %s\n", loop.name, why);
            ++failures;
        }
    }
    return failures != 0;
}
