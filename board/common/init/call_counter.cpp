#include "call_counter.hpp"

#include <errno.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <sys/ptrace.h>
#include <sys/wait.h>

#include "kernel_entry.hpp"

namespace {

// The ordinary calls, then the ARM-private ones from 0xf0000 on.
constexpr uint32_t ORDINARY_CALLS = 512, PRIVATE_CALLS = 8, ARM_PRIVATE_CALLS = 0xf0000;
uint32_t counts[ORDINARY_CALLS + PRIVATE_CALLS];
uint32_t uncounted;

void count(uint64_t number)
{
    if (number < ORDINARY_CALLS)
        ++counts[number];
    else if (number >= ARM_PRIVATE_CALLS && number < ARM_PRIVATE_CALLS + PRIVATE_CALLS)
        ++counts[ORDINARY_CALLS + number - ARM_PRIVATE_CALLS];
    else
        ++uncounted;
}

pid_t wait_for(pid_t child, int *status)
{
    pid_t got;
    while ((got = waitpid(child, status, 0)) < 0 && errno == EINTR) {
    }
    return got;
}

// How the kernel tells a tracer which call a stopped child enters. From 5.3
// PTRACE_GET_SYSCALL_INFO says it; from 2.6.16 to 2.6.21 ARM's
// syscall_trace leaves the number it dispatches in ptrace_message, which
// PTRACE_GETEVENTMSG returns. Otherwise, before 2.6.16 and from 2.6.22 to
// 5.2, only the registers and the svc before the pc tell, read as the kernel
// reads them.
enum class call_report { syscall_info, event_message, registers };

bool sets_ptrace_message()
{
    kernel_release release = running_kernel();
    return release.major == 2 && release.minor == 6 && release.patch >= 16 && release.patch <= 21;
}

// What every ARM kernel's ptrace gives at a call's stop: the registers, r12
// 0 on the way in and 1 on the way out, and the svc before the pc.
constexpr int ARM_R7 = 7, ARM_IP = 12, ARM_PC = 15, ARM_REGS = 18;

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
    errno = 0;
    long swi = ptrace(PTRACE_PEEKTEXT, child, reinterpret_cast<void *>(regs[ARM_PC] - 4), nullptr);
    if (errno != 0)
        return false;
    *number = call_made(uint32_t(swi), uint32_t(regs[ARM_R7]));
    return true;
}

// The tasks traced: the run, and the children it makes, which the kernel
// stops at their start and the counter follows. So many that the table is
// full would go unfollowed: a run makes a few at most.
struct tasks_traced {
    pid_t task[32];
    size_t live;

    // Whether PID was not among them; it is now.
    bool remember(pid_t pid)
    {
        for (size_t i = 0; i < live; ++i)
            if (task[i] == pid)
                return false;
        if (live < sizeof task / sizeof task[0])
            task[live++] = pid;
        return true;
    }

    // PID has ended: how many are left.
    size_t forget(pid_t pid)
    {
        for (size_t i = 0; i < live; ++i)
            if (task[i] == pid)
                task[i] = task[--live];
        return live;
    }
};

} // namespace

void count_calls(pid_t child, bool by_registers, int *status)
{
    memset(counts, 0, sizeof counts);
    uncounted = 0;
    if (wait_for(child, status) != child || !WIFSTOPPED(*status))
        return;
    long options = PTRACE_O_TRACESYSGOOD | PTRACE_O_TRACEFORK | PTRACE_O_TRACEVFORK | PTRACE_O_TRACECLONE;
    ptrace(PTRACE_SETOPTIONS, child, nullptr, reinterpret_cast<void *>(options));
    call_report report = by_registers ? call_report::registers : call_report::syscall_info;
    tasks_traced tasks = {{child}, 1};
    pid_t task = child;
    int signal = 0, got;
    bool resume = true;
    for (;;) {
        if (resume)
            ptrace(PTRACE_SYSCALL, task, nullptr, reinterpret_cast<void *>(intptr_t(signal)));
        resume = true;
        signal = 0;
        while ((task = waitpid(-1, &got, __WALL)) < 0 && errno == EINTR) {
        }
        if (task < 0)
            return;
        if (!WIFSTOPPED(got)) {
            if (task == child)
                *status = got;
            if (tasks.forget(task) == 0)
                return;
            resume = false;
            continue;
        }
        bool started = tasks.remember(task);
        if (got >> 16 != 0 || (started && WSTOPSIG(got) == SIGSTOP))
            continue;
        if (WSTOPSIG(got) != (SIGTRAP | 0x80)) {
            signal = WSTOPSIG(got);
            continue;
        }
        if (report == call_report::syscall_info) {
            __ptrace_syscall_info info;
            if (ptrace(PTRACE_GET_SYSCALL_INFO, task, reinterpret_cast<void *>(sizeof info), &info) > 0) {
                if (info.op == PTRACE_SYSCALL_INFO_ENTRY)
                    count(info.entry.nr);
                continue;
            }
            report = sets_ptrace_message() ? call_report::event_message : call_report::registers;
        }
        uint32_t number;
        if (entered_call(task, report, &number))
            count(number);
    }
}

size_t counted_calls(char *text, size_t size)
{
    size_t length = 0;
    for (uint32_t i = 0; i < ORDINARY_CALLS + PRIVATE_CALLS && length < size; ++i) {
        if (counts[i] == 0)
            continue;
        uint32_t number = i < ORDINARY_CALLS ? i : ARM_PRIVATE_CALLS + i - ORDINARY_CALLS;
        length += snprintf(text + length, size - length, i < ORDINARY_CALLS ? "%u %u\n" : "%#x %u\n", number,
                           counts[i]);
    }
    if (uncounted && length < size)
        length += snprintf(text + length, size - length, "other %u\n", uncounted);
    return length < size ? length : size;
}
