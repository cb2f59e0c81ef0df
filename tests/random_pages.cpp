/*
 * Builds the expected clock report text from six raw register values, then checks the real report
 * against it over a run of pseudo-random register pages. Each round draws the six registers,
 * stores them in the page and prints the real report into memory. It then builds the model text
 * from the same six values and compares the two byte for byte. One generator state runs through
 * the whole check, so a seed always gives the same pages.
 */
#include "random_pages.hpp"

#include <string.h>

#include "clock_regs.hpp"
#include "clock_report.hpp"

namespace {

// Adds no terminating null: size alone marks where the text ends.
void put(model_text &m, const char *s)
{
    while (*s)
        m.chars[m.size++] = *s++;
}

// Digits come out lowest first and are copied back in reverse. The loop body runs before its test,
// so zero still gives a digit; 5 in base 16 with min_digits 2 gives "05".
void put_digits(model_text &m, uint32_t value, uint32_t base, size_t min_digits)
{
    char digits[16];
    size_t n = 0;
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

// The low five bits, doubled when bit 8 is set: 0x10c gives 12 * 2 = 24.
uint32_t mult(uint32_t reg) { return (reg & 0x1F) * ((reg >> 8 & 1) ? 2 : 1); }

// A zero state would stay zero for ever, so the caller must start from a nonzero one.
uint32_t xorshift(uint32_t &state)
{
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
}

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

    // Each division truncates, and the AHB figure divides the already truncated CPU figure. With
    // multiplier 24, cpu 2 and ahb 3, this gives 300000, then 100000.
    uint32_t cpu_khz = cpu ? mult(pll_a) * 25000 / cpu : 0;
    put_estimate(m, "Estimated CPU speed ", cpu ? nullptr : "CPU", cpu_khz);
    // A zero CPU divider is named ahead of a zero AHB one, since the AHB figure depends on both.
    put_estimate(m, "Estimated AHB speed ", !cpu ? "CPU" : !ahb ? "AHB" : nullptr, ahb ? cpu_khz / ahb : 0);
    put_estimate(m, "Estimated DDR RAM clock ", ram ? nullptr : "RAM", ram ? mult(pll_c) * 25000 / ram : 0);
    return m;
}

int count_report_mismatches(uint32_t seed, int pages, FILE *log)
{
    static const uint32_t offsets[6] = {PLL_A_REG, PLL_B_REG, PLL_C_REG, CPU_DIV_REG, AHB_DIV_REG, RAM_DIV_REG};
    static const uint32_t field_masks[6] = {0, 0, 0, CPU_DIV_MASK, AHB_DIV_MASK, RAM_DIV_MASK};
    static uint32_t page[CLOCK_REGS_SIZE / 4];
    uint32_t state = seed ? seed : 1;
    for (uint32_t &word : page)
        word = xorshift(state);

    int mismatches = 0;
    for (int n = 0; n < pages; ++n) {
        uint32_t regs[6];
        for (int r = 0; r < 6; ++r) {
            regs[r] = xorshift(state);
            if (field_masks[r] && xorshift(state) % 4 == 0)
                regs[r] &= ~field_masks[r];
            // The offsets are in bytes and the page is indexed in 32-bit words.
            page[offsets[r] / 4] = regs[r];
        }

        char text[512];
        FILE *out = fmemopen(text, sizeof text, "w");
        print_clock_report(read_clock_snapshot(page), out);
        // The length must be taken while the stream is open; fclose then flushes the text into the
        // buffer.
        long size = ftell(out);
        fclose(out);

        model_text want = model_report(regs);
        if (static_cast<size_t>(size) == want.size && memcmp(text, want.chars, want.size) == 0)
            continue;
        if (mismatches++ == 0)
            fprintf(log, "registers %08x %08x %08x %08x %08x %08x:\n%.*s\nwant:\n%.*s\n", regs[0], regs[1],
                    regs[2], regs[3], regs[4], regs[5], static_cast<int>(size), text,
                    static_cast<int>(want.size), want.chars);
    }
    return mismatches;
}
