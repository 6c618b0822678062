/*
 * Feeds a byte stream in chunks of scripted sizes through a block-ADPCM stage and pulls frames
 * from it until it reports an end or an error. One generator seeded from byte 0 gives first the
 * chunk sizes and then the request sizes, so the same input replays the same run. The scripted
 * source works from a shared object that is reset here on each run, and the stage is deleted
 * before the source it is connected to.
 */
#include "tests/game/sound/fuzz/sound_block_adpcm_input.h"

#include "game/core/guest_ref.h"
#include "game/sound/output/sound_out_node.h"
#include "game/sound/sound_engine_globals.h"
#include "game/sound/voices/sound_block_adpcm.h"
#include "game/sound/voices/sound_codec_stage.h"
#include "tests/game/sound/fuzz/sound_scripted_source.h"
#include "tests/support/guest_program.h"

namespace tarn::test {

namespace {

using core::GuestRef;
using orvix::be;

constexpr uint32_t kMaxRequest = 300;
constexpr uint32_t kGuard = 64;
constexpr uint8_t kGuardByte = 0xA5;
constexpr uint32_t kChannels[4] = {1, 2, 4, 6};

}  // namespace

std::string SoundBlockAdpcmInputRun(const uint8_t* data, size_t size) {
  if (size < 2 || size > kSoundBlockAdpcmInputMaxBytes) return "";
  GuestProgram program("sound_block_adpcm_fuzz");
  sound::SoundOutNodeTablesStaticInit();
  sound::SoundCodecStageTableStaticInit();
  sound::SoundAdpcmStageTableStaticInit();
  const uint32_t channels = kChannels[data[0] & 3];
  uint32_t seed = data[0] >> 4;
  auto next = [&seed]() {
    // A linear congruential step; the upper 16 bits are handed out because the low bits of such a
    // generator repeat after short periods.
    seed = seed * 1664525u + 1013904223u;
    return seed >> 16;
  };
  ScriptedByteSource& s = Scripted();
  s = ScriptedByteSource{};
  s.bytes.assign(data + 2, data + size);
  s.chunks.clear();
  for (int i = 0; i < 8; ++i) s.chunks.push_back(1 + next() % 96);
  s.not_yet_between = (data[0] & 4) != 0;
  s.end_after_last = (data[0] & 8) != 0;
  const uint32_t seek = data[1];

  // The block is divided by offset: the format at 0, the description word at 16, the stage made at
  // 20, the pull request at 24 and the count of frames delivered at 32.
  const uint32_t work = sound::SoundHeapAlloc(64);
  // Room for the largest request, 300 frames of 2 bytes for 6 channels or 3600 bytes, with the
  // guard behind it.
  const uint32_t out = sound::SoundHeapAlloc(kMaxRequest * 2 * 6 + kGuard);
  if (work == 0 || out == 0) return "no engine heap";
  GuestRef<sound::SoundOutFormat>(work) = sound::SoundOutFormat{2, 16, channels, 22050};
  GuestRef<be<uint32_t>>(work + 16) = 0;  // description
  const uint32_t source = ScriptedSourceCreate(channels, 22050);
  std::string failure;
  if (sound::SoundAdpcmStageCreate(work + 20, work, work + 16) != 0) {
    failure = "the stage was not made";
  } else {
    const uint32_t stage = GuestRef<be<uint32_t>>(work + 20);
    if (sound::SoundOutCallAddSource(stage, source) != 0) failure = "the source was not connected";
    // Every call takes bytes, answers "not yet" once or ends; the seek reads the stream again.
    const size_t bound = 8 * size + 64;
    size_t calls = 0;
    while (failure.empty()) {
      if (++calls > bound) {
        failure = "the stage did not end";
        break;
      }
      // Done once, before the third pull. A seek byte of 16 becomes 65536, which is one second.
      if (seek != 0 && calls == 3) sound::SoundOutCallSetPosition(stage, seek << 12);
      const uint32_t frames = 1 + next() % kMaxRequest;
      const uint32_t bytes = frames * 2 * channels;
      // The guard sits right behind this request, not at the buffer's end, so it is laid again for
      // each pull: 10 stereo frames take 40 bytes and the guard covers 40 to 103.
      for (uint32_t i = 0; i < kGuard; ++i) GuestRef<uint8_t>(out + bytes + i) = kGuardByte;
      GuestRef<sound::SoundOutPullRequest>(work + 24) = sound::SoundOutPullRequest{frames, out};
      const int32_t status = sound::SoundOutCallPull(stage, work + 24, work + 32, 0);
      const uint32_t got = GuestRef<be<uint32_t>>(work + 32);
      if (got > frames) failure = "more frames than asked";
      for (uint32_t i = 0; i < kGuard && failure.empty(); ++i)
        if (GuestRef<uint8_t>(out + bytes + i) != kGuardByte) failure = "a write past the request";
      if (status == sound::kSoundSourceEndOfData || status == sound::kSoundOutPullError ||
          status == sound::kSoundOutPullEnded)
        break;
    }
    sound::SoundOutCallDelete(stage, sound::kSoundOutDeleteFree);
  }
  ScriptedSourceDestroy(source);
  sound::SoundHeapFree(out);
  sound::SoundHeapFree(work);
  return failure;
}

}  // namespace tarn::test
