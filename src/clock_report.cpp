/*
 * Turns a register snapshot into the text report. Each PLL register is decoded to a multiplier,
 * the raw and decoded values are printed, and the kHz estimates are then worked out in truncating
 * integer arithmetic. PLL B is printed but feeds no estimate.
 */
#include "clock_report.hpp"

uint32_t reg_to_mult(uint32_t reg)
{
    // Doubling first and halving when the bit is clear loses nothing: 0x10E gives 28 / 1 = 28,
    // 0x00E gives 28 / 2 = 14.
    return ((reg & PLL_MULT_MASK) << 1) / ((reg & PLL_DOUBLE_BIT) ? 1 : 2);
}

// A divider field of 0 is a board state worth reporting, so the estimate
// names the zero field instead of dividing by it.
void print_clock_report(const clock_snapshot &snapshot, FILE *out)
{
    uint32_t mult_a = reg_to_mult(snapshot.pll_a);
    uint32_t mult_b = reg_to_mult(snapshot.pll_b);
    uint32_t mult_c = reg_to_mult(snapshot.pll_c);

    fprintf(out,
            "PLL_A mult 0x%02x (full reg 0x%02x) CPU div 0x%02x AHB div 0x%02x\n"
            "PLL B %02x (full reg 0x%02x)\n"
            "PLL C %02x (full reg 0x%02x) RAM div 0x%02x\n",
            mult_a, snapshot.pll_a, snapshot.cpu_div, snapshot.ahb_div,
            mult_b, snapshot.pll_b,
            mult_c, snapshot.pll_c, snapshot.ram_div);

    if (snapshot.cpu_div == 0) {
        fputs("Estimated CPU speed unknown (CPU div 0)\n", out);
        fputs("Estimated AHB speed unknown (CPU div 0)\n", out);
    } else {
        // At most 62 * 25000 = 1550000, so neither the product nor the cast to int overflows.
        uint32_t cpu_khz = mult_a * REF_CLOCK_KHZ / snapshot.cpu_div;
        fprintf(out, "Estimated CPU speed %dkhz\n", static_cast<int>(cpu_khz));
        if (snapshot.ahb_div == 0)
            fputs("Estimated AHB speed unknown (AHB div 0)\n", out);
        else
            fprintf(out, "Estimated AHB speed %dkhz\n", static_cast<int>(cpu_khz / snapshot.ahb_div));
    }

    if (snapshot.ram_div == 0)
        fputs("Estimated DDR RAM clock unknown (RAM div 0)\n", out);
    else
        fprintf(out, "Estimated DDR RAM clock %dkhz\n",
                static_cast<int>(mult_c * REF_CLOCK_KHZ / snapshot.ram_div));
}
