/*
 * Feeds one input to a Vorbis voice through the scripted byte source and pulls frames until the
 * voice ends or a check fails. The first byte picks the format, how the source answers and the
 * seed, so the same input replays the same chunks and request sizes. The heap and codec counts are
 * taken before the run's own allocations and compared after the voice, the source and the two
 * buffers are released, in that order.
 */
#include "tests/game/sound/fuzz/sound_vorbis_input.h"

#include "game/core/guest_ref.h"
#include "game/sound/output/sound_out_node.h"
#include "game/sound/sound_engine_globals.h"
#include "game/sound/voices/sound_codec_stage.h"
#include "game/sound/voices/sound_vorbis_voice.h"
#include "tests/game/sound/fuzz/sound_scripted_source.h"
#include "tests/support/guest_program.h"

namespace tarn::test {

namespace {

using core::GuestRef;
using orvix::be;

constexpr uint32_t kMaxRequest = 700;
constexpr uint32_t kGuard = 64;
constexpr uint8_t kGuardByte = 0xA5;
// No packet decodes to more frames than the largest Vorbis block.
constexpr uint64_t kMaxFramesPerByte = 8192;

}  // namespace

std::string SoundVorbisInputRun(const uint8_t* data, size_t size) {
  if (size < 1 || size > kSoundVorbisInputMaxBytes) return "";
  GuestProgram program("sound_vorbis_fuzz");
  sound::SoundOutNodeTablesStaticInit();
  sound::SoundCodecStageTableStaticInit();
  sound::SoundVorbisVoiceTableStaticInit();
  const uint32_t channels = (data[0] & 1) != 0 ? 2 : 1;
  // The five upper bits give 32 seeds. With seed 0 the first draw is 15470, so the first chunk is
  // 1 + 15470 % 64 = 47 bytes.
  uint32_t seed = data[0] >> 3;
  auto next = [&seed]() {
    seed = seed * 1664525u + 1013904223u;
    return seed >> 16;
  };
  ScriptedByteSource& s = Scripted();
  s = ScriptedByteSource{};
  s.bytes.assign(data + 1, data + size);
  s.chunks.clear();
  // Chunks from a few bytes to a whole 512-byte window.
  for (int i = 0; i < 8; ++i) s.chunks.push_back(1 + next() % (i % 2 == 0 ? 64 : 512));
  s.not_yet_between = (data[0] & 2) != 0;
  s.end_after_last = (data[0] & 4) != 0;

  const uint32_t heap_before = *sound::g_sound_heap_bytes;
  const size_t codecs_before = sound::SoundVorbisCodecCount();
  const uint32_t work = sound::SoundHeapAlloc(64);
  // The longest request is 700 stereo frames of 4 bytes, 2800 in all, and the guard still fits
  // behind it.
  const uint32_t out = sound::SoundHeapAlloc(kMaxRequest * 4 + kGuard);
  if (work == 0 || out == 0) return "no engine heap";
  // The work block holds the format at 0, the description word at 16, the voice's address at 20,
  // the pull request at 24 and the delivered frame count at 32.
  GuestRef<sound::SoundOutFormat>(work) = sound::SoundOutFormat{2, 16, channels, 22050};
  GuestRef<be<uint32_t>>(work + 16) = 0;  // description
  const uint32_t source = ScriptedSourceCreate(channels, 22050);
  std::string failure;
  if (sound::SoundVorbisVoiceCreate(work + 20, work, work + 16) != 0) {
    failure = "the voice was not made";
  } else {
    const uint32_t voice = GuestRef<be<uint32_t>>(work + 20);
    if (sound::SoundOutCallAddSource(voice, source) != 0) failure = "the source was not connected";
    // A call takes bytes, answers "not yet", delivers at least a frame, or ends.
    uint64_t frames_total = 0;
    size_t calls = 0;
    while (failure.empty()) {
      // Calls that deliver nothing are bounded by the input's size, and each delivered frame
      // allows one more call.
      if (++calls > 4 * size + 64 + frames_total) {
        failure = "the voice did not end";
        break;
      }
      const uint32_t frames = 1 + next() % kMaxRequest;
      const uint32_t bytes = frames * 2 * channels;
      // Requests differ in length, so the guard is laid anew right behind each one; an earlier,
      // longer request may have left samples there.
      for (uint32_t i = 0; i < kGuard; ++i) GuestRef<uint8_t>(out + bytes + i) = kGuardByte;
      GuestRef<sound::SoundOutPullRequest>(work + 24) = sound::SoundOutPullRequest{frames, out};
      const int32_t status = sound::SoundOutCallPull(voice, work + 24, work + 32, 0);
      const uint32_t got = GuestRef<be<uint32_t>>(work + 32);
      if (got > frames) failure = "more frames than asked";
      frames_total += got;
      if (frames_total > kMaxFramesPerByte * size) failure = "more frames than the stream can hold";
      for (uint32_t i = 0; i < kGuard && failure.empty(); ++i)
        if (GuestRef<uint8_t>(out + bytes + i) != kGuardByte) failure = "a write past the request";
      // The ending statuses leave the loop first, so the check below sees just those after which
      // pulling goes on.
      if (status == sound::kSoundSourceEndOfData || status == sound::kSoundOutPullError ||
          status == sound::kSoundOutPullEnded)
        break;
      if (status != sound::kSoundOutPullData && status != sound::kSoundSourceNotified &&
          status != sound::kSoundSourceNotYet && failure.empty())
        failure = "a status outside the stage's: " + std::to_string(status);
    }
    sound::SoundOutCallDelete(voice, sound::kSoundOutDeleteFree);
  }
  ScriptedSourceDestroy(source);
  sound::SoundHeapFree(out);
  sound::SoundHeapFree(work);
  if (failure.empty() && *sound::g_sound_heap_bytes != heap_before) failure = "the engine heap is not given back";
  if (failure.empty() && sound::SoundVorbisCodecCount() != codecs_before) failure = "codec records are left";
  return failure;
}

}  // namespace tarn::test
