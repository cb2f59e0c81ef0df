/*
 * Checks the multiplier decoding and the exact text of the clock report. Cases read from a file
 * pass through read_clock_snapshot on a page in ordinary memory and then print_clock_report. The
 * same cases are put to model_report, so the model is itself held to hand-written text.
 */
#include "clock_report.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "random_pages.hpp"
#include "report_model.hpp"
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
    // 0x10E holds 14 in its low five bits and has the doubling bit set, so 28; 0xE0F has that bit
    // clear and its other high bits must not count, so 15.
    const Case cases[] = {
        {0x000, 0},      {0x001, 1},      {0x101, 2},      {0x01F, 31},
        {0x11F, 62},     {0x10E, 28},     {0x100, 0},      {0x1E0, 0},
        {0x2E0, 0},      {0x0FF, 31},     {0x0E1, 1},      {0xE0F, 15},
        {0xF0F, 30},     {0xFFFFFFFF, 62}, {0xFFFFFEFF, 31}, {0x80000100, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(reg_to_mult(c.reg), c.mult) << std::hex << "reg 0x" << c.reg;
}

// A hand-written case of report_cases.txt: the page's six registers and
// the report's six lines.
struct report_case {
    std::string name;
    uint32_t regs[6];
    std::string text;
};

std::vector<report_case> report_cases()
{
    std::ifstream file(REPORT_CASES);
    std::vector<report_case> cases;
    std::string line;
    while (std::getline(file, line)) {
        size_t colon = line.find(": ");
        if (line.empty() || line[0] == '#' || colon == std::string::npos)
            continue;
        report_case c{line.substr(0, colon), {}, ""};
        std::istringstream values(line.substr(colon + 2));
        for (uint32_t &reg : c.regs) {
            std::string value;
            values >> value;
            // Base 0 accepts a 0x prefix; a case with fewer than six values makes stoul throw.
            reg = uint32_t(std::stoul(value, nullptr, 0));
        }
        // The count is tested before getline, so a seventh line is never consumed. Report lines
        // are taken verbatim, even blank ones.
        for (int i = 0; i < 6 && std::getline(file, line); ++i)
            c.text += line + "\n";
        cases.push_back(c);
    }
    return cases;
}

TEST(ClockReport, WritesExactText)
{
    const std::vector<report_case> cases = report_cases();
    // Without this, an unreadable file would leave the loop empty and the test passing.
    ASSERT_FALSE(cases.empty()) << "no cases in " << REPORT_CASES;
    static const uint32_t offsets[6] = {PLL_A_REG, PLL_B_REG, PLL_C_REG, CPU_DIV_REG, AHB_DIV_REG, RAM_DIV_REG};
    for (const report_case &c : cases) {
        uint32_t page[CLOCK_REGS_SIZE / 4] = {};
        for (int r = 0; r < 6; ++r)
            page[offsets[r] / 4] = c.regs[r];
        EXPECT_EQ(report_of(read_clock_snapshot(page)), c.text) << c.name;
    }
}

TEST(ClockReport, ModelAgreesWithHandWrittenCases)
{
    for (const report_case &c : report_cases()) {
        model_text m = model_report(c.regs);
        EXPECT_EQ(std::string(m.chars, m.size), c.text) << c.name;
    }
}

TEST(ClockReport, RandomPagesMatchModel)
{
    EXPECT_EQ(count_report_mismatches(20261215, 100000, stderr), 0);
}

} // namespace
