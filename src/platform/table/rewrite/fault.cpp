// The fault points of the table layer (see fault.h).
#include "platform/table/rewrite/fault.h"

#include <atomic>

namespace dv {

namespace {

std::atomic<FaultHook> g_fault{nullptr};
std::atomic<WriteHook> g_write{nullptr};

}  // namespace

void set_fault_hook(FaultHook hook) { g_fault.store(hook); }

void fault_point(const char* point) {
  if (FaultHook h = g_fault.load()) h(point);
}

void set_write_hook(WriteHook hook) { g_write.store(hook); }

void write_point(int fd, const struct iovec* iov, int n, uint64_t off) {
  if (WriteHook h = g_write.load()) h(fd, iov, n, off);
}

}  // namespace dv
