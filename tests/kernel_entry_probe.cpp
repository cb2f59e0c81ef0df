// Tells how a kernel enters system calls and which calls it serves, for a
// test to compare with what the kernel it stands for did, one answer a line,
// NAME=ANSWER, in the words of a board's expected.conf (tests/kernel_board.sh
// says what each means): the kuser helpers' version, where a call's number
// is read from, whether a call after Linux 2.6.14's last one is served, how
// the old ABI's indirect call takes its number, what a call made the EABI's
// way, svc 0, comes to; then what each call of arm_calls.def answers, named
// as there, each made the old ABI's way in a child process of its own. Then
// it makes a call through each of the C library's two paths for calls whose
// number is known only at run time, the cancellation-point path (it links
// pthread_cancel, which brings that path in), libc_open, and syscall(),
// libc_syscall.
//   kernel_entry_probe [--libc-only | --split-call | --svc0 | --armv5te]
// --libc-only: the C library's calls alone, no call made by hand.
// --split-call: one call alone, getppid in the svc immediate and getpgrp in
// r7, for a tracer to count as the call that ran.
// --svc0: one call alone, getpid the EABI way, svc 0 with 20 in r7, in this
// process, which a tracer may run: what it answers, svc0_traced, or the
// signal it ends in.
// --armv5te: one instruction that ARMv5TE has and ARMv4T lacks, clz, which
// runs, armv5te_instruction=runs, or ends the probe with SIGILL, as a file
// built for a later core ends on an ARM920T.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern "C" void *__aeabi_read_tp();

namespace {

// The numbers of the one table: its calls, nr_open and the like; the old
// ABI's base; the calls of the probe's own questions: a split call, the
// indirect call, a call after 2.6.14's last.
#define ARM_CALL(name, number, ...) constexpr uint32_t nr_##name = number;
#define ARM_NUMBER(name, number) constexpr uint32_t nr_##name = number;
#include "arm_calls.def"
const volatile uint32_t *const kuser_helper_version = reinterpret_cast<uint32_t *>(0xffff0ffc);

// A call as old-ABI code makes it: the number in the svc immediate, and in
// r7 too for a kernel that reads r7.
template <uint32_t N> long old_abi_call(long a = 0, long b = 0, long c = 0, long d = 0, long e = 0, long f = 0)
{
    register long r0 asm("r0") = a;
    register long r1 asm("r1") = b;
    register long r2 asm("r2") = c;
    register long r3 asm("r3") = d;
    register long r4 asm("r4") = e;
    register long r5 asm("r5") = f;
    register long r7 asm("r7") = N;
    asm volatile("svc %[number]"
                 : "+r"(r0)
                 : "r"(r1), "r"(r2), "r"(r3), "r"(r4), "r"(r5), "r"(r7), [number] "i"(nr_old_abi_base | N)
                 : "memory");
    return r0;
}

// A call with IMMEDIATE in the svc and R7 in r7: an old-ABI call names
// 0x900000|n in the immediate, an EABI call makes svc 0 with n in r7, and a
// call that names one call in each runs the one the kernel reads.
template <uint32_t Immediate, uint32_t R7> long svc_call()
{
    register long r7 asm("r7") = R7;
    register long r0 asm("r0");
    asm volatile("svc %[number]" : "=r"(r0) : "r"(r7), [number] "i"(Immediate) : "memory");
    return r0;
}

// Where the kernel takes a call's number from: sched_yield in the svc
// immediate, getpid in r7; the first yields and answers 0.
const char *number_from()
{
    long r0 = svc_call<nr_old_abi_base | nr_sched_yield, nr_getpid>();
    return r0 == 0 ? "immediate" : r0 == getpid() ? "r7" : "neither";
}

const char *answer(long result, long pid)
{
    static char text[32];
    if (result == pid)
        return "pid";
    if (result == -ENOSYS)
        return "ENOSYS";
    if (result == -EINTR)
        return "EINTR";
    if (result >= 0)
        return "descriptor";
    snprintf(text, sizeof text, "error-%ld", -result);
    return text;
}

// Room for whatever a call writes back: a time, a window size, an offset.
uint64_t out[4];
uint32_t futex_word;
const timespec no_time = {0, 0};
iovec no_data = {nullptr, 0};

// Each call of the table with arguments that do no harm, in a child that
// ends after it.
long call_exit()                  { return old_abi_call<nr_exit>(0); }
long call_open()                  { return old_abi_call<nr_open>(long("/"), O_RDONLY); }
long call_close()                 { return old_abi_call<nr_close>(STDIN_FILENO); }
long call_getpid()                { return old_abi_call<nr_getpid>(); }
long call_ioctl()                 { return old_abi_call<nr_ioctl>(STDOUT_FILENO, TIOCGWINSZ, long(out)); }
long call_gettimeofday()          { return old_abi_call<nr_gettimeofday>(long(out), 0); }
long call__llseek()               { return old_abi_call<nr__llseek>(STDOUT_FILENO, 0, 0, long(out), SEEK_CUR); }
long call_writev()                { return old_abi_call<nr_writev>(STDOUT_FILENO, long(&no_data), 0); }
long call_sched_yield()           { return old_abi_call<nr_sched_yield>(); }
long call_sched_rr_get_interval() { return old_abi_call<nr_sched_rr_get_interval>(0, long(out)); }
long call_nanosleep()             { return old_abi_call<nr_nanosleep>(long(&no_time), 0); }
long call_poll()                  { return old_abi_call<nr_poll>(0, 0, 0); }
long call_mmap2()
{
    return old_abi_call<nr_mmap2>(0, 4096, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
}
long call_fcntl64()               { return old_abi_call<nr_fcntl64>(STDOUT_FILENO, F_DUPFD, 0); }
long call_futex()                 { return old_abi_call<nr_futex>(long(&futex_word), 1 /* FUTEX_WAKE */, 1); }
long call_exit_group()            { return old_abi_call<nr_exit_group>(0); }
long call_set_tid_address()       { return old_abi_call<nr_set_tid_address>(long(&futex_word)); }
long call_clock_gettime()         { return old_abi_call<nr_clock_gettime>(CLOCK_REALTIME, long(out)); }
long call_clock_getres()          { return old_abi_call<nr_clock_getres>(CLOCK_REALTIME, long(out)); }
long call_clock_gettime64()       { return old_abi_call<nr_clock_gettime64>(CLOCK_REALTIME, long(out)); }
long call_breakpoint()            { return old_abi_call<nr_breakpoint>(); }
long call_cacheflush()            { return old_abi_call<nr_cacheflush>(long(out), long(out + 4), 0); }
long call_usr26()                 { return old_abi_call<nr_usr26>(); }
long call_usr32()                 { return old_abi_call<nr_usr32>(); }
long call_set_tls()               { return old_abi_call<nr_set_tls>(long(__aeabi_read_tp())); }
long call_get_tls()               { return old_abi_call<nr_get_tls>(); }

struct probed_call {
    const char *name;
    long (*make)();
};

const probed_call calls[] = {
#define ARM_CALL(name, number, ...) {#name, call_##name},
#include "arm_calls.def"
};
const probed_call eabi_call = {"getpid", svc_call<0, nr_getpid>};

// What the kernel made of a call, from the status of the child that made
// it: served, ENOSYS, or the signal that ended the child.
const char *served(const probed_call &call)
{
    static char text[32];
    fflush(stdout);
    pid_t child = fork();
    if (child == 0)
        _exit(call.make() == -ENOSYS ? ENOSYS : 0);
    int status;
    if (child < 0 || waitpid(child, &status, 0) != child)
        return "not-made";
    if (WIFEXITED(status))
        return WEXITSTATUS(status) == 0 ? "served" : WEXITSTATUS(status) == ENOSYS ? "ENOSYS" : "another-status";
    if (WIFSIGNALED(status) && WTERMSIG(status) == SIGTRAP)
        return "SIGTRAP";
    if (WIFSIGNALED(status) && WTERMSIG(status) == SIGILL)
        return "SIGILL";
    if (WIFSIGNALED(status) && WTERMSIG(status) == SIGSEGV)
        return "SIGSEGV";
    snprintf(text, sizeof text, "signal-%d", WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    return text;
}

void *volatile keep_cancellation = reinterpret_cast<void *>(&pthread_cancel);

} // namespace

int main(int argc, char **argv)
{
    const char *option = argc == 2 ? argv[1] : "";
    if (strcmp(option, "--split-call") == 0)
        return svc_call<nr_old_abi_base | nr_getppid, nr_getpgrp>() < 0;
    bool libc_only = strcmp(option, "--libc-only") == 0;
    long pid = getpid();
    if (strcmp(option, "--armv5te") == 0) {
        // clz r0, r0, as a word, so that the probe stays an ARMv4T file.
        register unsigned r0 asm("r0") = 1;
        asm volatile(".inst 0xe16f0f10" : "+r"(r0));
        printf("armv5te_instruction=%s\n", r0 == 31 ? "runs" : "runs wrongly");
        return 0;
    }
    if (strcmp(option, "--svc0") == 0) {
        long result = eabi_call.make();
        printf("svc0_traced=%s\n", result == pid ? "served" : answer(result, pid));
        return 0;
    }
    if (!libc_only) {
        printf("kuser_helpers=%u\n", unsigned(*kuser_helper_version));
        printf("number_read_from=%s\n", number_from());
        printf("openat=%s\n", answer(old_abi_call<nr_openat>(AT_FDCWD, long("/"), O_RDONLY), pid));
        printf("indirect_call=%s\n", answer(old_abi_call<nr_syscall>(nr_old_abi_base | nr_getpid), pid));
        printf("indirect_call_bare=%s\n", answer(old_abi_call<nr_syscall>(nr_getpid), pid));
        printf("svc0=%s\n", served(eabi_call));
        for (const probed_call &call : calls)
            printf("%s=%s\n", call.name, served(call));
    }
    int fd = open("/", O_RDONLY);
    printf("libc_open=%s\n", answer(fd >= 0 ? fd : -errno, pid));
    long id = syscall(SYS_getpid);
    printf("libc_syscall=%s\n", answer(id >= 0 ? id : -errno, pid));
    return keep_cancellation ? 0 : 1;
}
