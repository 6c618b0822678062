// Writer of the sound data streams that the decoding stages read, for tests, fuzz seeds and
// benchmarks: IMA ADPCM streams (28-byte header, ten uncompressed lead-in frames, 4-bit codes)
// and little-endian 16-bit PCM.
#pragma once

#include <cstdint>
#include <vector>

namespace tarn::tools {

struct ImaStreamSpec {
  uint32_t channels = 1;  // 1 or 2
  std::vector<int16_t> samples;  // interleaved; at least ten frames for the lead-in
  int16_t predictor[2] = {0, 0};  // the header's initial predictors
  uint8_t step_index[2] = {0, 0};  // the header's initial step indices (bytes as written)
  bool has_tail = false;
  int16_t tail = 0;
  uint8_t kind = 5;
};

struct ImaStream {
  std::vector<uint8_t> bytes;
  // What an IMA ADPCM decoder gives back, interleaved: the lead-in as written, then the
  // reconstruction of every coded frame, then the tail (in every channel) when there is one.
  std::vector<int16_t> decoded;
  uint32_t frames = 0;  // frames of decoded
};

// Encodes the samples past the lead-in with the encoder's own copy of the decoder state; a mono
// stream of an odd number of coded frames ends its last byte with a code 0, whose sample plays
// too (it is in decoded).
ImaStream WriteImaAdpcmStream(const ImaStreamSpec& spec);

// Samples as little-endian bytes.
std::vector<uint8_t> WritePcm16LeStream(const std::vector<int16_t>& samples);

// A test signal: frames frames of a sine sweep with a little noise, interleaved.
std::vector<int16_t> TestSignal(uint32_t frames, uint32_t channels, uint32_t seed);

}  // namespace tarn::tools
