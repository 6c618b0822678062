// Physical blocks the GPU may still read (buffer and texture data, microcode) go back only once
// the GPU has passed a fence written after the last command that could name them.
#include "console_log.h"
#include "console_state.h"
#include "gpu_library_hold.h"
#include "gpu_library.h"
#include "gpu_packets.h"
#include "orvix/console/graphics.h"
#include "orvix/memory/memory.h"

namespace orvix::console {
namespace {

// The fence word is big-endian in guest memory, so it is swapped before it is compared.
uint32_t ArrivedFence(ConsoleState& state, const DeviceHost& host) {
  return byte_swap(load_shared<uint32_t>(state.memory().TranslatePhysical(host.data.fence_word)));
}

// One device's GPU has passed the block's fence: the last of them gives it back.
void DropRetired(GraphicsLibrary& library, uint32_t address) {
  auto it = library.retiring().find(address);
  if (it == library.retiring().end()) return;
  // With two devices the entry starts at 2: the first call leaves 1 and keeps the block, the
  // second frees it.
  if (--it->second != 0) return;
  library.retiring().erase(it);
  GuestPhysicalFree(address);
}

}  // namespace

// Queues a fence on each device that has a ring, or just on the one given as only, and records how
// many must arrive before the block is freed. GpuResourceDecRef and GuestPhysicalFreeBehindGpu get
// here with the library's lock held.
void RetireBlock(GraphicsLibrary& library, uint32_t address, DeviceHost* only) {
  uint32_t holds = 0;
  bool kept = false;
  library.ForEachDevice([&](uint32_t, DeviceHost& host) {
    if (!host.ring || (only && &host != only)) return;
    const uint32_t fence = host.data.next_fence++;
    if (!PutFence(*host.ring, host.data.fence_word, fence)) {
      kept = true;
      return;
    }
    // Unpublished, the fence would stay out of the GPU's sight and the block would wait for some
    // later publication.
    host.ring->Publish();
    host.retired.push_back({fence, address});
    ++holds;
  });
  if (kept) {
    // A hold nobody gives back: the GPU may still read the block.
    ORVIX_LOG_ERROR(LogCategory(), "physical block {:#010x}: no room for its fence; it is kept", address);
    ++holds;
  }
  // No device with a ring took part, so there is no fence to wait for.
  if (holds == 0) {
    GuestPhysicalFree(address);
    return;
  }
  library.retiring()[address] = holds;
}

// Collects the blocks whose fences have arrived before it adds another; address 0 does the
// collecting alone.
void RetireReleased(ConsoleState& state, uint32_t address) {
  state.graphics().ForEachDevice([&state](uint32_t, DeviceHost& host) { RetireArrived(state, host); });
  if (address != 0) RetireBlock(state.graphics(), address);
}

void GuestPhysicalFreeBehindGpu(uint32_t address) {
  ConsoleState* state = ConsoleState::Get();
  if (!state || GuestPhysicalSize(address) == 0) {
    ORVIX_LOG_WARN(LogCategory(), "GuestPhysicalFreeBehindGpu: {:#010x} is not a physical block", address);
    return;
  }
  const LibraryHold hold = LockLibrary(state->graphics(), "GuestPhysicalFreeBehindGpu");
  if (!hold) {
    ORVIX_LOG_ERROR(LogCategory(), "physical block {:#010x}: the library is held; it is kept", address);
    return;
  }
  RetireReleased(*state, address);
}

void RetireArrived(ConsoleState& state, DeviceHost& host) {
  if (host.retired.empty()) return;
  const uint32_t arrived = ArrivedFence(state, host);
  // Fences are queued in issue order, so the first one still outstanding ends the loop. The signed
  // difference survives wraparound: arrived 2 against fence 0xFFFFFFFE gives 4, which counts as
  // passed.
  while (!host.retired.empty() && int32_t(arrived - host.retired.front().fence) >= 0) {
    DropRetired(state.graphics(), host.retired.front().address);
    host.retired.pop_front();
  }
}

bool AwaitRetired(ConsoleState& state, DeviceHost& host) {
  if (host.retired.empty() || !host.ring) return true;
  // The newest fence stands for the earlier ones, so one wait covers the whole queue. On a timeout
  // the queue stays as it is.
  const uint32_t last = host.retired.back().fence;
  const bool passed = host.ring->Await([&] { return int32_t(ArrivedFence(state, host) - last) >= 0; },
                                       [last] {
                                         ORVIX_LOG_ERROR(LogCategory(), "GPU: fence {} did not arrive within {} s",
                                                         last, kGpuWaitPeriod.count());
                                       });
  if (passed) RetireArrived(state, host);
  return passed;
}

}  // namespace orvix::console
