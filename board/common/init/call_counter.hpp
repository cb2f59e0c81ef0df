#pragma once

// Counts the calls that a traced child makes, by their numbers.
#include <stddef.h>
#include <sys/types.h>

// Runs the child, stopped after its exec by PTRACE_TRACEME, and every child
// it makes to their end, counting every call they enter as the kernel
// reports it to a tracer where it reports one, or, BY_REGISTERS, by the
// registers and the svc on every kernel; leaves the child's wait status in
// *STATUS.
void count_calls(pid_t child, bool by_registers, int *status);

// The last run's counts as text, "NUMBER COUNT" a line, the ARM-private
// calls' numbers in hex, then "other COUNT" for those of no number known;
// its length.
size_t counted_calls(char *text, size_t size);
