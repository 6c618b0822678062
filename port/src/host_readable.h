// Whether host memory can be read, asked of the kernel instead of risking a fault.
#pragma once

#include <cstddef>

namespace tarn {

// True when every host page that [address, address + length) touches can be read. One byte of each
// page is read through process_vm_readv on this process, which reports a missing or inaccessible
// page as a short read. An empty range is readable.
bool HostReadable(const void* address, size_t length);

// The host page size, asked of the system once.
size_t HostPageSize();

}  // namespace tarn
