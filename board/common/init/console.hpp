#pragma once

// The board's console, as the host reads it: after the kernel's boot
// messages, lines of the runs that the host picks out of them.
//   @@run NAME STREAM BASE64   what the run NAME wrote to STREAM (stdout,
//                              stderr), the kernel's log during it
//                              (kernel), the calls it made (calls)
//   @@run NAME status N        its exit status (128 + N: killed by signal N)
//   @@board done               after the last run
#include <stddef.h>

// Makes the console carry the runs' lines alone from here on: the kernel's
// messages below emergencies stay off it, and it echoes nothing it
// receives. Whatever it showed before ends on a line of its own.
void take_console();

// Says DATA, SIZE bytes, as STREAM of the run NAME.
void report(const char *name, const char *stream, const char *data, size_t size);

// Says the file at PATH, up to 64 KiB of it, as STREAM of the run NAME.
void report_file(const char *name, const char *stream, const char *path);
