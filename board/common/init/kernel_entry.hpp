#pragma once

// How the kernel that the init runs on takes a call's number, asked as the
// C library's start-up asks it, and so which call a traced child that the
// kernel stops at a call's entry makes.
#include <stdint.h>

// Where a kernel reads a call's number from: an EABI kernel from r7 alone;
// an old-ABI one from the svc immediate alone, where svc 0 is no call; an
// EABI one with the old ABI's calls from a non-zero immediate, else r7.
enum class call_numbers { r7, immediate, immediate_else_r7 };

// The kernel's release, as uname gives it; 0.0.0 where it does not.
struct kernel_release {
    unsigned major, minor, patch;
};
kernel_release running_kernel();

// Where the running kernel reads a call's number from, asked once, and its
// name: r7, immediate, immediate-else-r7.
call_numbers kernel_call_numbers();
const char *call_numbers_name(call_numbers numbers);

// The call that the running kernel runs for a call that a tracer watches,
// made with the svc instruction SWI (its word) and R7.
uint32_t call_made(uint32_t swi, uint32_t r7);
