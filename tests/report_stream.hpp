#pragma once

#include <stdio.h>
#include <stdlib.h>

#include <string>

// Collects what a function writes to a FILE *, so tests compare exact text.
template <typename Write>
std::string written_text(Write write)
{
    char *buffer = nullptr;
    size_t size = 0;
    FILE *out = open_memstream(&buffer, &size);
    write(out);
    fclose(out);
    std::string text(buffer, size);
    free(buffer);
    return text;
}
