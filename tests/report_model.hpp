#pragma once

#include <stddef.h>
#include <stdint.h>

// The one model of the report, which every test that runs pllpeek compares
// it with: the six report lines from raw register values, built digit by
// digit without printf and apart from pllpeek's own code. Plain C++ with no
// runtime library, so that it runs natively and on the ARMv4T target alike.
struct model_text {
    char chars[512];
    size_t size;
};
model_text model_report(const uint32_t regs[6]);
