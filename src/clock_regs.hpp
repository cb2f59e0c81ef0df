#pragma once

#include <stdint.h>

// The SoC clock register block: one page at a fixed physical address.
inline constexpr uint32_t CLOCK_REGS_PHYS = 0xD8130000;
inline constexpr uint32_t CLOCK_REGS_SIZE = 4096;

// Byte offsets from the start of the page.
inline constexpr uint32_t PLL_A_REG = 0x200;
inline constexpr uint32_t PLL_B_REG = 0x204;
inline constexpr uint32_t PLL_C_REG = 0x208;
inline constexpr uint32_t CPU_DIV_REG = 0x300;
inline constexpr uint32_t AHB_DIV_REG = 0x304;
inline constexpr uint32_t RAM_DIV_REG = 0x310;

inline constexpr uint32_t CPU_DIV_MASK = 0x1F;
inline constexpr uint32_t AHB_DIV_MASK = 0x07;
inline constexpr uint32_t RAM_DIV_MASK = 0x1F;

struct clock_snapshot {
    uint32_t pll_a;
    uint32_t pll_b;
    uint32_t pll_c;
    uint32_t cpu_div;
    uint32_t ahb_div;
    uint32_t ram_div;
};

// Maps the register page through /dev/mem. Never returns on failure: it
// reports the failed call with perror and exits with status 1.
const volatile uint32_t *map_clock_regs();

// Reads each register once, in offset order, and masks the divider fields.
clock_snapshot read_clock_snapshot(const volatile uint32_t *clock_regs);
