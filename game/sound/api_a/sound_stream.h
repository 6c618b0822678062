// A byte range of a sound file streamed through a ring: the stream posts reads into its file slot
// of the front end's asynchronous layer, and each service call collects a finished read, hands
// out what the ring holds and posts the next read. It never waits.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bridge/guest_global.h"
#include "orvix/memory/byte_order.h"

namespace tarn::sound {

using orvix::be;

inline constexpr uint32_t kSoundStreamNameBytes = 256;

struct SoundStream {
  be<uint32_t> state;        // kSoundStreamNew, kSoundStreamBusy or kSoundStreamIdle
  be<int32_t> slot;          // the file slot, -1 for none
  be<uint32_t> read;         // bytes of the request read so far
  be<uint32_t> requested;
  be<uint32_t> file_offset;  // of the next read
  be<uint32_t> in_flight;    // byte count of the read in flight, 0 for none
  be<uint32_t> ring;         // aligned engine block
  be<uint32_t> capacity;     // a multiple of 32, at least kSoundStreamMinRing
  be<uint32_t> read_position;
  be<uint32_t> write_position;
  be<uint32_t> held;         // bytes in the ring not yet handed out
  uint8_t name[kSoundStreamNameBytes];
};
static_assert(offsetof(SoundStream, ring) == 24 && offsetof(SoundStream, held) == 40);
static_assert(offsetof(SoundStream, name) == 44 && sizeof(SoundStream) == 300);

inline constexpr uint32_t kSoundStreamNew = 0;
inline constexpr uint32_t kSoundStreamBusy = 1;
inline constexpr uint32_t kSoundStreamIdle = 2;
inline constexpr uint32_t kSoundNoStream = 0xFFFFFFFF;
inline constexpr int32_t kSoundStreamDefaultBuffering = -2;
inline constexpr uint32_t kSoundStreamMinRing = 16000;
inline constexpr uint32_t kSoundStreamRingAlignment = 32;
// The engine's constants: the default buffering (seconds of data at the stream rate) and the
// sizing factor that every size is multiplied by.
inline constexpr float kSoundStreamDefaultSeconds = 2.0f;
inline constexpr float kSoundStreamSizingFactor = 1.0f;
// The report channel of a failed stream read.
inline constexpr uint32_t kSoundStreamReadReport = 13;

// The results of SoundStreamService.
enum SoundStreamResult : uint32_t {
  kSoundStreamHanded = 0,
  kSoundStreamHandedLast = 1,
  kSoundStreamRingTooSmall = 2,
  kSoundStreamEnded = 3,  // the end, a read that delivered another count, or a refused post
  kSoundStreamNotYet = 4,
  kSoundStreamNone = 5,
};

// What the streaming start gave the reader: the count of streams the manager lets open at once,
// and the seconds of data a stream opened with the default buffering holds. Zero while the
// reader is stopped, when the engine's constant serves.
struct SoundAsyncReaderSettings {
  be<uint32_t> slot_count;
  be<float> buffering_seconds;
};
static_assert(offsetof(SoundAsyncReaderSettings, buffering_seconds) == 4 && sizeof(SoundAsyncReaderSettings) == 8);
extern bridge::PlacedGuestGlobal<SoundAsyncReaderSettings> g_sound_async_reader;
// A default buffering outside (0, kSoundStreamMaxSeconds] is not taken.
inline constexpr float kSoundStreamMaxSeconds = 10.0f;

// Keeps the slot count and the interval (the default buffering in seconds). The reader's file
// layer itself is started with the manager's output (SoundFileSystemStart) and served by the
// front end's loader thread.
void SoundAsyncReaderStart(uint32_t slot_count, float interval);
// Closes the handles the reader's four file records hold and clears them (SoundFileSystemStop),
// and forgets the settings.
void SoundAsyncReaderStop();

// A stream with its ring and file slot, or kSoundNoStream. buffering is signed, or
// kSoundStreamDefaultBuffering.
uint32_t SoundStreamOpen(uint32_t name, int32_t buffering);
uint32_t SoundStreamService(uint32_t stream, uint32_t wanted, uint32_t destination, uint32_t handed_out);
uint32_t SoundStreamIsIdle(uint32_t stream);
// Starts a request on a new, reset or idle stream and posts its first read; 1 when it posted.
uint32_t SoundStreamRequestRead(uint32_t stream, uint32_t offset, uint32_t count);
// Posts one read into the stream's slot when the slot is idle; 1 when it posted.
uint32_t SoundStreamPostRead(uint32_t stream, uint32_t count, uint32_t offset, uint32_t buffer);
void SoundStreamReset(uint32_t stream);
void SoundStreamClose(uint32_t stream);

}  // namespace tarn::sound
