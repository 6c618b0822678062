/*
 * Moves a requested byte range through a ring with one read in flight at a time. A request posts
 * the first read at the ring's start; after that each service call settles the finished read,
 * hands out bytes and posts the next, so a stream that is not serviced stops advancing. The file
 * slot is checked and filled under the file lock, but the stream record has no lock of its own, so
 * calls on one stream must not overlap. Once the last requested byte has arrived the stream turns
 * idle and can take another request.
 */
#include "game/sound/api_a/sound_stream.h"

#include <algorithm>
#include <cmath>

#include "game/core/guest_ref.h"
#include "game/math/float_util.h"
#include "game/sound/api_a/sound_files.h"
#include "game/sound/api_a/sound_heap.h"
#include "game/sound/sound_async_file.h"
#include "orvix/console/memory_routines.h"
#include "orvix/console/string_routines.h"
#include "orvix/log.h"

namespace tarn::sound {

bridge::PlacedGuestGlobal<SoundAsyncReaderSettings> g_sound_async_reader{"sound.async_reader"};

void SoundAsyncReaderStart(uint32_t slot_count, float interval) {
  g_sound_async_reader->slot_count = slot_count;
  g_sound_async_reader->buffering_seconds = interval;
}

void SoundAsyncReaderStop() {
  SoundFileSystemStop();
  g_sound_async_reader->slot_count = 0;
  g_sound_async_reader->buffering_seconds = 0.0f;
}

namespace {

using core::GuestRef;

// A stored 0, as after the reader's stop, a NaN or 12.0 all give 2.0 seconds; 10.0 is still taken.
float DefaultSeconds() {
  const float seconds = g_sound_async_reader->buffering_seconds;
  return std::isfinite(seconds) && seconds > 0.0f && seconds <= kSoundStreamMaxSeconds ? seconds
                                                                                      : kSoundStreamDefaultSeconds;
}

bool Valid(uint32_t stream) { return stream != 0 && stream != kSoundNoStream; }
SoundStream& S(uint32_t stream) { return GuestRef<SoundStream>(stream); }
uint32_t NameAddress(uint32_t stream) { return stream + uint32_t(offsetof(SoundStream, name)); }

// Slot, ring, capacity and name stay, so the same open stream can take another request afterwards.
void ClearRequest(SoundStream& s) {
  s.state = kSoundStreamNew;
  s.read = 0;
  s.file_offset = 0;
  s.requested = 0;
  s.in_flight = 0;
  s.read_position = 0;
  s.write_position = 0;
  s.held = 0;
}

uint32_t RingCapacity(int32_t buffering) {
  const float rate = float(uint32_t(*g_sound_stream_data_rate));
  const float seconds = buffering == kSoundStreamDefaultBuffering ? DefaultSeconds() : float(buffering);
  const float size = seconds * rate * kSoundStreamSizingFactor;
  // One second at a rate of 20010 gives 20010 bytes, rounded down to 20000. The minimum of 16000
  // is itself a multiple of 32, so the rounding cannot go below it.
  const uint32_t bytes = uint32_t(uint64_t(math::TruncateToInt64Saturated(double(size))));
  return std::max(bytes, kSoundStreamMinRing) & ~(kSoundStreamRingAlignment - 1);
}

// Copies count bytes out of the ring from the read position, wrapping at its end.
void HandOut(SoundStream& s, uint32_t destination, uint32_t count) {
  // count must not exceed held. With a capacity of 16000, a read position of 15000 and a count of
  // 3000, 1000 bytes come from the ring's end and 2000 from its start, and the position becomes
  // 2000.
  const uint32_t first = std::min(count, uint32_t(s.capacity - s.read_position));
  orvix::console::GuestMemcpy(destination, s.ring + s.read_position, first);
  if (count > first) orvix::console::GuestMemcpy(destination + first, s.ring, count - first);
  uint32_t position = s.read_position + count;
  if (position >= s.capacity) position -= s.capacity;
  s.read_position = position;
  s.held = s.held - count;
}

// The next read into the ring: at least an eighth of it unless it ends at the ring's end or
// finishes the request, and a multiple of 32 unless it finishes the request.
uint32_t NextReadSize(const SoundStream& s) {
  const uint32_t free = s.capacity - s.held;
  // A read needs one contiguous target, so it stops at the ring's end even when more is free. With
  // a capacity of 16000, a write position of 14080 and 5120 bytes held, 10880 are free but only
  // 1920 can be read now. The 64-bit sum cannot wrap.
  const bool to_end = uint64_t(s.write_position) + free >= s.capacity;
  const uint32_t candidate = to_end ? uint32_t(s.capacity - s.write_position) : free;
  const uint32_t remaining = s.requested - s.read;
  if (candidate >= remaining) return remaining;
  // Avoids many tiny reads: with a 16000-byte ring, 1500 free bytes in the middle wait until
  // hand-outs have freed at least 2000. A full ring also ends here with 0.
  if (candidate < (s.capacity >> 3) && !to_end) return 0;
  return candidate & ~(kSoundStreamRingAlignment - 1);
}

}  // namespace

uint32_t SoundStreamOpen(uint32_t name, int32_t buffering) {
  const uint32_t stream = SoundHeapAlloc(sizeof(SoundStream));
  if (stream == 0) return kSoundNoStream;
  SoundStream& s = S(stream);
  ClearRequest(s);
  s.slot = kSoundNoFileSlot;
  s.ring = 0;
  orvix::console::GuestStrncpy(NameAddress(stream), name, kSoundStreamNameBytes - 1);
  // The copy leaves no terminator when the name fills all 255 bytes.
  s.name[kSoundStreamNameBytes - 1] = 0;
  s.capacity = RingCapacity(buffering);
  s.ring = SoundHeapAllocAligned(s.capacity, kSoundStreamRingAlignment);
  // The slot is opened last, so a failure leaves only the ring and the record to give back.
  if (s.ring != 0) s.slot = SoundFileSlotOpen(NameAddress(stream));
  if (s.ring != 0 && s.slot != kSoundNoFileSlot) return stream;
  if (s.ring != 0) SoundHeapFreeAligned(s.ring, kSoundStreamRingAlignment);
  SoundHeapFree(stream);
  return kSoundNoStream;
}

uint32_t SoundStreamService(uint32_t stream, uint32_t wanted, uint32_t destination, uint32_t handed_out) {
  // Cleared before the early returns, so each of them reports no bytes.
  GuestRef<be<uint32_t>>(handed_out) = 0;
  if (!Valid(stream)) return kSoundStreamNone;
  if (wanted == 0) return kSoundStreamHanded;
  SoundStream& s = S(stream);
  if (s.in_flight != 0) {
    // A read has ended once its slot's count is back to 0; its result is what arrived.
    bool ended = false;
    uint32_t n = 0;
    {
      SoundFileLockScope lock;
      // A slot of -1 becomes the largest unsigned value and fails this test, so it never indexes
      // the table.
      if (uint32_t(int32_t(s.slot)) < kSoundFileSlotCount) {
        const SoundFileSlot& slot = g_sound_async_file_state->slots[s.slot];
        ended = slot.count == 0;
        n = slot.result;
      }
    }
    // The in-flight count is left standing here and the stream stays busy, so new requests are
    // refused until it is reset.
    if (ended && n != s.in_flight) {
      ORVIX_LOG_WARN(orvix::log::core(), "sound stream: a read delivered {} of {} bytes", n, uint32_t(s.in_flight));
      SoundSlotFlagSettle(kSoundStreamReadReport);
      return kSoundStreamEnded;
    }
    if (ended) {
      uint32_t position = s.write_position + n;
      // No read crosses the ring's end, so the position can at most equal the capacity and then
      // becomes 0.
      if (position >= s.capacity) position -= s.capacity;
      s.write_position = position;
      s.held = s.held + n;
      s.read = s.read + n;
      s.file_offset = s.file_offset + n;
      if (s.read >= s.requested) s.state = kSoundStreamIdle;
      s.in_flight = 0;
    }
  }
  uint32_t handed = 0;
  uint32_t result = kSoundStreamNotYet;
  // With 20000 bytes requested and 4096 wanted per call, four calls hand out full blocks and the
  // fifth gets the last 3616 with kSoundStreamEnded. Had the held bytes matched the wanted count
  // exactly at the end, the result would be kSoundStreamHandedLast.
  if (s.held >= wanted) {
    handed = wanted;
    result = s.state == kSoundStreamIdle && s.held == wanted ? kSoundStreamHandedLast : kSoundStreamHanded;
  } else if ((s.state == kSoundStreamIdle && s.held != 0) || s.capacity < wanted) {
    handed = s.held;
    result = s.capacity < wanted ? kSoundStreamRingTooSmall : kSoundStreamEnded;
  }
  if (handed != 0) HandOut(s, destination, handed);
  // Comes after the hand-out so that the space just freed counts towards the next read.
  if (s.state == kSoundStreamBusy && s.in_flight == 0) {
    const uint32_t size = NextReadSize(s);
    if (size != 0 && SoundStreamPostRead(stream, size, s.file_offset, s.ring + s.write_position) == 0) {
      result = kSoundStreamEnded;
      handed = 0;
    }
  }
  GuestRef<be<uint32_t>>(handed_out) = handed;
  return result;
}

// Idle means that all requested bytes have been read; the ring may still hold some to hand out.
uint32_t SoundStreamIsIdle(uint32_t stream) {
  return Valid(stream) && S(stream).state == kSoundStreamIdle ? 1 : 0;
}

uint32_t SoundStreamRequestRead(uint32_t stream, uint32_t offset, uint32_t count) {
  if (!Valid(stream) || count == 0) return 0;
  SoundStream& s = S(stream);
  // A busy stream is refused because its read may still be filling the ring.
  if (s.state != kSoundStreamNew && s.state != kSoundStreamIdle) return 0;
  s.file_offset = offset;
  s.requested = count;
  s.in_flight = 0;
  s.read = 0;
  s.read_position = 0;
  s.write_position = 0;
  s.held = 0;
  const uint32_t chunk = std::min(uint32_t(s.capacity), count);
  if (chunk == 0 || SoundStreamPostRead(stream, chunk, offset, s.ring) == 0) return 0;
  // Set only after the post succeeded, so a refused request does not leave the stream busy with no
  // read to wait for.
  s.state = kSoundStreamBusy;
  return 1;
}

uint32_t SoundStreamPostRead(uint32_t stream, uint32_t count, uint32_t offset, uint32_t buffer) {
  SoundStream& s = S(stream);
  const uint32_t index = uint32_t(int32_t(s.slot));
  bool posted = false;
  {
    SoundFileLockScope lock;
    if (index < kSoundFileSlotCount) {
      SoundFileSlot& slot = g_sound_async_file_state->slots[index];
      // Both words must be 0 before the slot takes a read; the result is cleared with the post so
      // that an earlier read's count cannot pass for this one's.
      if (slot.count == 0 && slot.destination == 0) {
        slot.offset = offset;
        slot.count = count;
        slot.destination = buffer;
        slot.result = 0;
        posted = true;
      }
    }
  }
  if (!posted) return 0;
  s.in_flight = count;
  return 1;
}

// The file slot is not touched: a read posted earlier remains there, and a new request is refused
// until the slot is free again.
void SoundStreamReset(uint32_t stream) {
  if (Valid(stream)) ClearRequest(S(stream));
}

void SoundStreamClose(uint32_t stream) {
  if (!Valid(stream)) return;
  SoundStream& s = S(stream);
  ClearRequest(s);
  // The slot goes first: once it is closed no read of it can land in the ring.
  SoundFileSlotClose(s.slot);
  if (s.ring != 0) SoundHeapFreeAligned(s.ring, kSoundStreamRingAlignment);
  SoundHeapFree(stream);
}

}  // namespace tarn::sound
