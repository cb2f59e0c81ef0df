// The init of the emulated boards with a real kernel. It runs what /runs
// lists, one run per line:
//   NAME [--user] [--close-stdout] [--count-calls | --count-calls-by-registers]
//        PROGRAM [ARGS...]
//     --user             as uid and gid 1000, in no other group
//     --close-stdout     with standard output closed
//     --count-calls      traced: the calls it makes, counted by the number
//                        the kernel reports to a tracer where it reports
//                        one (from 2.6.16 to 2.6.21, and from 5.3), else
//                        by the registers and the svc the run made, read as
//                        the kernel reads them
//     --count-calls-by-registers
//                        the same, by the registers and the svc on every
//                        kernel
// and reports each run on the console, in lines the host picks out of the
// boot messages:
//   @@run NAME stdout|stderr|kernel|calls BASE64
//                         kernel: its log during the run; calls: one line
//                         "NUMBER COUNT" per call made (--count-calls)
//   @@run NAME status N   (128 + N: killed by signal N)
// then "@@board done", and restarts the board, which ends the emulator.
//
// It is built against the same C library as pllpeek, so it runs on every
// kernel pllpeek runs on, old-ABI ones included. No shell is needed.
#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <stddef.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <sys/klog.h>
#include <sys/ptrace.h>
#include <sys/reboot.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// As a board's udev leaves it: root may read and write, the kmem group read.
constexpr gid_t KMEM_GID = 15;
constexpr uid_t BOARD_UID = 1000;

constexpr int SYSLOG_ACTION_READ_CLEAR = 4;
constexpr int SYSLOG_ACTION_CLEAR = 5;
constexpr int SYSLOG_ACTION_CONSOLE_LEVEL = 8;
constexpr int KERN_EMERG_ONLY = 1;

struct run_options {
    bool as_user = false;
    bool close_stdout = false;
    bool count_calls = false;
    bool by_registers = false;
};

// Counts of the calls a traced run makes, by number: the ordinary calls,
// then the ARM-private ones from 0xf0000 on.
constexpr uint32_t ORDINARY_CALLS = 512, PRIVATE_CALLS = 8, ARM_PRIVATE_CALLS = 0xf0000;
uint32_t call_counts[ORDINARY_CALLS + PRIVATE_CALLS];
uint32_t uncounted_calls;

char buffer[64 * 1024];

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
    int fd = open(path, O_RDONLY);
    ssize_t size = fd < 0 ? 0 : read(fd, buffer, sizeof buffer);
    if (fd >= 0)
        close(fd);
    report(name, stream, buffer, size > 0 ? size_t(size) : 0);
}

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

pid_t wait_for(pid_t child, int *status)
{
    pid_t got;
    while ((got = waitpid(child, status, 0)) < 0 && errno == EINTR) {
    }
    return got;
}

void count_call(uint64_t number)
{
    if (number < ORDINARY_CALLS)
        ++call_counts[number];
    else if (number >= ARM_PRIVATE_CALLS && number < ARM_PRIVATE_CALLS + PRIVATE_CALLS)
        ++call_counts[ORDINARY_CALLS + number - ARM_PRIVATE_CALLS];
    else
        ++uncounted_calls;
}

// How the kernel tells a tracer which call a stopped child enters. From 5.3
// PTRACE_GET_SYSCALL_INFO says it; from 2.6.16 to 2.6.21 ARM's
// syscall_trace leaves the number it dispatches in ptrace_message, which
// PTRACE_GETEVENTMSG returns. Otherwise, before 2.6.16 and from 2.6.22 to
// 5.2, only the registers and the svc before the pc tell, read as the kernel
// reads them.
enum class call_report { syscall_info, event_message, registers };

// Kernels from 2.6.16 to 2.6.21, which set ptrace_message at a call's stop.
bool sets_ptrace_message()
{
    utsname name;
    unsigned major, minor, patch;
    return uname(&name) == 0 && sscanf(name.release, "%u.%u.%u", &major, &minor, &patch) == 3 && major == 2 &&
           minor == 6 && patch >= 16 && patch <= 21;
}

// What every ARM kernel's ptrace gives at a call's stop: the registers, r12
// 0 on the way in and 1 on the way out; and the svc before the pc, whose
// immediate holds an old-ABI call's number, 0x900000|n, and is 0 in an EABI
// call, whose number is in r7. So in ARM state, the only state of the
// programs the boards run: a Thumb svc is two bytes, and takes its number
// from r7 even on an old-ABI kernel.
constexpr int ARM_R7 = 7, ARM_IP = 12, ARM_PC = 15, ARM_REGS = 18;
constexpr uint32_t SWI_IMMEDIATE = 0xffffff, OLD_ABI_CALLS = 0x900000;
#define ARM_CALL(name, number, ...) constexpr uint32_t nr_##name = number;
#include "arm_calls.def"
#undef ARM_CALL

// Where a kernel reads a call's number from: an EABI kernel from r7 alone;
// an old-ABI one from the svc immediate alone, where svc 0 is no call; an
// EABI one with the old ABI's calls from a non-zero immediate, else r7.
enum class call_numbers { r7, immediate, immediate_else_r7 };

template <uint32_t Immediate> long svc_with_r7(long r7_value)
{
    register long r7 asm("r7") = r7_value;
    register long r0 asm("r0");
    asm volatile("svc %[number]" : "=r"(r0) : "r"(r7), [number] "i"(Immediate) : "memory");
    return r0;
}

// Where the kernel this init runs on reads a call's number: asked as the C
// library's start-up asks it, sched_yield in the immediate and getpid in r7
// (a kernel that reads r7 answers the process id), then, where it reads the
// immediate, with svc 0 in a child, which only an old-ABI kernel ends.
call_numbers kernel_call_numbers()
{
    static int known = -1;
    if (known < 0) {
        if (svc_with_r7<OLD_ABI_CALLS | nr_sched_yield>(nr_getpid) == getpid()) {
            known = int(call_numbers::r7);
        } else {
            pid_t child = fork();
            if (child == 0)
                _exit(svc_with_r7<0>(nr_getpid) < 0);
            int status = 0;
            bool served = child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status);
            known = int(served ? call_numbers::immediate_else_r7 : call_numbers::immediate);
        }
    }
    return call_numbers(known);
}

// The call that the stopped child enters, as REPORT tells it; false on its
// way out.
bool entered_call(pid_t child, call_report report, uint32_t *number)
{
    unsigned long regs[ARM_REGS];
    if (ptrace(PTRACE_GETREGS, child, nullptr, regs) != 0 || regs[ARM_IP] != 0)
        return false;
    if (report == call_report::event_message) {
        unsigned long message;
        if (ptrace(PTRACE_GETEVENTMSG, child, nullptr, &message) != 0)
            return false;
        *number = uint32_t(message);
        return true;
    }
    call_numbers numbers = kernel_call_numbers();
    if (numbers == call_numbers::r7) {
        *number = uint32_t(regs[ARM_R7]);
        return true;
    }
    errno = 0;
    long swi = ptrace(PTRACE_PEEKTEXT, child, reinterpret_cast<void *>(regs[ARM_PC] - 4), nullptr);
    if (errno != 0)
        return false;
    uint32_t immediate = uint32_t(swi) & SWI_IMMEDIATE;
    if (immediate == 0 && numbers == call_numbers::immediate_else_r7)
        *number = uint32_t(regs[ARM_R7]);
    else
        *number = immediate ^ OLD_ABI_CALLS;
    return true;
}

// Runs the traced child to its end, counting every call it enters as the
// kernel reports it, or by the registers on every kernel, and leaves its
// wait status in *status.
void trace_calls(pid_t child, bool by_registers, int *status)
{
    memset(call_counts, 0, sizeof call_counts);
    uncounted_calls = 0;
    if (wait_for(child, status) != child || !WIFSTOPPED(*status))
        return;
    ptrace(PTRACE_SETOPTIONS, child, nullptr, reinterpret_cast<void *>(PTRACE_O_TRACESYSGOOD));
    call_report report = by_registers ? call_report::registers : call_report::syscall_info;
    int signal = 0;
    for (;;) {
        ptrace(PTRACE_SYSCALL, child, nullptr, reinterpret_cast<void *>(intptr_t(signal)));
        if (wait_for(child, status) != child || !WIFSTOPPED(*status))
            return;
        signal = 0;
        if (WSTOPSIG(*status) != (SIGTRAP | 0x80)) {
            signal = WSTOPSIG(*status);
            continue;
        }
        if (report == call_report::syscall_info) {
            __ptrace_syscall_info info;
            if (ptrace(PTRACE_GET_SYSCALL_INFO, child, reinterpret_cast<void *>(sizeof info), &info) > 0) {
                if (info.op == PTRACE_SYSCALL_INFO_ENTRY)
                    count_call(info.entry.nr);
                continue;
            }
            report = sets_ptrace_message() ? call_report::event_message : call_report::registers;
        }
        uint32_t number;
        if (entered_call(child, report, &number))
            count_call(number);
    }
}

void report_counts(const char *name)
{
    size_t size = 0;
    for (uint32_t i = 0; i < ORDINARY_CALLS + PRIVATE_CALLS; ++i) {
        if (call_counts[i] == 0)
            continue;
        uint32_t number = i < ORDINARY_CALLS ? i : ARM_PRIVATE_CALLS + i - ORDINARY_CALLS;
        size += snprintf(buffer + size, sizeof buffer - size, i < ORDINARY_CALLS ? "%u %u\n" : "%#x %u\n",
                         number, call_counts[i]);
    }
    if (uncounted_calls)
        size += snprintf(buffer + size, sizeof buffer - size, "other %u\n", uncounted_calls);
    report(name, "calls", buffer, size);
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
        else
            break;
    }
    if (!*argv || strncmp(*argv, "--", 2) == 0) {
        printf("@@run %s status 125\n", name);
        return;
    }

    fflush(stdout);
    klogctl(SYSLOG_ACTION_CLEAR, nullptr, 0);
    pid_t child = fork();
    if (child == 0)
        exec_run(options, argv);
    int status = 0;
    if (child > 0 && options.count_calls)
        trace_calls(child, options.by_registers, &status);
    else if (child > 0)
        wait_for(child, &status);
    int kernel_log = klogctl(SYSLOG_ACTION_READ_CLEAR, buffer, sizeof buffer);

    report(name, "kernel", buffer, kernel_log > 0 ? size_t(kernel_log) : 0);
    if (options.count_calls)
        report_counts(name);
    report_file(name, "stdout", "/tmp/stdout");
    report_file(name, "stderr", "/tmp/stderr");
    int code = child < 0 ? 125 : WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
    printf("@@run %s status %d\n", name, code);
}

} // namespace

int main()
{
    // The console has shown the kernel's boot; from here on it carries the
    // runs' lines, which the kernel's messages must not break into.
    klogctl(SYSLOG_ACTION_CONSOLE_LEVEL, nullptr, KERN_EMERG_ONLY);
    // Whatever the console shows before the runs' lines ends on a line of its
    // own: 2.6.14's serial driver sends a NUL in loopback as it starts the
    // port, which qemu 9 and later also hand back to it, and the console
    // echoes as "^@".
    putchar('\n');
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
