#include "game/sound/output/sound_wave_record.h"

#include <span>

#include "game/core/guest_ref.h"
#include "orvix/log.h"

namespace tarn::sound {

namespace {

bool Refused(const char* what, uint32_t offset) {
  ORVIX_LOG_ERROR(orvix::log::core(), "sound wave at blob offset {:08X}: {}", offset, what);
  return false;
}

// The bytes [at, at + bytes) of the record at offset, when they lie inside the blob.
bool Within(const SoundBlob& blob, uint32_t offset, uint32_t at, uint32_t bytes, std::span<const uint8_t>& out) {
  if (at > blob.size - offset) return false;
  if (bytes == 0) {  // the decoder gives the reason
    out = {};
    return true;
  }
  const uint32_t start = offset + at;
  if (!SoundBlobHolds(blob, start, bytes, 1)) return false;
  out = {&core::GuestRef<const uint8_t>(blob.base + start), bytes};
  return true;
}

}  // namespace

bool SoundWaveDecode(const SoundBlob& blob, uint32_t offset, orvix::audio::DecodedVoice& out) {
  if (!SoundBlobHolds(blob, offset, 1, sizeof(SoundWaveRecord))) return Refused("the record leaves the blob", offset);
  const SoundWaveRecord& r = core::GuestRef<SoundWaveRecord>(blob.base + offset);
  if (r.magic != kSoundWaveMagic) return Refused("not a wave record", offset);
  std::span<const uint8_t> description, data;
  if (!Within(blob, offset, r.description_offset, r.description_bytes, description))
    return Refused("the description leaves the blob", offset);
  if (!Within(blob, offset, r.data_offset, r.data_bytes, data)) return Refused("the data leaves the blob", offset);
  if (!orvix::audio::VoiceDecode(description, data, kSoundWaveMaxFrames, out)) return false;
  // A voice needs samples; an empty wave would only play as silence.
  return out.frames() != 0 || Refused("no samples", offset);
}

}  // namespace tarn::sound
