// The console libraries' own heaps in guest memory: the system library's process heap and the
// runtime library's heap behind malloc and operator new. Both are thread-safe, hand out 16-byte
// aligned blocks and return 0 when guest memory has no room (the runtime library's routines then
// set the error number to 12).
#pragma once

#include <cstdint>

namespace orvix::console {

inline constexpr uint32_t kHeapZeroMemory = 0x00000008;

// Handle of the process heap; the same value for the life of guest memory.
uint32_t GuestGetProcessHeap();
// flags kHeapZeroMemory clears the block. 0 on failure or for a heap handle other than the
// process heap's (error 6).
uint32_t GuestHeapAlloc(uint32_t heap, uint32_t flags, uint32_t size);
// Non-zero on success; 0 for a block that is not a live block of that heap (error 87). A block of
// 0 succeeds and does nothing.
uint32_t GuestHeapFree(uint32_t heap, uint32_t flags, uint32_t block);

// The runtime library's heap. A request of 0 bytes gets a block of its own; freeing 0 does nothing.
uint32_t GuestMalloc(uint32_t size);
void GuestFree(uint32_t block);
uint32_t GuestOperatorNew(uint32_t size);
void GuestOperatorDelete(uint32_t block);

}  // namespace orvix::console
