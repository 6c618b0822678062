// The library's side of the GPU's primary ring: PM4 words written at the write pointer, room
// waited for against the read pointer the GPU writes back, and the write pointer published through
// the GPU's register window.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <span>

#include "orvix/base/wait_scale.h"
#include "orvix/memory/byte_order.h"

namespace orvix::memory {
class Memory;
}

namespace orvix::console {

// The bound of every wait for the GPU: a GPU that has not advanced in this time is taken as stuck.
inline constexpr std::chrono::seconds kGpuWaitPeriod = ScaledWait(std::chrono::seconds(2));

// Waits for the GPU until done() holds, at most one kGpuWaitPeriod; true once it did. Each pass
// calls the ring-wait hook and sleeps through the kernel, so that a thread of a title being ended
// leaves the wait there. Without done() in time, timed_out() logs and the result is false.
bool AwaitGpu(const std::function<bool()>& done, const std::function<void()>& timed_out);

// A count that one thread at a time adds to (the holder of the graphics library's lock, or its
// owner in a call without it) and any thread reads: a load and a store, not a locked read-modify-write on every draw.
class LockHeldCount {
 public:
  void Add(uint64_t n) { value_.store(value_.load(std::memory_order_relaxed) + n, std::memory_order_relaxed); }
  uint64_t value() const { return value_.load(std::memory_order_relaxed); }

 private:
  std::atomic<uint64_t> value_{0};
};

class CommandRing {
 public:
  // Every packet the library writes has at most kMaxPacketWords words, so that any fits.
  static constexpr uint32_t kMaxPacketWords = 0x200;
  static constexpr uint32_t kMinimumWords = 0x400;

  // The ring of words (a power of two, at least kMinimumWords) at physical address ring; read_back is the
  // physical address the GPU writes its read pointer to. Published packets add to packets_written.
  CommandRing(memory::Memory& memory, uint32_t ring, uint32_t words, uint32_t read_back,
              LockHeldCount& packets_written);

  // Makes room for count consecutive words, filling the ring's tail when they would wrap. A GPU that
  // does not free the room within one kGpuWaitPeriod refuses the packet: false (logged), with none
  // of its words written, so that the caller refuses its call and the stream stays whole (the
  // fillers of a wrap, which the GPU skips, may stay). False (logged) too when count can never fit.
  // The common case, inline: the words fit before the ring's end in the room last seen.
  bool Reserve(uint32_t count) { return (count <= words_ - write_ && count <= room_) || ReserveAfterALook(count); }
  // Writes at the write pointer; Reserve has made the room, in one piece.
  void Put(uint32_t word) {
    store_be<uint32_t>(host_ + write_ * 4, word);
    Advance(1);
  }
  // A packet's header and data, the write pointer moved once.
  void Put(uint32_t header, std::span<const uint32_t> data) {
    uint8_t* out = host_ + write_ * 4;
    store_be<uint32_t>(out, header);
    for (uint32_t word : data) {
      out += 4;
      store_be<uint32_t>(out, word);
    }
    Advance(1 + uint32_t(data.size()));
  }
  // Copies count words that are big-endian already (a guest shadow of registers) as they are:
  // a register (four words) per copy of a size known here, cheaper for the few a draw sends than
  // a copy of any size.
  void PutBigEndian(const void* words, uint32_t count) {
    constexpr uint32_t kChunk = 16;
    const auto* from = static_cast<const uint8_t*>(words);
    uint8_t* to = host_ + write_ * 4;
    const size_t bytes = size_t(count) * 4;
    size_t i = 0;
    for (; i + kChunk <= bytes; i += kChunk) std::memcpy(to + i, from + i, kChunk);
    for (; i < bytes; i += 4) std::memcpy(to + i, from + i, 4);
    Advance(count);
  }
  // Counts a packet whose words are in; the count reaches packets_written when it is published.
  void PacketWritten() { ++unpublished_packets_; }
  // Stores the write pointer in CP_RB_WPTR when it moved since the last publication.
  void Publish();
  // Publishes, then waits (one kGpuWaitPeriod, calling the ring-wait hook) until the GPU
  // has read every word written so far. False (logged) when it did not in time.
  bool WaitUntilRead();

  // Waits as AwaitGpu does, unless the GPU is taken as stuck: once a wait on this ring has run out,
  // later waits are refused at once, only counted, until the GPU's read pointer moves. A frame of
  // draws on a stuck GPU then costs one period, not one per call.
  bool Await(const std::function<bool()>& done, const std::function<void()>& timed_out);
  // The two halves of Await for a wait made without the library's lock: RefusesWaits before it
  // (true: refused, counted), TakeAsStuck after it ran out, both under the lock.
  bool RefusesWaits();
  void TakeAsStuck();
  // Whether the GPU is taken as stuck still: the state ends (logged, with the count of calls
  // refused meanwhile) once the read pointer has moved from where the wait that ran out left it.
  bool StillStuck();

  uint32_t write_index() const { return write_; }
  uint32_t published_index() const { return published_; }
  uint32_t words() const { return words_; }

 private:
  void Advance(uint32_t count) {
    write_ = (write_ + count) & (words_ - 1);
    room_ -= count;
  }
  bool ReserveAfterALook(uint32_t count);
  uint32_t ReadIndex() const;
  uint32_t FreeWords() const;
  bool WaitForFreeWords(uint32_t count);

  memory::Memory& memory_;
  const uint32_t ring_;
  const uint32_t words_;
  const uint32_t read_back_;
  uint8_t* const host_;  // the ring's words, one physical block
  LockHeldCount& packets_written_;
  uint32_t write_ = 0;
  uint32_t published_ = 0;
  // Words known free at the last look at the read pointer, less those written since: the GPU only
  // frees more, so a packet that fits here fits without another look.
  uint32_t room_ = 0;
  uint32_t unpublished_packets_ = 0;
  bool stuck_ = false;
  uint32_t stuck_at_ = 0;  // the read index when the wait ran out
  uint64_t refused_while_stuck_ = 0;
};

// Calls the installed ring-wait hook, if any.
void CallRingWaitHook();

}  // namespace orvix::console
