#pragma once

#include <stdint.h>
#include <stdio.h>

// Reads and reports `pages` random register pages and compares each report
// with the model (report_model.hpp). Every word of the page is random; a
// quarter of the divider registers have a zero field under random upper
// bits. Describes the first mismatch on `log` and returns the number of
// mismatches.
int count_report_mismatches(uint32_t seed, int pages, FILE *log);
