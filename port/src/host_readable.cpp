#include "host_readable.h"

#include <sys/uio.h>
#include <unistd.h>

#include <cstdint>

namespace tarn {
namespace {

// Pages probed per system call; the kernel accepts at most IOV_MAX remote vectors.
constexpr size_t kPagesPerCall = 1024;

}  // namespace

size_t HostPageSize() {
  static const size_t page_size = size_t(sysconf(_SC_PAGESIZE));
  return page_size;
}

bool HostReadable(const void* address, size_t length) {
  if (length == 0) return true;
  const uintptr_t first = reinterpret_cast<uintptr_t>(address);
  if (length - 1 > UINTPTR_MAX - first) return false;
  const uintptr_t page_mask = ~uintptr_t(HostPageSize() - 1);
  const uintptr_t last_page = (first + (length - 1)) & page_mask;

  char sink[kPagesPerCall];
  iovec remote[kPagesPerCall];
  uintptr_t probe = first;  // the first byte, then the start of each following page
  bool last_queued = false;
  while (!last_queued) {
    size_t count = 0;
    while (count < kPagesPerCall && !last_queued) {
      remote[count++] = iovec{reinterpret_cast<void*>(probe), 1};
      const uintptr_t page = probe & page_mask;
      last_queued = page == last_page;
      probe = page + HostPageSize();
    }
    const iovec local{sink, count};
    // The kernel stops at the first page it cannot read, so a short count means unreadable.
    if (process_vm_readv(getpid(), &local, 1, remote, count, 0) != ssize_t(count)) return false;
  }
  return true;
}

}  // namespace tarn
