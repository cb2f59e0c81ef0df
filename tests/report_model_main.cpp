// The model's report, for the scripts that run pllpeek whole:
//   report_model PLL_A PLL_B PLL_C CPU_DIV AHB_DIV RAM_DIV
// the raw register values, in hex with 0x or in decimal.
#include <stdio.h>
#include <stdlib.h>

#include "report_model.hpp"

int main(int argc, char **argv)
{
    if (argc != 7) {
        fputs("usage: report_model PLL_A PLL_B PLL_C CPU_DIV AHB_DIV RAM_DIV\n", stderr);
        return 2;
    }
    uint32_t regs[6];
    for (int i = 0; i < 6; ++i)
        regs[i] = uint32_t(strtoul(argv[i + 1], nullptr, 0));
    model_text m = model_report(regs);
    fwrite(m.chars, 1, m.size, stdout);
    return 0;
}
