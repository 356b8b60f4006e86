// The points where the table layer writes, syncs or renames, shown to a test that wants to stop
// the process there, as a kill or a crash would.
#pragma once

#include <sys/uio.h>

#include <cstdint>

namespace dv {

// A test may set a hook that is called with the name of each point as it is reached (to kill the
// process there); nullptr: none.
using FaultHook = void (*)(const char* point);
void set_fault_hook(FaultHook hook);
void fault_point(const char* point);
// A table's large writes of many records are also shown to a hook just before they are made (the
// pieces iov[0..n) from offset off of the file open as fd), so that a test can have one stop at a
// page boundary, as the write of a killed process may; nullptr: none.
using WriteHook = void (*)(int fd, const struct iovec* iov, int n, uint64_t off);
void set_write_hook(WriteHook hook);
void write_point(int fd, const struct iovec* iov, int n, uint64_t off);

}  // namespace dv
