#include "console.hpp"

#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <unistd.h>

void report(const char *name, const char *stream, const char *data, size_t size)
{
    static const char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (size_t line = 0; line < size; line += 57) {
        printf("@@run %s %s ", name, stream);
        for (size_t i = line; i < size && i < line + 57; i += 3) {
            uint32_t group = uint32_t(uint8_t(data[i])) << 16;
            if (i + 1 < size)
                group |= uint32_t(uint8_t(data[i + 1])) << 8;
            if (i + 2 < size)
                group |= uint8_t(data[i + 2]);
            putchar(digits[group >> 18 & 63]);
            putchar(digits[group >> 12 & 63]);
            putchar(i + 1 < size ? digits[group >> 6 & 63] : '=');
            putchar(i + 2 < size ? digits[group & 63] : '=');
        }
        putchar('\n');
    }
}

void report_file(const char *name, const char *stream, const char *path)
{
    static char contents[64 * 1024];
    int fd = open(path, O_RDONLY);
    ssize_t size = fd < 0 ? 0 : read(fd, contents, sizeof contents);
    if (fd >= 0)
        close(fd);
    report(name, stream, contents, size > 0 ? size_t(size) : 0);
}
