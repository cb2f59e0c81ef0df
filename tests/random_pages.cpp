/*
 * Compares the clock report with the model on pseudo-random register values. Each round draws six
 * registers, stores them in one reused page, prints the report into a memory stream and checks
 * length and bytes against the model's text. The seed fixes the whole sequence, so a failing run
 * can be repeated.
 */
#include "random_pages.hpp"

#include <string.h>

#include "clock_regs.hpp"
#include "clock_report.hpp"
#include "report_model.hpp"

namespace {

uint32_t xorshift(uint32_t &state)
{
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
}

} // namespace

int count_report_mismatches(uint32_t seed, int pages, FILE *log)
{
    static const uint32_t offsets[6] = {PLL_A_REG, PLL_B_REG, PLL_C_REG, CPU_DIV_REG, AHB_DIV_REG, RAM_DIV_REG};
    static const uint32_t field_masks[6] = {0, 0, 0, CPU_DIV_MASK, AHB_DIV_MASK, RAM_DIV_MASK};
    static uint32_t page[CLOCK_REGS_SIZE / 4];
    // Xorshift never leaves a zero state, so seed 0 runs as seed 1.
    uint32_t state = seed ? seed : 1;
    for (uint32_t &word : page)
        word = xorshift(state);

    int mismatches = 0;
    for (int n = 0; n < pages; ++n) {
        uint32_t regs[6];
        for (int r = 0; r < 6; ++r) {
            regs[r] = xorshift(state);
            // PLL entries have mask 0 and skip this second draw.
            if (field_masks[r] && xorshift(state) % 4 == 0)
                regs[r] &= ~field_masks[r];
            page[offsets[r] / 4] = regs[r];
        }

        char text[512];
        FILE *out = fmemopen(text, sizeof text, "w");
        print_clock_report(read_clock_snapshot(page), out);
        // The length has to be read before fclose ends the stream.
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
