/*
 * Connects a demultiplexer to the scripted source, claims each track for its own owner and reads
 * tracks in random order and sizes until the stream ends or nothing moves any more. The random
 * numbers are seeded from the first two input bytes, so an input replays the same run. Each read
 * is checked for its byte count and for writes past the request, and the engine heap must end at
 * its starting level.
 */
#include "tests/game/sound/fuzz/sound_track_demux_input.h"

#include "game/core/guest_ref.h"
#include "game/sound/output/sound_out_node.h"
#include "game/sound/sound_engine_globals.h"
#include "game/sound/voices/sound_buffer_pool.h"
#include "game/sound/voices/sound_mem_buffer.h"
#include "game/sound/voices/sound_packet_queue.h"
#include "game/sound/voices/sound_track_demux.h"
#include "tests/game/sound/fuzz/sound_scripted_source.h"
#include "tests/support/guest_program.h"

namespace tarn::test {

namespace {

using core::GuestRef;
using orvix::be;

constexpr uint32_t kMaxRequest = 300;
// The output buffer has this many bytes beyond the largest request, so the guard fits behind a
// request of any size.
constexpr uint32_t kGuard = 64;
constexpr uint8_t kGuardByte = 0x5A;
// Track t is claimed and read under the owner value 0x7000 + t, so both calls must build it alike.
constexpr uint32_t kOwnerBase = 0x7000;

}  // namespace

std::string SoundTrackDemuxInputRun(const uint8_t* data, size_t size) {
  if (size < 2 || size > kSoundTrackDemuxInputMaxBytes) return "";
  GuestProgram program("sound_track_demux_fuzz");
  sound::SoundOutNodeTablesStaticInit();
  sound::SoundMemBufferTableStaticInit();
  sound::SoundBufferPoolTablesStaticInit();
  sound::SoundPacketQueueTableStaticInit();
  sound::SoundTrackDemuxTableStaticInit();
  // Gives 2 to 11 tracks.
  const uint32_t tracks = 2 + data[0] % 10;
  uint32_t seed = uint32_t(data[0]) << 8 | data[1];
  // A linear congruential generator modulo 2^32. The upper 16 bits are returned because the low
  // bits of such a generator repeat after short periods.
  auto next = [&seed]() {
    seed = seed * 1664525u + 1013904223u;
    return seed >> 16;
  };
  ScriptedByteSource& s = Scripted();
  // The source is static and outlives a run, so position, logs and flags of the previous input are
  // reset here.
  s = ScriptedByteSource{};
  s.bytes.assign(data + 2, data + size);
  s.chunks.clear();
  // At least 1, so a chunk cannot turn a read into one that delivers nothing.
  for (int i = 0; i < 8; ++i) s.chunks.push_back(1 + next() % 700);
  s.not_yet_between = (data[1] & 1) != 0;
  const bool restart = (data[1] & 2) != 0;

  const uint32_t heap_start = *sound::g_sound_heap_bytes;
  // Holds the demultiplexer's address at 0, the byte request at 8 and the produced count at 16.
  const uint32_t work = sound::SoundHeapAlloc(32);
  const uint32_t out = sound::SoundHeapAlloc(kMaxRequest + kGuard);
  if (work == 0 || out == 0) return "no engine heap";
  const uint32_t source = ScriptedSourceCreate(1, 22050);
  std::string failure;
  if (sound::SoundTrackDemuxCreate(work, tracks) != 0) {
    failure = "the demux was not made";
  } else {
    const uint32_t demux = GuestRef<be<uint32_t>>(work);
    if (sound::SoundOutCallAddSource(demux, source) != 0) failure = "the source was not connected";
    for (uint32_t t = 0; t < tracks && failure.empty(); ++t)
      if (sound::SoundTrackDemuxClaimTrack(demux, kOwnerBase + t, t) != 1) failure = "a track was not claimed";
    // Every read takes a chunk, answers "not yet" once or ends a track; bounded by the bytes.
    const size_t bound = 8 * size + 64 * tracks + 64;
    size_t calls = 0;
    uint32_t quiet = 0;  // reads in a row that moved nothing
    bool restarted = false;
    while (failure.empty() && quiet < 4 * tracks + 8) {
      if (++calls > bound) {
        failure = "the demux did not end";
        break;
      }
      const uint32_t t = next() % tracks;
      const uint32_t bytes = 1 + next() % kMaxRequest;
      // The guard starts where the request ends, so it is laid down anew for each read: a request
      // of 10 bytes guards bytes 10 to 73.
      for (uint32_t i = 0; i < kGuard; ++i) GuestRef<uint8_t>(out + bytes + i) = kGuardByte;
      GuestRef<sound::SoundByteRequest>(work + 8) = sound::SoundByteRequest{bytes, out};
      const size_t before = s.position;
      const int32_t status = sound::SoundOutCallReadBytes(demux, work + 8, work + 16, kOwnerBase + t);
      const uint32_t got = GuestRef<be<uint32_t>>(work + 16);
      if (got > bytes) failure = "more bytes than asked";
      for (uint32_t i = 0; i < kGuard && failure.empty(); ++i)
        if (GuestRef<uint8_t>(out + bytes + i) != kGuardByte) failure = "a write past the request";
      if (status == sound::kSoundOutPullEnded || status == sound::kSoundOutPullError) break;
      // A read may consume source bytes without giving this track any, so a moved position also
      // counts as progress.
      quiet = got == 0 && s.position == before ? quiet + 1 : 0;
      // Happens once at most, or the rewound stream could go on without end. The test rewinds the
      // source itself before it restarts the demultiplexer.
      if (restart && !restarted && s.position == s.bytes.size()) {
        restarted = true;
        s.position = 0;
        sound::SoundTrackDemuxRestart(demux);
      }
    }
    // Deleted before the source it is connected to is destroyed.
    sound::SoundOutCallDelete(demux, sound::kSoundOutDeleteFree);
  }
  ScriptedSourceDestroy(source);
  sound::SoundHeapFree(out);
  sound::SoundHeapFree(work);
  // Compared after the test's own blocks are released, and without replacing an earlier failure.
  if (failure.empty() && *sound::g_sound_heap_bytes != heap_start) failure = "the engine heap is not back at its start";
  return failure;
}

}  // namespace tarn::test
