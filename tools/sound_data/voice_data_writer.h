// Writes voice data for the console audio stand-in: big-endian format descriptions, 16-bit PCM
// and Ogg Vorbis streams (libvorbisenc). No encoder of the console's own codec is assumed.
#pragma once

#include <cstdint>
#include <vector>

namespace tarn::tools {

inline constexpr uint16_t kVoicePcmTag = 0x0001;
inline constexpr uint16_t kVoiceVorbisTag = 0x674F;

// The 16-byte description {tag, channels, rate, bytes per second, block bytes, bits}.
std::vector<uint8_t> WriteVoiceDescription(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits);
// Interleaved samples as big-endian 16-bit words.
std::vector<uint8_t> WriteVoicePcm16(const std::vector<int16_t>& samples);
// An Ogg Vorbis stream of the interleaved samples (quality -0.1 to 1); empty when the encoder
// refuses the layout.
std::vector<uint8_t> WriteVoiceVorbis(const std::vector<float>& samples, int channels, int rate, float quality);
// A test tone: frames of a sine per channel (channel c at frequency hz * (c + 1)), amplitude 0.5.
std::vector<float> VoiceTestTone(int frames, int channels, int rate, float hz);

}  // namespace tarn::tools
