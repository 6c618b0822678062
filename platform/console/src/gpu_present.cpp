// The present: the front buffer goes to the display through fetch constant 0 and the swap packet,
// optionally after the vertical blanks of the present interval. The blanks are counted by the
// library's own interrupt callback, so that a wait for them never depends on the GPU's timing
// alone: that wait ends after kGpuSwapWaitLimitMs. A fence after each swap tells how far the GPU
// has read; before a swap goes out, the presenting thread waits until the GPU has read the swap
// kGpuFramesInFlight - 1 before it, so that a slow GPU slows the game down instead of falling
// ever further behind it. That wait ends after kGpuWaitPeriod: a GPU that has not got there by
// then has the swap refused (logged) before any of its words are written.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <iterator>
#include <mutex>
#include <optional>

#include "orvix/registration/guest_function.h"
#include "console_log.h"
#include "console_state.h"
#include "gpu_device_call.h"
#include "gpu_probes.h"
#include "gpu_textures.h"
#include "orvix/console/gpu_resources.h"
#include "orvix/console/graphics.h"
#include "orvix/graphics/pipeline/shader/texture_fetch_constant.h"
#include "orvix/graphics/pm4.h"
#include "orvix/memory/memory.h"
#include "orvix/system/graphics_system.h"

namespace orvix::console {
namespace {

namespace xenos = graphics::xenos;

constexpr uint32_t kVerticalBlankSource = 0;
constexpr uint32_t kFrontBufferFetch = 0;  // the texture fetch constant the display reads
constexpr uint32_t kSwapTag = 0;          // the packet's first word, which the GPU does not read
constexpr uint32_t kFetchAddressShift = 12;

// Blanks counted by the interrupt callback; counting is live once one was counted.
struct BlankCounter {
  std::mutex mutex;
  std::condition_variable counted;
  uint64_t count = 0;
  bool live = false;
};
BlankCounter& Blanks() {
  static BlankCounter blanks;
  return blanks;
}

// Waits until the count passes target, at most kGpuSwapWaitLimitMs; nothing while no blank was
// ever counted, since then none may come.
void WaitForBlank(uint64_t target) {
  BlankCounter& b = Blanks();
  std::unique_lock lock(b.mutex);
  if (!b.live) return;
  const bool reached = b.counted.wait_for(lock, std::chrono::milliseconds(kGpuSwapWaitLimitMs),
                                          [&b, target] { return b.count >= target; });
  if (!reached) ORVIX_LOG_WARN(LogCategory(), "GpuSwap: vertical blank {} did not come in time", target);
}

uint64_t BlankCount() {
  BlankCounter& b = Blanks();
  std::lock_guard lock(b.mutex);
  return b.count;
}

static_assert(kGpuFramesInFlight >= 2, "a swap cannot wait for the GPU to read itself");

// What a swap waits for before its words go out.
struct SwapWaits {
  uint32_t frame = 0;             // the swap the GPU must have read
  std::optional<uint64_t> blank;  // the blank to wait for, when the swap is synchronised
};

// The swap's waits; a synchronised swap's request is taken (and so given up when it is refused).
SwapWaits TakeSwapWaits(uint32_t device) {
  SwapWaits waits;
  DeviceCall call = OpenDevice(device, "GpuSwap");
  if (!call) return waits;
  waits.frame = call.host->frames_sent + 2 - kGpuFramesInFlight;  // frames_sent + 1 is this swap
  if (!call.host->sync_next_swap) return waits;
  call.host->sync_next_swap = false;
  if (call.host->present_interval != 0) waits.blank = call.host->last_swap_blank + call.host->present_interval;
  return waits;
}

// The number of the last swap the GPU has read up to.
uint32_t FrameReached(const ConsoleState& state, const DeviceHost& host) {
  return byte_swap(load_shared<uint32_t>(state.memory().TranslatePhysical(host.frame_fence_word)));
}

// The device's ring, under the library's lock held by the caller; null once the device is gone.
CommandRing* RingOf(ConsoleState& state, uint32_t device) {
  DeviceHost* host = state.graphics().Find(device);
  return host ? host->ring.get() : nullptr;
}

// Holds the caller, at most one kGpuWaitPeriod, until the GPU has read up to the swap of frame;
// false (logged) when it did not in time, and at once while the ring takes the GPU as stuck. Each
// look takes the library's lock for a moment only; a device released meanwhile ends the wait.
bool AwaitFrame(uint32_t device, uint32_t frame) {
  const auto reached = [device, frame] {
    ConsoleState* state = ConsoleState::Get();
    if (!state) return true;
    const LibraryHold hold = LockLibrary(state->graphics(), "GpuSwap");
    if (!hold) return false;  // looked at again until the wait runs out
    const DeviceHost* host = state->graphics().Find(device);
    return !host || !host->ring || int32_t(FrameReached(*state, *host) - frame) >= 0;
  };
  if (reached()) return true;
  // Acts on the device's ring under the library's lock; false once the device is gone.
  const auto with_ring = [device](const auto& act) {
    ConsoleState* state = ConsoleState::Get();
    if (!state) return false;
    const LibraryHold hold = LockLibrary(state->graphics(), "GpuSwap");
    if (!hold) return false;
    CommandRing* ring = RingOf(*state, device);
    return ring && act(*ring);
  };
  if (with_ring([](CommandRing& ring) { return ring.RefusesWaits(); })) return false;
  if (AwaitGpu(reached, [frame] {
        ORVIX_LOG_ERROR(LogCategory(), "GpuSwap: the GPU has not reached frame {} within {} s; the swap is refused",
                        frame, kGpuWaitPeriod.count());
      })) {
    return true;
  }
  with_ring([](CommandRing& ring) {
    ring.TakeAsStuck();
    return true;
  });
  return false;
}

}  // namespace

void GpuVerticalBlankInterrupt(uint32_t source, uint32_t) {
  if (source != kVerticalBlankSource) return;
  BlankCounter& b = Blanks();
  {
    std::lock_guard lock(b.mutex);
    ++b.count;
    b.live = true;
  }
  b.counted.notify_all();
}
TARN_GUEST_FUNCTION(GpuVerticalBlankInterrupt);

uint64_t GpuVerticalBlankCount() { return BlankCount(); }

void GpuSetPresentInterval(uint32_t device, uint32_t interval) {
  const uint32_t chosen = ProbePresentInterval(interval);
  DeviceCall call = OpenDevice(device, "GpuSetPresentInterval");
  if (!call) return;
  call.host->present_interval = chosen;
  if (system::IGraphicsSystem* graphics = GraphicsSystem()) {
    graphics->SetInterruptCallback(TARN_GUEST_ADDRESS(GpuVerticalBlankInterrupt), device);
  }
}

void GpuSyncToPresentInterval(uint32_t device) {
  DeviceCall call = OpenDevice(device, "GpuSyncToPresentInterval");
  if (call) call.host->sync_next_swap = true;
}

uint32_t GpuSwap(uint32_t device, uint32_t texture, uint32_t) {
  ProbeSwap(texture != 0 ? texture + uint32_t(offsetof(GpuTexture, fetch)) : 0);
  // The waits are made without the library's lock: other threads go on sending meanwhile.
  const SwapWaits waits = TakeSwapWaits(device);
  if (!AwaitFrame(device, waits.frame)) return kGpuInvalidCall;
  if (waits.blank) WaitForBlank(*waits.blank);
  DeviceCall call = OpenDevice(device, "GpuSwap");
  if (!call) return kGpuInvalidCall;
  const std::optional<TextureAccess> front = call.host->ring ? AccessTexture(call.state, texture) : std::nullopt;
  if (!front) {
    ORVIX_LOG_WARN(LogCategory(), "GpuSwap: no ring, or {:#010x} is no texture", texture);
    return kGpuInvalidCall;
  }
  const GpuTexture& t = front->view;
  xenos::SetConstantWord info{0};
  info.type = uint32_t(xenos::ConstantType::kFetch);
  info.offset = kFrontBufferFetch * kTextureFetchWords;
  const uint32_t fetch[] = {info.value, t.fetch[0], t.fetch[1], t.fetch[2], t.fetch[3], t.fetch[4], t.fetch[5]};
  xenos::vn_gpu_texture_fetch_t words{};
  words.dword_1.value = t.fetch[1];
  const uint32_t swap[] = {kSwapTag, uint32_t(words.dword_1.base_page) << kFetchAddressShift, t.width, t.height};
  CommandRing& ring = *call.host->ring;
  const uint32_t frame = call.host->frames_sent + 1;
  constexpr uint32_t kSwapWords = uint32_t(1 + std::size(fetch) + 1 + std::size(swap) + kFencePacketWords);
  if (!ring.Reserve(kSwapWords) ||
      !PutPacket(ring, Type3Header(xenos::PM4_SET_CONSTANT, uint32_t(std::size(fetch))), fetch) ||
      !PutPacket(ring, Type3Header(xenos::PM4_VN_SWAP, uint32_t(std::size(swap))), swap) ||
      !PutFence(ring, call.host->frame_fence_word, frame)) {
    ORVIX_LOG_WARN(LogCategory(), "GpuSwap: the ring has no room");
    return kGpuInvalidCall;
  }
  call.host->frames_sent = frame;
  // Sampler 0's constant is no longer what the draws last sent.
  call.host->sent_textures.erase(kFrontBufferFetch);
  call.host->last_swap_blank = BlankCount();
  ring.Publish();
  return kGpuOk;
}

}  // namespace orvix::console
