#include <stdio.h>

#include "bogo_bench.hpp"
#include "clock_regs.hpp"
#include "clock_report.hpp"

// What `strings pllpeek` answers when asked which release a board carries.
[[gnu::used, gnu::retain]] static const char version[] = "pllpeek " PLLPEEK_VERSION;

int main()
{
    const volatile uint32_t *clock_regs = map_clock_regs();
    clock_snapshot snapshot = read_clock_snapshot(clock_regs);
    print_clock_report(snapshot, stdout);
    run_bogo_bench();

    // A report that never reached its reader is a failure, e.g. on a full disk.
    if (fflush(stdout) != 0 || ferror(stdout)) {
        perror("write");
        return 1;
    }
    return 0;
}
