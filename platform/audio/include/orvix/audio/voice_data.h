// Voice data of the console's audio library: a big-endian format description (PCM, the
// console's compressed codec, or an Ogg Vorbis stream) and the bytes it describes, decoded to
// interleaved float samples. Data that cannot be decoded is refused with the reason; it never
// becomes silence.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace orvix::audio {

enum class VoiceCodec : uint16_t {
  kPcm = 0x0001,     // 8-bit unsigned or 16-bit signed big-endian samples, interleaved
  kXma = 0x0165,     // the console's codec, in 2,048-byte packets
  kVorbis = 0x674F,  // an Ogg Vorbis stream
};

inline constexpr uint32_t kVoiceMaxChannels = 6;
inline constexpr uint32_t kVoiceMinRate = 1000;
inline constexpr uint32_t kVoiceMaxRate = 192000;
inline constexpr size_t kVoiceXmaPacketBytes = 2048;
inline constexpr size_t kVoicePcmDescriptionBytes = 16;
inline constexpr size_t kVoiceXmaHeaderBytes = 12;
inline constexpr size_t kVoiceXmaStreamBytes = 20;
inline constexpr uint32_t kVoiceXmaMaxStreams = kVoiceMaxChannels;

struct VoiceFormat {
  VoiceCodec codec = VoiceCodec::kPcm;
  uint32_t channels = 0;
  uint32_t sample_rate = 0;
  uint32_t bits = 0;  // PCM only
  // The codec's own configuration (XMA: the description from its encode options on, in the
  // byte order the decoder reads).
  std::vector<uint8_t> codec_config;
};

struct DecodedVoice {
  uint32_t channels = 0;
  uint32_t sample_rate = 0;
  std::vector<float> samples;  // interleaved, frames x channels, in [-1, 1]
  size_t frames() const { return channels == 0 ? 0 : samples.size() / channels; }
};

// Reads a format description; false with the reason for a short, unknown or out-of-range one.
bool VoiceFormatParse(std::span<const uint8_t> description, VoiceFormat& format, std::string& error);

// Decodes data of the format, at most max_frames frames (more is refused). False with the
// reason when the data is damaged, disagrees with the format or the codec is not supported here.
bool VoiceDataDecode(const VoiceFormat& format, std::span<const uint8_t> data, size_t max_frames, DecodedVoice& out,
                     std::string& error);

// Both steps, with the refusal logged once.
bool VoiceDecode(std::span<const uint8_t> description, std::span<const uint8_t> data, size_t max_frames,
                 DecodedVoice& out);

}  // namespace orvix::audio
