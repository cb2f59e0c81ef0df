/*
 * Checks the clock report against text written out by hand and against the text of model_report.
 * The table of exact texts is used twice, once on print_clock_report and once on the model, so the
 * comparison on generated pages rests on a model held to the same hand-written results. Snapshots
 * are filled in directly, so no register page is read for the table's cases.
 */
#include "clock_report.hpp"

#include <gtest/gtest.h>

#include <string>

#include "random_pages.hpp"
#include "report_stream.hpp"

namespace {

// print_clock_report writes to a FILE, so its output is gathered through written_text to be
// compared as one string.
std::string report_of(const clock_snapshot &snapshot)
{
    return written_text([&](FILE *out) { print_clock_report(snapshot, out); });
}

TEST(RegToMult, DecodesFieldAndDoublingBit)
{
    struct Case {
        uint32_t reg;
        uint32_t mult;
    };
    // Only the low five bits and 0x100 count: 0x2E0 sets none of them and gives 0, 0x1E0 doubles a
    // zero field and stays 0, and 0xF0F gives 15 * 2 = 30.
    const Case cases[] = {
        {0x000, 0},      {0x001, 1},      {0x101, 2},      {0x01F, 31},
        {0x11F, 62},     {0x10E, 28},     {0x100, 0},      {0x1E0, 0},
        {0x2E0, 0},      {0x0FF, 31},     {0x0E1, 1},      {0xE0F, 15},
        {0xF0F, 30},     {0xFFFFFFFF, 62}, {0xFFFFFEFF, 31}, {0x80000100, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(reg_to_mult(c.reg), c.mult) << std::hex << "reg 0x" << c.reg;
}

// The snapshot is initialised by position: PLL A, B and C, then the CPU, AHB and RAM dividers. The
// dividers stand as they are after masking, since the report prints them as given.
struct ReportCase {
    const char *name;
    clock_snapshot snapshot;
    const char *text;
};

// In the first case 0x10E decodes to 28, so CPU is 28 * 25000 / 2 = 350000 and AHB is 350000 / 2 =
// 175000; 0x110 decodes to 32, so RAM is 32 * 25000 / 2 = 400000. A zero CPU divider leaves AHB
// nothing to divide, so both lines name the CPU divider even when the AHB one is 0 too.
const ReportCase report_cases[] = {
    {"worked example", {0x10E, 0x05, 0x110, 2, 2, 2},
     "PLL_A mult 0x1c (full reg 0x10e) CPU div 0x02 AHB div 0x02\n"
     "PLL B 05 (full reg 0x05)\n"
     "PLL C 20 (full reg 0x110) RAM div 0x02\n"
     "Estimated CPU speed 350000khz\n"
     "Estimated AHB speed 175000khz\n"
     "Estimated DDR RAM clock 400000khz\n"},
    {"largest estimates, raw values printed whole", {0xFFFFFFFF, 0xDEADBEEF, 0x80000000, 1, 1, 1},
     "PLL_A mult 0x3e (full reg 0xffffffff) CPU div 0x01 AHB div 0x01\n"
     "PLL B 0f (full reg 0xdeadbeef)\n"
     "PLL C 00 (full reg 0x80000000) RAM div 0x01\n"
     "Estimated CPU speed 1550000khz\n"
     "Estimated AHB speed 1550000khz\n"
     "Estimated DDR RAM clock 0khz\n"},
    {"AHB divides the CPU estimate", {0x10E, 0x00, 0x01F, 2, 4, 31},
     "PLL_A mult 0x1c (full reg 0x10e) CPU div 0x02 AHB div 0x04\n"
     "PLL B 00 (full reg 0x00)\n"
     "PLL C 1f (full reg 0x1f) RAM div 0x1f\n"
     "Estimated CPU speed 350000khz\n"
     "Estimated AHB speed 87500khz\n"
     "Estimated DDR RAM clock 25000khz\n"},
    {"divisions truncate, twice for AHB", {0x01F, 0x11F, 0x01F, 3, 7, 3},
     "PLL_A mult 0x1f (full reg 0x1f) CPU div 0x03 AHB div 0x07\n"
     "PLL B 3e (full reg 0x11f)\n"
     "PLL C 1f (full reg 0x1f) RAM div 0x03\n"
     "Estimated CPU speed 258333khz\n"
     "Estimated AHB speed 36904khz\n"
     "Estimated DDR RAM clock 258333khz\n"},
    {"CPU divider zero", {0x10E, 0x10E, 0x110, 0, 2, 4},
     "PLL_A mult 0x1c (full reg 0x10e) CPU div 0x00 AHB div 0x02\n"
     "PLL B 1c (full reg 0x10e)\n"
     "PLL C 20 (full reg 0x110) RAM div 0x04\n"
     "Estimated CPU speed unknown (CPU div 0)\n"
     "Estimated AHB speed unknown (CPU div 0)\n"
     "Estimated DDR RAM clock 200000khz\n"},
    {"CPU and AHB dividers zero name the CPU divider", {0x10E, 0x00, 0x110, 0, 0, 4},
     "PLL_A mult 0x1c (full reg 0x10e) CPU div 0x00 AHB div 0x00\n"
     "PLL B 00 (full reg 0x00)\n"
     "PLL C 20 (full reg 0x110) RAM div 0x04\n"
     "Estimated CPU speed unknown (CPU div 0)\n"
     "Estimated AHB speed unknown (CPU div 0)\n"
     "Estimated DDR RAM clock 200000khz\n"},
    {"AHB divider zero", {0x10E, 0x00, 0x110, 2, 0, 4},
     "PLL_A mult 0x1c (full reg 0x10e) CPU div 0x02 AHB div 0x00\n"
     "PLL B 00 (full reg 0x00)\n"
     "PLL C 20 (full reg 0x110) RAM div 0x04\n"
     "Estimated CPU speed 350000khz\n"
     "Estimated AHB speed unknown (AHB div 0)\n"
     "Estimated DDR RAM clock 200000khz\n"},
    {"RAM divider zero", {0x10E, 0x00, 0x110, 2, 2, 0},
     "PLL_A mult 0x1c (full reg 0x10e) CPU div 0x02 AHB div 0x02\n"
     "PLL B 00 (full reg 0x00)\n"
     "PLL C 20 (full reg 0x110) RAM div 0x00\n"
     "Estimated CPU speed 350000khz\n"
     "Estimated AHB speed 175000khz\n"
     "Estimated DDR RAM clock unknown (RAM div 0)\n"},
    {"all registers zero", {0, 0, 0, 0, 0, 0},
     "PLL_A mult 0x00 (full reg 0x00) CPU div 0x00 AHB div 0x00\n"
     "PLL B 00 (full reg 0x00)\n"
     "PLL C 00 (full reg 0x00) RAM div 0x00\n"
     "Estimated CPU speed unknown (CPU div 0)\n"
     "Estimated AHB speed unknown (CPU div 0)\n"
     "Estimated DDR RAM clock unknown (RAM div 0)\n"},
};

TEST(ClockReport, WritesExactText)
{
    // A std::string compared with a char pointer compares contents, so spacing, zero padding and
    // the final newline all count.
    for (const ReportCase &c : report_cases)
        EXPECT_EQ(report_of(c.snapshot), c.text) << c.name;
}

// The array reference accepts exactly six values; an array of another length does not compile.
std::string model_of(const uint32_t (&regs)[6])
{
    model_text m = model_report(regs);
    // Built from the stated size, so the result does not depend on a terminating null in chars.
    return std::string(m.chars, m.size);
}

TEST(ClockReport, ModelAgreesWithHandWrittenCases)
{
    for (const ReportCase &c : report_cases) {
        const clock_snapshot &s = c.snapshot;
        // Must keep the order of the clock_snapshot fields: all six are uint32_t, so a swap would
        // still compile. The table's dividers fit within their masks, so masking them again would
        // change nothing.
        const uint32_t regs[6] = {s.pll_a, s.pll_b, s.pll_c, s.cpu_div, s.ahb_div, s.ram_div};
        EXPECT_EQ(model_of(regs), c.text) << c.name;
    }
}

TEST(ClockReport, RandomPagesMatchModel)
{
    // Only a count of exactly 0 passes, so one counted mismatch is enough to fail the test.
    EXPECT_EQ(count_report_mismatches(20261215, 100000, stderr), 0);
}

} // namespace
