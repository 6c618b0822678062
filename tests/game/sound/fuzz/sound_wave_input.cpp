/*
 * Copies the blob into guest memory, decodes the wave at the offset given by the first four bytes
 * and checks the result. The record, description and data bounds are checked first, then the frame
 * and channel counts, then the samples. An offset at which nothing decodes is a pass.
 */
#include "tests/game/sound/fuzz/sound_wave_input.h"

#include <cmath>

#include "game/core/guest_ref.h"
#include "game/sound/output/sound_wave_record.h"
#include "orvix/console/heaps.h"
#include "tests/support/guest_program.h"

namespace tarn::test {

namespace {

// True when [at, at + bytes) of the record at offset lies inside a blob of size bytes.
bool Inside(uint64_t offset, uint64_t at, uint64_t bytes, uint64_t size) { return offset + at + bytes <= size; }

}  // namespace

std::string SoundWaveInputRun(const uint8_t* data, size_t size) {
  if (size < 4 || size > kSoundWaveInputMaxBytes) return "";
  GuestProgram program("sound_wave_fuzz");
  const uint32_t offset = uint32_t(data[0]) << 24 | uint32_t(data[1]) << 16 | uint32_t(data[2]) << 8 | data[3];
  const uint32_t bytes = uint32_t(size - 4);
  // The extra byte keeps the request above zero for an input of four bytes, whose blob is empty.
  const uint32_t base = orvix::console::GuestMalloc(bytes + 1);
  if (base == 0) return "no guest memory for the blob";
  for (uint32_t i = 0; i < bytes; ++i) core::GuestRef<uint8_t>(base + i) = data[4 + i];
  const sound::SoundBlob blob{base, bytes};
  orvix::audio::DecodedVoice voice;
  std::string failure;
  if (sound::SoundWaveDecode(blob, offset, voice)) {
    const sound::SoundWaveRecord& r = core::GuestRef<sound::SoundWaveRecord>(base + offset);
    if (!Inside(offset, 0, sizeof(sound::SoundWaveRecord), bytes) ||
        !Inside(offset, r.description_offset, r.description_bytes, bytes) ||
        !Inside(offset, r.data_offset, r.data_bytes, bytes)) {
      failure = "a decoded wave reaches outside the blob";
    } else if (voice.frames() == 0 || voice.channels == 0 || voice.frames() > sound::kSoundWaveMaxFrames) {
      failure = "a decoded wave has no samples or too many";
    } else {
      for (const float s : voice.samples) {
        // Written as a negation so that a NaN fails too: a comparison with NaN is false, so a
        // plain "greater than 1" test would let it through.
        if (!(std::fabs(s) <= 1.0f)) {
          failure = "a decoded sample is out of range";
          break;
        }
      }
    }
  }
  orvix::console::GuestFree(base);
  return failure;
}

}  // namespace tarn::test
