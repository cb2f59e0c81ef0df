#pragma once

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

// An independent model of the six report lines from raw register values,
// built digit by digit without printf. Plain C++ with no runtime library, so
// the same check runs natively and on the ARMv4T target.
struct model_text {
    char chars[512];
    size_t size;
};
model_text model_report(const uint32_t regs[6]);

// Reads and reports `pages` random register pages and compares each report
// with the model. Every word of the page is random; a quarter of the divider
// registers have a zero field under random upper bits. Describes the first
// mismatch on `log` and returns the number of mismatches.
int count_report_mismatches(uint32_t seed, int pages, FILE *log);
