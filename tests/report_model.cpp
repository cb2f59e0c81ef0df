/*
 * Builds the expected report by appending to a fixed buffer, with size as the write position.
 * Registers are decoded into multipliers and dividers, printed in hex, then turned into estimates
 * in kHz. The text has no terminating zero, so readers must go by size.
 */
#include "report_model.hpp"

namespace {

void put(model_text &m, const char *s)
{
    while (*s)
        m.chars[m.size++] = *s++;
}

void put_digits(model_text &m, uint32_t value, uint32_t base, size_t min_digits)
{
    char digits[16];
    size_t n = 0;
    // Digits come out lowest first and are reversed below; 5 in base 16 with min_digits 2 gives
    // 05.
    do {
        digits[n++] = "0123456789abcdef"[value % base];
        value /= base;
    } while (value != 0 || n < min_digits);
    while (n)
        m.chars[m.size++] = digits[--n];
}

void put_hex(model_text &m, uint32_t value) { put_digits(m, value, 16, 2); }

// A line with a value in kHz, or the name of the zero divider that hides it.
void put_estimate(model_text &m, const char *label, const char *zero_divider, uint32_t khz)
{
    put(m, label);
    if (zero_divider) {
        put(m, "unknown (");
        put(m, zero_divider);
        put(m, " div 0)\n");
    } else {
        put_digits(m, khz, 10, 1);
        put(m, "khz\n");
    }
}

// Bit 8 doubles the low five bits: 0x10C gives 12 * 2 = 24.
uint32_t mult(uint32_t reg) { return (reg & 0x1F) * ((reg >> 8 & 1) ? 2 : 1); }

} // namespace

model_text model_report(const uint32_t regs[6])
{
    uint32_t pll_a = regs[0], pll_b = regs[1], pll_c = regs[2];
    uint32_t cpu = regs[3] & 0x1F, ahb = regs[4] & 0x7, ram = regs[5] & 0x1F;
    model_text m;
    m.size = 0;

    put(m, "PLL_A mult 0x");
    put_hex(m, mult(pll_a));
    put(m, " (full reg 0x");
    put_hex(m, pll_a);
    put(m, ") CPU div 0x");
    put_hex(m, cpu);
    put(m, " AHB div 0x");
    put_hex(m, ahb);
    put(m, "\nPLL B ");
    put_hex(m, mult(pll_b));
    put(m, " (full reg 0x");
    put_hex(m, pll_b);
    put(m, ")\nPLL C ");
    put_hex(m, mult(pll_c));
    put(m, " (full reg 0x");
    put_hex(m, pll_c);
    put(m, ") RAM div 0x");
    put_hex(m, ram);
    put(m, "\n");

    // The product peaks at 62 * 25000 = 1550000, well within 32 bits.
    uint32_t cpu_khz = cpu ? mult(pll_a) * 25000 / cpu : 0;
    put_estimate(m, "Estimated CPU speed ", cpu ? nullptr : "CPU", cpu_khz);
    // A zero CPU divider is named first, even when the AHB field is zero too.
    put_estimate(m, "Estimated AHB speed ", !cpu ? "CPU" : !ahb ? "AHB" : nullptr, ahb ? cpu_khz / ahb : 0);
    put_estimate(m, "Estimated DDR RAM clock ", ram ? nullptr : "RAM", ram ? mult(pll_c) * 25000 / ram : 0);
    return m;
}
