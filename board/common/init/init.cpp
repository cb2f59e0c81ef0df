// The init of the emulated boards with a real kernel. It runs what /runs
// lists, one run per line:
//   NAME [--user] [--close-stdout] [--count-calls | --count-calls-by-registers]
//        [--settled] PROGRAM [ARGS...]
//     --user             as uid and gid 1000, in no other group
//     --close-stdout     with standard output closed
//     --count-calls      traced: the calls it makes, counted by the number
//                        the kernel reports to a tracer where it reports
//                        one (from 2.6.16 to 2.6.21, and from 5.3), else
//                        by the registers and the svc the run made, read as
//                        the kernel reads them (call_counter.cpp)
//     --count-calls-by-registers
//                        the same, by the registers and the svc on every
//                        kernel
//     --settled          once the board's core is the init's alone, as on a
//                        board long after its boot
// and reports each run on the console (console.hpp): what it wrote, the
// kernel's log meanwhile, the calls it made, its status; then restarts the
// board, which ends the emulator. Run as /init --call-numbers, it says where
// it reads a call's number on this kernel (kernel_entry.hpp), and ends.
//
// It is built against the same C library as pllpeek, so it runs on every
// kernel pllpeek runs on, old-ABI ones included. No shell is needed.
#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <stdio.h>
#include <string.h>
#include <sys/klog.h>
#include <sys/mount.h>
#include <sys/ptrace.h>
#include <sys/reboot.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "call_counter.hpp"
#include "console.hpp"
#include "kernel_entry.hpp"

namespace {

// As a board's udev leaves it: root may read and write, the kmem group read.
constexpr gid_t KMEM_GID = 15;
constexpr uid_t BOARD_UID = 1000;

constexpr int SYSLOG_ACTION_READ_CLEAR = 4;
constexpr int SYSLOG_ACTION_CLEAR = 5;

struct run_options {
    bool as_user = false;
    bool close_stdout = false;
    bool count_calls = false;
    bool by_registers = false;
    bool settled = false;
};

char buffer[64 * 1024];

[[noreturn]] void exec_run(const run_options &options, char **argv)
{
    int out = open("/tmp/stdout", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err = open("/tmp/stderr", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(out, STDOUT_FILENO);
    dup2(err, STDERR_FILENO);
    close(out);
    close(err);
    if (options.as_user &&
        (setgroups(0, nullptr) != 0 || setgid(BOARD_UID) != 0 || setuid(BOARD_UID) != 0)) {
        perror("init: becoming the board user");
        _exit(126);
    }
    if (options.close_stdout)
        close(STDOUT_FILENO);
    // The tracer finds the run stopped after execv, before its first call.
    if (options.count_calls && ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) {
        perror("init: being traced");
        _exit(126);
    }
    execv(argv[0], argv);
    perror("init: exec");
    _exit(127);
}

// The clock ticks that the board's tasks have spent, all of them and the
// init's, as /proc counts them; false where the kernel has no /proc.
bool ticks_spent(unsigned long long *all, unsigned long long *init)
{
    static char text[1024];
    unsigned long long user, nice, system, idle, iowait, irq, softirq, steal, own_user, own_system;
    int fd = open("/proc/stat", O_RDONLY);
    ssize_t size = fd < 0 ? -1 : read(fd, text, sizeof text - 1);
    if (fd >= 0)
        close(fd);
    if (size <= 0)
        return false;
    text[size] = '\0';
    if (sscanf(text, "cpu %llu %llu %llu %llu %llu %llu %llu %llu", &user, &nice, &system, &idle, &iowait, &irq,
               &softirq, &steal) != 8)
        return false;
    *all = user + nice + system + irq + softirq + steal;
    fd = open("/proc/self/stat", O_RDONLY);
    size = fd < 0 ? -1 : read(fd, text, sizeof text - 1);
    if (fd >= 0)
        close(fd);
    if (size <= 0)
        return false;
    text[size] = '\0';
    // After "(comm) ", the fields from the state on: utime is the 12th.
    const char *after = strrchr(text, ')');
    if (!after || sscanf(after + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu", &own_user,
                         &own_system) != 2)
        return false;
    *init = own_user + own_system;
    return true;
}

// Waits until the board's tasks have spent nine tenths of a tenth of a
// second's ticks as the init's, twenty seconds at most. Right after its
// boot a kernel may go on with work of its own: under qemu, Linux 6.12 and
// 7.2 test their crypto algorithms in the background for seconds, and a run
// then gets half the board's core (doc/measured.md); on a real board that
// work is done long before. A kernel without /proc cannot tell.
void settle()
{
    mkdir("/proc", 0555);
    mount("proc", "/proc", "proc", 0, nullptr);
    for (int window = 0; window < 200; ++window) {
        unsigned long long all, init, all_after, init_after;
        if (!ticks_spent(&all, &init))
            return;
        timespec start, now;
        clock_gettime(CLOCK_MONOTONIC, &start);
        do
            clock_gettime(CLOCK_MONOTONIC, &now);
        while ((now.tv_sec - start.tv_sec) * 1000000000 + now.tv_nsec - start.tv_nsec < 100000000);
        if (!ticks_spent(&all_after, &init_after))
            return;
        if ((init_after - init) * 10 >= (all_after - all) * 9)
            return;
    }
}

// Runs one line of /runs, split into words in place.
void run(char **words)
{
    const char *name = words[0];
    run_options options;
    char **argv = words + 1;
    for (; *argv && strncmp(*argv, "--", 2) == 0; ++argv) {
        if (strcmp(*argv, "--user") == 0)
            options.as_user = true;
        else if (strcmp(*argv, "--close-stdout") == 0)
            options.close_stdout = true;
        else if (strcmp(*argv, "--count-calls") == 0)
            options.count_calls = true;
        else if (strcmp(*argv, "--count-calls-by-registers") == 0)
            options.count_calls = options.by_registers = true;
        else if (strcmp(*argv, "--settled") == 0)
            options.settled = true;
        else
            break;
    }
    if (!*argv || strncmp(*argv, "--", 2) == 0) {
        printf("@@run %s status 125\n", name);
        return;
    }

    if (options.settled)
        settle();
    fflush(stdout);
    klogctl(SYSLOG_ACTION_CLEAR, nullptr, 0);
    pid_t child = fork();
    if (child == 0)
        exec_run(options, argv);
    int status = 0;
    if (child > 0 && options.count_calls)
        count_calls(child, options.by_registers, &status);
    else if (child > 0)
        while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
    int kernel_log = klogctl(SYSLOG_ACTION_READ_CLEAR, buffer, sizeof buffer);

    report(name, "kernel", buffer, kernel_log > 0 ? size_t(kernel_log) : 0);
    if (options.count_calls)
        report(name, "calls", buffer, counted_calls(buffer, sizeof buffer));
    report_file(name, "stdout", "/tmp/stdout");
    report_file(name, "stderr", "/tmp/stderr");
    int code = child < 0 ? 125 : WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
    printf("@@run %s status %d\n", name, code);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 2 && strcmp(argv[1], "--call-numbers") == 0) {
        puts(call_numbers_name(kernel_call_numbers()));
        return 0;
    }
    // The console has shown the kernel's boot; from here on it carries the
    // runs' lines.
    take_console();
    mkdir("/dev", 0755);
    mkdir("/tmp", 01777);
    mknod("/dev/mem", S_IFCHR | 0640, makedev(1, 1));
    // Asked before the runs, so that its calls fall in no run's log.
    kernel_call_numbers();
    chown("/dev/mem", 0, KMEM_GID);
    chmod("/dev/mem", 0640);

    static char runs[16 * 1024];
    int fd = open("/runs", O_RDONLY);
    ssize_t size = fd < 0 ? -1 : read(fd, runs, sizeof runs - 1);
    if (size < 0)
        perror("init: /runs");
    for (char *line = runs; size > 0 && line < runs + size;) {
        char *end = strchr(line, '\n');
        if (end)
            *end = '\0';
        char *words[32];
        size_t count = 0;
        for (char *word = strtok(line, " \t"); word && count < 31; word = strtok(nullptr, " \t"))
            words[count++] = word;
        words[count] = nullptr;
        if (count > 0 && words[0][0] != '#')
            run(words);
        line = end ? end + 1 : runs + size;
    }

    puts("@@board done");
    fflush(stdout);
    sync();
    reboot(RB_AUTOBOOT);
    return 0;
}
