// What the graphics library's routines share across its source files: the checked device call
// and the draw with everything it needs sent first.
#pragma once

#include <cstdint>
#include <span>

#include "gpu_library.h"
#include "gpu_library_hold.h"
#include "gpu_packets.h"

namespace orvix::memory {
class Memory;
}
namespace orvix::system {
class IGraphicsSystem;
}

namespace orvix::console {

class ConsoleState;
struct GpuDevice;

// The calling guest thread's id, 0 on a host thread.
uint32_t CurrentThreadId();

// The device call's context: the state, the device's host side and the device object, all checked,
// and the hold of the library it runs in.
struct DeviceCall {
  ConsoleState* state = nullptr;
  DeviceHost* host = nullptr;
  GpuDevice* device = nullptr;
  uint32_t address = 0;  // the device object's
  LibraryHold hold;
  explicit operator bool() const { return device != nullptr; }
};
// The GPU the library configures: the one GpuUseGraphicsSystem chose, else the active runtime's.
system::IGraphicsSystem* GraphicsSystem();

// Takes the library's lock; the result is false (logged) when device is not a device, or when the
// lock could not be had (LockLibrary).
DeviceCall OpenDevice(uint32_t device, const char* routine);
// The same for the calls a frame makes many of (state look-ups and sets, constants, binds, draws):
// on a device the calling guest thread owns, as the library's sole owner, it runs without the lock.
DeviceCall OpenOwnedDevice(uint32_t device, const char* routine);

inline constexpr uint32_t kMaxDrawVertices = 0xFFFF;  // the draw initiator's 16-bit count
// The screen scissor's far corner that leaves every surface whole.
inline constexpr uint32_t kScissorMax = 8192;

// The checks shared by the draws: a ring, a known primitive, a count the initiator holds.
bool DrawOk(DeviceCall& call, const char* routine, uint32_t primitive, uint32_t count, uint32_t first);

// Vertex data spans start at multiples of this many bytes of the data ring.
inline constexpr uint32_t kDataAlignment = 32;
// The fence value of a span taken for vertices the caller is still writing: not yet drawn.
inline constexpr uint32_t kOpenSpanFence = 0;
// A span of bytes in the data ring, waiting (bounded, with the hook) for the GPU to free one.
bool TakeData(DeviceCall& call, uint32_t bytes, uint32_t* start);
// The fence that gives the data ring's span at start back once written after what reads it. A span
// already pending as open (kOpenSpanFence) is given the fence; any other is added.
uint32_t FenceDataSpan(DeviceCall& call, uint32_t start, uint32_t span);
// Draws count vertices of stride bytes auto-indexed from the data ring's span at start (span bytes
// taken, the vertices' bytes read), then writes the fence that gives the span back. A span already in the
// pending list as open (kOpenSpanFence) is given its fence; any other is added.
uint32_t DrawDataSpan(DeviceCall& call, uint32_t primitive, uint32_t count, uint32_t stride, uint32_t start,
                      uint32_t span, uint32_t bytes);
// The same for index_count 16-bit big-endian indices at start, the vertices following them at
// start + index_span.
uint32_t DrawIndexedDataSpan(DeviceCall& call, uint32_t primitive, uint32_t index_count, uint32_t stride,
                             uint32_t start, uint32_t index_span, uint32_t span, uint32_t bytes);

// Waits until the GPU has read what every device sent so far (bounded, with the hook); the caller
// holds the library's lock. False (logged) when it did not in time.
bool WaitForGpuReads(GraphicsLibrary& library);

// Sends a register whose value differs from the one last sent; false when the ring had no room.
inline bool PutChangedRegister(DeviceHost& host, uint32_t index, uint32_t value) {
  if (host.sent_registers.SentAs(index, value)) return true;
  if (!PutRegister(*host.ring, index, value)) return false;
  host.sent_registers.Set(index, value);
  return true;
}

// Sends the texture fetch constant of each sampler whose texture or sampler states changed. False
// (logged) when a bound texture is gone.
bool SendTextures(DeviceCall& call);

}  // namespace orvix::console
