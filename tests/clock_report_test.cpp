#include "clock_report.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "report_stream.hpp"

namespace {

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
    const Case cases[] = {
        {0x000, 0},      {0x001, 1},      {0x101, 2},      {0x01F, 31},
        {0x11F, 62},     {0x10E, 28},     {0x100, 0},      {0x1E0, 0},
        {0x2E0, 0},      {0x0FF, 31},     {0x0E1, 1},      {0xE0F, 15},
        {0xF0F, 30},     {0xFFFFFFFF, 62}, {0xFFFFFEFF, 31}, {0x80000100, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(reg_to_mult(c.reg), c.mult) << std::hex << "reg 0x" << c.reg;
}

struct ReportCase {
    const char *name;
    clock_snapshot snapshot;
    const char *text;
};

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
    for (const ReportCase &c : report_cases)
        EXPECT_EQ(report_of(c.snapshot), c.text) << c.name;
}

// An independent model of the report, built without printf.
std::string hex2(uint32_t value)
{
    std::string digits;
    do {
        digits.insert(digits.begin(), "0123456789abcdef"[value % 16]);
        value /= 16;
    } while (value != 0);
    return digits.size() < 2 ? "0" + digits : digits;
}

std::string model_report(uint32_t pll_a, uint32_t pll_b, uint32_t pll_c, uint32_t cpu_reg,
                         uint32_t ahb_reg, uint32_t ram_reg)
{
    auto mult = [](uint32_t reg) { return (reg & 0x1F) * ((reg >> 8 & 1) ? 2 : 1); };
    uint32_t cpu = cpu_reg & 0x1F, ahb = ahb_reg & 0x7, ram = ram_reg & 0x1F;
    std::string text = "PLL_A mult 0x" + hex2(mult(pll_a)) + " (full reg 0x" + hex2(pll_a) +
                       ") CPU div 0x" + hex2(cpu) + " AHB div 0x" + hex2(ahb) + "\n" +
                       "PLL B " + hex2(mult(pll_b)) + " (full reg 0x" + hex2(pll_b) + ")\n" +
                       "PLL C " + hex2(mult(pll_c)) + " (full reg 0x" + hex2(pll_c) +
                       ") RAM div 0x" + hex2(ram) + "\n";
    uint64_t cpu_khz = cpu ? uint64_t{mult(pll_a)} * 25000 / cpu : 0;
    text += cpu ? "Estimated CPU speed " + std::to_string(cpu_khz) + "khz\n"
                : "Estimated CPU speed unknown (CPU div 0)\n";
    text += !cpu  ? "Estimated AHB speed unknown (CPU div 0)\n"
            : !ahb ? "Estimated AHB speed unknown (AHB div 0)\n"
                   : "Estimated AHB speed " + std::to_string(cpu_khz / ahb) + "khz\n";
    text += ram ? "Estimated DDR RAM clock " + std::to_string(uint64_t{mult(pll_c)} * 25000 / ram) + "khz\n"
                : "Estimated DDR RAM clock unknown (RAM div 0)\n";
    return text;
}

TEST(ClockReport, ModelAgreesWithWorkedExample)
{
    EXPECT_EQ(model_report(0x10E, 0x05, 0x110, 2, 2, 2), report_cases[0].text);
}

// Random register pages, read and reported, against the model. The page is
// filled with junk around the six registers; divider registers get random
// upper bits, and a quarter of them read zero in their field.
TEST(ClockReport, RandomPagesMatchModel)
{
    std::mt19937 random(20261215);
    auto word = [&] { return static_cast<uint32_t>(random()); };
    auto divider = [&](uint32_t mask) { return random() % 4 == 0 ? word() & ~mask : word(); };
    static uint32_t page[CLOCK_REGS_SIZE / 4];
    for (uint32_t &w : page)
        w = word();
    uint32_t *reg = page;
    for (int run = 0; run < 100000; ++run) {
        uint32_t pll_a = reg[PLL_A_REG / 4] = word(), pll_b = reg[PLL_B_REG / 4] = word(),
                 pll_c = reg[PLL_C_REG / 4] = word(), cpu = reg[CPU_DIV_REG / 4] = divider(0x1F),
                 ahb = reg[AHB_DIV_REG / 4] = divider(0x7), ram = reg[RAM_DIV_REG / 4] = divider(0x1F);
        std::string text = report_of(read_clock_snapshot(page));
        ASSERT_EQ(text, model_report(pll_a, pll_b, pll_c, cpu, ahb, ram))
            << "run " << run << std::hex << " regs 0x" << pll_a << " 0x" << pll_b << " 0x" << pll_c
            << " 0x" << cpu << " 0x" << ahb << " 0x" << ram;
    }
}

} // namespace
