#include "console.hpp"

#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <sys/klog.h>
#include <termios.h>
#include <unistd.h>

void take_console()
{
    constexpr int SYSLOG_ACTION_CONSOLE_LEVEL = 8, KERN_EMERG_ONLY = 1;
    klogctl(SYSLOG_ACTION_CONSOLE_LEVEL, nullptr, KERN_EMERG_ONLY);
    // 2.6.14's serial driver sends a NUL in loopback as it starts the port,
    // which qemu 9 and later hand back to it when they will, and a console
    // that echoes shows it as "^@": before the newline below, or, were the
    // echo left on, in the middle of a run's line.
    termios console;
    if (tcgetattr(STDIN_FILENO, &console) == 0) {
        console.c_lflag &= ~tcflag_t(ECHO);
        tcsetattr(STDIN_FILENO, TCSANOW, &console);
    }
    putchar('\n');
}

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
