// Writer of the sound data streams that the decoding stages read, for tests, fuzz seeds and
// benchmarks: IMA ADPCM streams (28-byte header, ten uncompressed lead-in frames, 4-bit codes),
// block-ADPCM streams and little-endian 16-bit PCM.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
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
ImaStream WriteImaAdpcmStream(const ImaStreamSpec& layout);

// One channel's block-ADPCM decoder state as a snapshot holds it (52 big-endian bytes).
using BlockAdpcmState = std::array<uint8_t, 52>;

struct BlockAdpcmStreamSpec {
  uint32_t channels = 1;  // 1 and 2 are decoded; 4 and 6 play as silence
  uint32_t mode = 2;      // 1 decoder A, else decoder B; 1 and 3 load snapshots
  uint32_t mid_side = 0;
  uint32_t bits_per_code = 6;
  uint32_t codes_per_block = 64;  // all channels; the final block may hold fewer
  uint32_t snapshot_interval = 4;
  uint32_t end_limit = 0xFFFFFFFF;
  // The codes of every block, channels interleaved.
  std::vector<std::vector<uint32_t>> blocks;
  // Steps a channel's state by one code: the decoder whose states the snapshots hold.
  std::function<void(uint32_t code, BlockAdpcmState& state)> decode;
  BlockAdpcmState initial{};  // every channel's state before the first block
};

struct BlockAdpcmStream {
  std::vector<uint8_t> bytes;
  // The codes of every block as a decoder unpacks them: codes narrower than 6 bits near a block's
  // end may lose bits to its byte order (those read as 0).
  std::vector<std::vector<uint32_t>> codes;
  std::vector<size_t> snapshot_offsets;  // of each group, in bytes
};

// 8 zero bytes, the 48-byte header, then per group the states of every channel before the
// group's first block, followed by its blocks; a block's bytes are its codes packed most
// significant bit first in the decoder's byte order.
BlockAdpcmStream WriteBlockAdpcmStream(const BlockAdpcmStreamSpec& layout);

// Samples as little-endian bytes.
std::vector<uint8_t> WritePcm16LeStream(const std::vector<int16_t>& samples);

// A test signal: frames frames of a sine sweep with a little noise, interleaved.
std::vector<int16_t> TestSignal(uint32_t frames, uint32_t channels, uint32_t seed);

}  // namespace tarn::tools
