#pragma once

#include <stdint.h>
#include <stdio.h>

#include "clock_regs.hpp"

// Every PLL multiplies this 25 MHz reference.
inline constexpr uint32_t REF_CLOCK_KHZ = 25000;

// PLL register fields: a 5-bit multiplier and a bit that doubles it.
inline constexpr uint32_t PLL_MULT_MASK = 0x1F;
inline constexpr uint32_t PLL_DOUBLE_BIT = 0x100;

uint32_t reg_to_mult(uint32_t reg);

// Writes the three register lines and the CPU, AHB and DDR RAM estimates.
void print_clock_report(const clock_snapshot &snapshot, FILE *out);
