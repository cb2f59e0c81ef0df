#include "kernel_entry.hpp"

#include <stdio.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

#define ARM_CALL(name, number, ...) constexpr uint32_t nr_##name = number;
#define ARM_NUMBER(name, number) constexpr uint32_t nr_##name = number;
#include "arm_calls.def"

constexpr uint32_t SWI_IMMEDIATE = 0xffffff;

template <uint32_t Immediate> long svc_with_r7(long r7_value)
{
    register long r7 asm("r7") = r7_value;
    register long r0 asm("r0");
    asm volatile("svc %[number]" : "=r"(r0) : "r"(r7), [number] "i"(Immediate) : "memory");
    return r0;
}

} // namespace

kernel_release running_kernel()
{
    kernel_release release = {0, 0, 0};
    utsname name;
    if (uname(&name) == 0)
        sscanf(name.release, "%u.%u.%u", &release.major, &release.minor, &release.patch);
    return release;
}

// Asked with sched_yield in the immediate and getpid in r7 (a kernel that
// reads r7 answers the process id), then, where it reads the immediate,
// with getpid made the EABI way, svc 0 with its number in r7, in a child:
// served only where the child gets its process id. An old-ABI kernel ends
// it, or, from 5.15 where a tracer, seccomp or audit watches it, answers
// EINTR (doc/kernel-abi.md).
call_numbers kernel_call_numbers()
{
    static int known = -1;
    if (known < 0) {
        if (svc_with_r7<nr_old_abi_base | nr_sched_yield>(nr_getpid) == getpid()) {
            known = int(call_numbers::r7);
        } else {
            pid_t child = fork();
            if (child == 0)
                _exit(svc_with_r7<0>(nr_getpid) == getpid() ? 0 : 1);
            int status = 0;
            bool served = child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) &&
                          WEXITSTATUS(status) == 0;
            known = int(served ? call_numbers::immediate_else_r7 : call_numbers::immediate);
        }
    }
    return call_numbers(known);
}

const char *call_numbers_name(call_numbers numbers)
{
    switch (numbers) {
    case call_numbers::r7:
        return "r7";
    case call_numbers::immediate:
        return "immediate";
    case call_numbers::immediate_else_r7:
        return "immediate-else-r7";
    }
    return "?";
}

// In ARM state, the only state of the programs the boards run: a Thumb svc
// is two bytes, and takes its number from r7 even on an old-ABI kernel.
// Where the immediate names the call, a kernel from 5.15 runs a watched
// call as the immediate's low bits, so svc 0 as call 0; an older one as the
// immediate less the old ABI's base, so svc 0 as no call (doc/kernel-abi.md).
uint32_t call_made(uint32_t swi, uint32_t r7)
{
    static int masks = -1;
    if (masks < 0) {
        kernel_release release = running_kernel();
        masks = release.major > 5 || (release.major == 5 && release.minor >= 15);
    }
    call_numbers numbers = kernel_call_numbers();
    uint32_t immediate = swi & SWI_IMMEDIATE;
    if (numbers == call_numbers::r7 || (immediate == 0 && numbers == call_numbers::immediate_else_r7))
        return r7;
    return masks ? immediate & nr_traced_number_mask : immediate ^ nr_old_abi_base;
}
