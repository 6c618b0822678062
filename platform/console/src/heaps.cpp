/*
 * Serves the guest's heap calls from two arenas held by ConsoleState: the calls that take a heap
 * handle use the process heap, while GuestMalloc, GuestFree and the operator forms share the
 * runtime heap. A block must go back through the family it came from, since an arena refuses an
 * address that is not its own live block. The first family reports failure through the last error,
 * GuestMalloc through the guest errno.
 */
#include "orvix/console/heaps.h"

#include <cstring>

#include "console_log.h"
#include "console_state.h"
#include "orvix/console/heap_usage.h"
#include "orvix/console/errors.h"
#include "orvix/memory/memory.h"

namespace orvix::console {

uint32_t GuestGetProcessHeap() {
  ConsoleState* state = ConsoleState::Get();
  return state ? state->process_heap_handle() : 0;
}

uint32_t GuestHeapAlloc(uint32_t heap, uint32_t flags, uint32_t size) {
  ConsoleState* state = ConsoleState::Get();
  // Handle 0 is refused by itself, whatever handle the state holds.
  if (!state || heap == 0 || heap != state->process_heap_handle()) {
    GuestSetLastError(kErrorInvalidHandle);
    return 0;
  }
  const uint32_t block = state->process_heap().Allocate(size);
  if (block == 0) {
    GuestSetLastError(kErrorNotEnoughMemory);
    return 0;
  }
  // Clears the size bytes asked for, not any excess in the block; a size of 0 still yields a block
  // and clears nothing.
  if (flags & kHeapZeroMemory) std::memset(state->memory().TranslateVirtual(block), 0, size);
  return block;
}

uint32_t GuestHeapFree(uint32_t heap, uint32_t /*flags*/, uint32_t block) {
  ConsoleState* state = ConsoleState::Get();
  if (!state || heap == 0 || heap != state->process_heap_handle()) {
    GuestSetLastError(kErrorInvalidHandle);
    return 0;
  }
  // Freeing null succeeds and leaves the last error alone.
  if (block == 0) return 1;
  if (!state->process_heap().Free(block)) {
    ORVIX_LOG_WARN(LogCategory(), "GuestHeapFree: {:#010x} is not a block of the process heap", block);
    GuestSetLastError(kErrorInvalidParameter);
    return 0;
  }
  return 1;
}

uint32_t GuestMalloc(uint32_t size) {
  ConsoleState* state = ConsoleState::Get();
  const uint32_t block = state ? state->runtime_heap().Allocate(size) : 0;
  if (block == 0) SetGuestErrno(kErrnoOutOfMemory);
  return block;
}

void GuestFree(uint32_t block) {
  if (block == 0) return;
  ConsoleState* state = ConsoleState::Get();
  if (!state || !state->runtime_heap().Free(block)) {
    ORVIX_LOG_WARN(LogCategory(), "GuestFree: {:#010x} is not a block of the runtime heap", block);
  }
}

uint64_t GuestMallocUsedBytes() {
  ConsoleState* state = ConsoleState::Get();
  return state ? state->runtime_heap().UsedBytes() : 0;
}

uint32_t GuestOperatorNew(uint32_t size) { return GuestMalloc(size); }

void GuestOperatorDelete(uint32_t block) { GuestFree(block); }

}  // namespace orvix::console
