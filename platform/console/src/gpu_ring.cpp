#include "gpu_ring.h"

#include <atomic>
#include <cstring>

#include "console_log.h"
#include "orvix/console/graphics.h"
#include "orvix/graphics/pm4.h"
#include "orvix/graphics/registers.h"
#include "orvix/kernel/xobject.h"
#include "orvix/memory/memory.h"
#include "orvix/ppc/conventions.h"

namespace orvix::console {
namespace {

// The GPU's register window as the console maps it.
constexpr uint32_t kRegisterWindowBase = 0x7FC80000;
// A type-2 packet: one filler word the command processor skips.
constexpr uint32_t kFillerWord = uint32_t(graphics::xenos::PacketType::kType2) << 30;
constexpr std::chrono::microseconds kGpuWaitSleep{50};

std::atomic<GpuRingWaitHook> g_ring_wait_hook{nullptr};

}  // namespace

void GpuSetRingWaitHook(GpuRingWaitHook hook) { g_ring_wait_hook.store(hook, std::memory_order_release); }

void CallRingWaitHook() {
  if (GpuRingWaitHook hook = g_ring_wait_hook.load(std::memory_order_acquire)) hook();
}

bool AwaitGpu(const std::function<bool()>& done, const std::function<void()>& timed_out) {
  const auto end = std::chrono::steady_clock::now() + kGpuWaitPeriod;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= end) break;
    CallRingWaitHook();
    // A kernel wait, not a plain sleep: termination of the title ends the thread here.
    kernel::Delay(kGpuWaitSleep);
  }
  if (done()) return true;
  timed_out();
  return false;
}

CommandRing::CommandRing(memory::Memory& memory, uint32_t ring, uint32_t words, uint32_t read_back,
                         LockHeldCount& packets_written)
    : memory_(memory),
      ring_(ring),
      words_(words),
      read_back_(read_back),
      host_(memory.TranslatePhysical(ring)),
      packets_written_(packets_written) {}

uint32_t CommandRing::ReadIndex() const {
  return byte_swap(load_shared<uint32_t>(memory_.TranslatePhysical(read_back_))) & (words_ - 1);
}

uint32_t CommandRing::FreeWords() const {
  // One word stays unused, so that a full ring differs from an empty one.
  return (ReadIndex() - write_ - 1) & (words_ - 1);
}

bool CommandRing::WaitForFreeWords(uint32_t count) {
  if (room_ >= count) return true;
  room_ = FreeWords();
  if (room_ >= count) {
    StillStuck();  // a look at the read pointer: the GPU may have moved again
    return true;
  }
  Publish();  // the GPU frees room only by reading what it has been given
  return Await([this, count] { return (room_ = FreeWords()) >= count; },
                  [this, count] {
                    ORVIX_LOG_ERROR(LogCategory(),
                                    "GPU ring: no room for {} words within {} s (the GPU reads at {}, the write "
                                    "pointer is {}); the packet is refused",
                                    count, kGpuWaitPeriod.count(), ReadIndex(), write_);
                  });
}

bool CommandRing::ReserveAfterALook(uint32_t count) {
  if (count >= words_) {
    ORVIX_LOG_ERROR(LogCategory(), "GPU ring: {} words never fit a ring of {}", count, words_);
    return false;
  }
  const uint32_t tail = words_ - write_;
  if (count > tail) {
    // The words would wrap: fill the tail, then start again at the ring's start.
    if (!WaitForFreeWords(tail)) return false;
    for (uint32_t i = 0; i < tail; ++i) Put(kFillerWord);
  }
  return WaitForFreeWords(count);
}

void CommandRing::Publish() {
  if (unpublished_packets_ != 0) {
    packets_written_.Add(unpublished_packets_);
    unpublished_packets_ = 0;
  }
  if (write_ == published_) return;
  published_ = write_;
  std::atomic_thread_fence(std::memory_order_release);
  ppc::MmioStore(kRegisterWindowBase + graphics::reg::CP_RB_WPTR * 4, write_);
}

bool CommandRing::WaitUntilRead() {
  Publish();
  return Await([this] { return ReadIndex() == write_; },
                  [this] {
                    ORVIX_LOG_ERROR(LogCategory(), "GPU ring: the GPU did not read up to {} within {} s", write_,
                                    kGpuWaitPeriod.count());
                  });
}

bool CommandRing::Await(const std::function<bool()>& done, const std::function<void()>& timed_out) {
  if (done()) {
    StillStuck();
    return true;
  }
  if (RefusesWaits()) return false;
  if (AwaitGpu(done, timed_out)) return true;
  TakeAsStuck();
  return false;
}

bool CommandRing::StillStuck() {
  if (!stuck_) return false;
  const uint32_t read = ReadIndex();
  if (read == stuck_at_) return true;
  ORVIX_LOG_WARN(LogCategory(), "GPU ring: the GPU reads again (at {}); {} calls were refused at once while it was stuck",
                 read, refused_while_stuck_);
  stuck_ = false;
  refused_while_stuck_ = 0;
  return false;
}

bool CommandRing::RefusesWaits() {
  if (!StillStuck()) return false;
  ++refused_while_stuck_;
  return true;
}

void CommandRing::TakeAsStuck() {
  if (stuck_) return;
  stuck_ = true;
  stuck_at_ = ReadIndex();
  ORVIX_LOG_ERROR(LogCategory(), "GPU ring: the GPU is taken as stuck at {}; calls that wait for it are refused at once "
                  "until it reads on", stuck_at_);
}

}  // namespace orvix::console
