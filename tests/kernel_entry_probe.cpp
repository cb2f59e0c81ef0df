// Tells how a kernel enters system calls, one line each, for a test to
// compare: the kuser helpers' version, whether a call after Linux 2.6.14's
// last one is served, and how the old ABI's indirect call takes its number.
// Then it makes a call through each of the C library's two paths for calls
// whose number is known only at run time, the cancellation-point path (it
// links pthread_cancel, which brings that path in) and syscall().
//   kernel_entry_probe [--libc-only]
// --libc-only: the C library's calls alone, no call made by hand.
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

constexpr uint32_t OABI_BASE = 0x900000;
constexpr uint32_t NR_getpid = 20, NR_syscall = 113, NR_openat = 322;
const volatile uint32_t *const kuser_helper_version = reinterpret_cast<uint32_t *>(0xffff0ffc);

// A call as old-ABI code makes it: the number in the svc immediate, and in
// r7 too for a kernel that reads r7.
template <uint32_t N> long old_abi_call(long a, long b, long c)
{
    register long r0 asm("r0") = a;
    register long r1 asm("r1") = b;
    register long r2 asm("r2") = c;
    register long r7 asm("r7") = N;
    asm volatile("svc %[number]" : "+r"(r0) : "r"(r1), "r"(r2), "r"(r7), [number] "i"(OABI_BASE | N) : "memory");
    return r0;
}

const char *answer(long result, long pid)
{
    static char text[32];
    if (result == pid)
        return "the process id";
    if (result == -ENOSYS)
        return "ENOSYS";
    if (result >= 0)
        return "a descriptor";
    snprintf(text, sizeof text, "error %ld", -result);
    return text;
}

void *volatile keep_cancellation = reinterpret_cast<void *>(&pthread_cancel);

} // namespace

int main(int argc, char **argv)
{
    bool libc_only = argc == 2 && strcmp(argv[1], "--libc-only") == 0;
    long pid = getpid();
    if (!libc_only) {
        printf("kuser helpers: version %u\n", unsigned(*kuser_helper_version));
        printf("openat (322), after 2.6.14's last call: %s\n",
               answer(old_abi_call<NR_openat>(AT_FDCWD, long("/"), O_RDONLY), pid));
        printf("syscall (113) given 0x900000|getpid: %s\n",
               answer(old_abi_call<NR_syscall>(OABI_BASE | NR_getpid, 0, 0), pid));
        printf("syscall (113) given a bare getpid: %s\n", answer(old_abi_call<NR_syscall>(NR_getpid, 0, 0), pid));
    }
    int fd = open("/", O_RDONLY);
    printf("open, cancellation-point path: %s\n", answer(fd >= 0 ? fd : -errno, pid));
    long id = syscall(SYS_getpid);
    printf("syscall(), run-time path: %s\n", answer(id >= 0 ? id : -errno, pid));
    return keep_cancellation ? 0 : 1;
}
