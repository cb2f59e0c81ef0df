/*
 * Runs read_clock_snapshot on a page in ordinary memory instead of the mapped device, so the test
 * needs no board. Each case writes six registers at their byte offsets and compares the six fields
 * that come back.
 */
#include "clock_regs.hpp"

#include <gtest/gtest.h>

namespace {

// A register page of our own, filled with a pattern that no register read
// should pick up.
struct RegisterPage {
    uint32_t words[CLOCK_REGS_SIZE / 4];

    RegisterPage()
    {
        // A divider read from an unset word would come back as 5 after masking, which no case
        // expects of a divider.
        for (uint32_t &w : words)
            w = 0xA5A5A5A5;
    }
    // Turns a byte offset into a word index, as read_reg does: 0x304 / 4 = 193.
    void set(uint32_t offset, uint32_t value) { words[offset / 4] = value; }
};

TEST(ReadClockSnapshot, KeepsPllsWholeAndMasksDividers)
{
    struct Case {
        uint32_t pll_a, pll_b, pll_c, cpu_reg, ahb_reg, ram_reg;
        clock_snapshot expected;
    };
    // 0x123 has bits above the masks and 3 within them, so each divider reads 3; 0xFFFFFFE0 and
    // 0xFFFFFFF8 have bits only outside their masks and read 0.
    const Case cases[] = {
        {0x10E, 0x05, 0x110, 2, 2, 3, {0x10E, 0x05, 0x110, 2, 2, 3}},
        {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF,
         {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0x1F, 0x07, 0x1F}},
        {0x12345678, 0x9ABCDEF0, 0x0F0F0F0F, 0x123, 0x123, 0x123, {0x12345678, 0x9ABCDEF0, 0x0F0F0F0F, 3, 3, 3}},
        {0, 0, 0, 0xFFFFFFE0, 0xFFFFFFF8, 0xFFFFFFE0, {0, 0, 0, 0, 0, 0}},
    };
    for (const Case &c : cases) {
        RegisterPage page;
        page.set(PLL_A_REG, c.pll_a);
        page.set(PLL_B_REG, c.pll_b);
        page.set(PLL_C_REG, c.pll_c);
        page.set(CPU_DIV_REG, c.cpu_reg);
        page.set(AHB_DIV_REG, c.ahb_reg);
        page.set(RAM_DIV_REG, c.ram_reg);
        clock_snapshot s = read_clock_snapshot(page.words);
        SCOPED_TRACE(testing::Message() << std::hex << "pll_a 0x" << c.pll_a << " cpu reg 0x" << c.cpu_reg);
        EXPECT_EQ(s.pll_a, c.expected.pll_a);
        EXPECT_EQ(s.pll_b, c.expected.pll_b);
        EXPECT_EQ(s.pll_c, c.expected.pll_c);
        EXPECT_EQ(s.cpu_div, c.expected.cpu_div);
        EXPECT_EQ(s.ahb_div, c.expected.ahb_div);
        EXPECT_EQ(s.ram_div, c.expected.ram_div);
    }
}

} // namespace
