// CPU locks of vertex and index buffers, and the wait for the GPU that every lock makes first; the
// same wait serves a resource's fence.
#include "console_log.h"
#include "console_state.h"
#include "gpu_device_call.h"
#include "orvix/console/gpu_resources.h"
#include "orvix/console/graphics.h"

namespace orvix::console {

// Waits until the GPU has read what every device sent so far; the caller holds the library's lock.
bool WaitForGpuReads(GraphicsLibrary& library) {
  bool read = true;
  library.ForEachDevice([&read](uint32_t, DeviceHost& host) {
    if (read && host.ring) read = host.ring->WaitUntilRead();
  });
  return read;
}

namespace {

uint32_t LockBuffer(uint32_t type, const char* routine, uint32_t buffer, uint32_t offset, uint32_t size) {
  ConsoleState* state = ConsoleState::Get();
  if (!state) return 0;
  GraphicsLibrary& library = state->graphics();
  const LibraryHold hold = LockLibrary(library, routine);
  if (!hold) return 0;
  const GpuResource* r = LiveResource(state, buffer);
  const uint32_t length = r ? uint32_t(r->size) : 0;
  const uint32_t bytes = size == 0 && offset <= length ? length - offset : size;
  if (!r || r->type != type || library.locked_buffers().contains(buffer) || offset > length ||
      bytes > length - offset) {
    ORVIX_LOG_WARN(LogCategory(), "{}: bytes {} + {} of {:#010x} refused", routine, offset, size, buffer);
    return 0;
  }
  if (!WaitForGpuReads(library)) return 0;
  library.locked_buffers().insert(buffer);
  return uint32_t(r->base_address) + offset;
}

void UnlockBuffer(const char* routine, uint32_t buffer) {
  ConsoleState* state = ConsoleState::Get();
  if (!state) return;
  const LibraryHold hold = LockLibrary(state->graphics(), routine);
  if (!hold) return;
  if (state->graphics().locked_buffers().erase(buffer) == 0) {
    ORVIX_LOG_WARN(LogCategory(), "{}: {:#010x} is not locked", routine, buffer);
  }
}

}  // namespace

uint32_t GpuVertexBufferLock(uint32_t buffer, uint32_t offset, uint32_t size, uint32_t) {
  return LockBuffer(kGpuResourceVertexBuffer, "GpuVertexBufferLock", buffer, offset, size);
}

void GpuVertexBufferUnlock(uint32_t buffer) { UnlockBuffer("GpuVertexBufferUnlock", buffer); }

uint32_t GpuIndexBufferLock(uint32_t buffer, uint32_t offset, uint32_t size, uint32_t) {
  return LockBuffer(kGpuResourceIndexBuffer, "GpuIndexBufferLock", buffer, offset, size);
}

void GpuIndexBufferUnlock(uint32_t buffer) { UnlockBuffer("GpuIndexBufferUnlock", buffer); }

uint32_t GpuBlockOnFence(uint32_t resource) {
  ConsoleState* state = ConsoleState::Get();
  if (!state) return kGpuInvalidCall;
  GraphicsLibrary& library = state->graphics();
  const LibraryHold hold = LockLibrary(library, "GpuBlockOnFence");
  if (!hold) return kGpuInvalidCall;
  // Every command that can name the resource is in a ring already: once the GPU has read them all
  // it has passed the resource's fence too.
  if (!WaitForGpuReads(library)) {
    ORVIX_LOG_ERROR(LogCategory(), "GpuBlockOnFence: the GPU did not pass {:#010x}'s fence in time", resource);
    return kGpuInvalidCall;
  }
  return kGpuOk;
}

}  // namespace orvix::console
