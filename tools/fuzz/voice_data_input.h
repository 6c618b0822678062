// One input of the voice data fuzz target, also replayed by the tests over the seeds: a big-endian
// 16-bit length, that many bytes of format description, then the voice data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "orvix/audio/voice_data.h"

namespace orvix::audio {

// Small enough that one input stays fast, large enough for every seed.
inline constexpr size_t kVoiceFuzzMaxFrames = size_t(1) << 18;

inline bool VoiceDataFuzzInput(const uint8_t* data, size_t size, DecodedVoice& out) {
  if (size < 2) return false;
  const size_t length = size_t(data[0]) << 8 | data[1];
  if (length > size - 2) return false;
  const std::span<const uint8_t> description(data + 2, length);
  const std::span<const uint8_t> voice(data + 2 + length, size - 2 - length);
  VoiceFormat format;
  std::string error;
  if (!VoiceFormatParse(description, format, error)) return false;
  return VoiceDataDecode(format, voice, kVoiceFuzzMaxFrames, out, error);
}

}  // namespace orvix::audio
