/*
 * Builds encoded sound data in memory and, for the ADPCM formats, the result a decoder should get
 * from it. The IMA writer finds each 4-bit code by running all sixteen through the decoder's step,
 * then commits the winner to its running state. The block writer packs the given codes, unpacks
 * them again as a decoder would and steps the channel states with the result, because later
 * snapshots are copied from those states.
 */
#include "tools/sound_streams/sound_stream_writer.h"

#include <algorithm>
#include <cmath>

namespace tarn::tools {

namespace {

constexpr int kIndexTable[16] = {-1, -1, -1, -1, 2, 4, 6, 8, -1, -1, -1, -1, 2, 4, 6, 8};
constexpr int kStepTable[89] = {
    7,     8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,    25,    28,    31,
    34,    37,    41,    45,    50,    55,    60,    66,    73,    80,    88,    97,    107,   118,   130,   143,
    157,   173,   190,   209,   230,   253,   279,   307,   337,   371,   408,   449,   494,   544,   598,   658,
    724,   796,   876,   963,   1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,  2272,  2499,  2749,  3024,
    3327,  3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845,  8630,  9493,  10442, 11487, 12635, 13899,
    15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};

// What a channel carries from one code to the next; index must stay within 0 to 88, as it selects
// from kStepTable unchecked.
struct Channel {
  int predictor;
  int index;
};

// The decoder's step for one code.
int Decode(Channel& c, int code) {
  // The step is read before the index moves. From predictor 0 and index 0, code 5 gives (11 * 7)
  // >> 3 = 9 and leaves index 4.
  const int step = kStepTable[c.index];
  c.index = std::clamp(c.index + kIndexTable[code], 0, 88);
  const int diff = ((2 * (code & 7) + 1) * step) >> 3;
  c.predictor = std::clamp(c.predictor + ((code & 8) ? -diff : diff), -32768, 32767);
  return c.predictor;
}

// The code whose decoded sample comes closest to the target.
int Encode(const Channel& c, int target) {
  int best = 0;
  long best_error = -1;
  for (int code = 0; code < 16; ++code) {
    // A trial works on a copy, so the caller's state moves only when it decodes the chosen code
    // itself. On a tie the lower code stays: for target 10 from predictor 0 and index 0, codes 5
    // (9) and 6 (11) both miss by 1, and 5 is returned.
    Channel trial = c;
    const long error = std::labs(long(Decode(trial, code)) - target);
    if (best_error < 0 || error < best_error) {
      best = code;
      best_error = error;
    }
  }
  return best;
}

void PutLe16(std::vector<uint8_t>& out, size_t at, int16_t v) {
  out[at] = uint8_t(uint16_t(v) & 0xFF);
  out[at + 1] = uint8_t(uint16_t(v) >> 8);
}

}  // namespace

ImaStream WriteImaAdpcmStream(const ImaStreamSpec& layout) {
  const uint32_t ch = layout.channels == 2 ? 2 : 1;
  const uint32_t frames = uint32_t(layout.samples.size() / ch);
  const uint32_t lead = std::min<uint32_t>(frames, 10);
  ImaStream s;
  s.bytes.assign(28, 0);
  s.bytes[0] = layout.kind;
  s.bytes[12] = ch == 2 ? 1 : 0;
  PutLe16(s.bytes, 16, layout.predictor[0]);
  s.bytes[18] = layout.step_index[0];
  PutLe16(s.bytes, 20, layout.predictor[1]);
  s.bytes[22] = layout.step_index[1];
  s.bytes[24] = layout.has_tail ? 1 : 0;
  PutLe16(s.bytes, 26, layout.tail);
  for (uint32_t i = 0; i < lead * ch; ++i) {
    s.bytes.push_back(0);
    s.bytes.push_back(0);
    PutLe16(s.bytes, s.bytes.size() - 2, layout.samples[i]);
    s.decoded.push_back(layout.samples[i]);
  }
  Channel state[2];
  // Coding starts from the header's predictors, not from the last lead-in sample. The index is
  // clamped here while the header keeps the raw byte: 200 is written as 200 but coded as 88.
  for (int c = 0; c < 2; ++c) state[c] = {layout.predictor[c], std::clamp<int>(layout.step_index[c], 0, 88)};
  if (ch == 2) {
    for (uint32_t f = lead; f < frames; ++f) {
      const int hi = Encode(state[0], layout.samples[2 * f]);
      s.decoded.push_back(int16_t(Decode(state[0], hi)));
      const int lo = Encode(state[1], layout.samples[2 * f + 1]);
      s.decoded.push_back(int16_t(Decode(state[1], lo)));
      s.bytes.push_back(uint8_t(hi << 4 | lo));
    }
  } else {
    for (uint32_t f = lead; f < frames; f += 2) {
      const int hi = Encode(state[0], layout.samples[f]);
      s.decoded.push_back(int16_t(Decode(state[0], hi)));
      // 13 mono samples give 10 lead-in frames and 3 coded ones in 2 bytes; with the filler code
      // decoded too, that makes 14 frames, or 15 with a tail.
      const int lo = f + 1 < frames ? Encode(state[0], layout.samples[f + 1]) : 0;
      s.decoded.push_back(int16_t(Decode(state[0], lo)));
      s.bytes.push_back(uint8_t(hi << 4 | lo));
    }
  }
  s.frames = uint32_t(s.decoded.size() / ch);
  if (layout.has_tail) {
    for (uint32_t c = 0; c < ch; ++c) s.decoded.push_back(layout.tail);
    s.frames += 1;
  }
  return s;
}

namespace {

void PutBe32(std::vector<uint8_t>& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(uint8_t(v >> shift));
}

// The decoder's byte order over the first bytes of a block, laid out for 6-bit codes: groups of
// four reversed, then the two or three bytes after them partly exchanged. Its own inverse.
void BlockByteOrder(std::vector<uint8_t>& bytes, uint32_t codes) {
  // The span counts 6 bits per code whatever their real width. 9 codes span 7 bytes: the first
  // four are reversed, then bytes 4 and 6 trade places.
  const size_t n = std::min<size_t>((6 * size_t(codes) + 7) / 8, bytes.size());
  const size_t groups = n / 4;
  for (size_t g = 0; g < groups; ++g) std::reverse(bytes.begin() + long(4 * g), bytes.begin() + long(4 * g + 4));
  if (n % 4 == 2) std::swap(bytes[4 * groups], bytes[4 * groups + 1]);
  if (n % 4 == 3) std::swap(bytes[4 * groups], bytes[4 * groups + 2]);
}

std::vector<uint32_t> UnpackCodes(const std::vector<uint8_t>& bytes, uint32_t bits, size_t count) {
  std::vector<uint32_t> codes;
  uint32_t a = 0;
  uint32_t k = 0;
  size_t next = 0;
  for (size_t i = 0; i < count; ++i) {
    // At most one byte is loaded per code, which is enough only while bits is 8 or less; past the
    // end, zeros are shifted in.
    if (k < bits) {
      a = ((a & 0xFFFFFF) << 8) | (next < bytes.size() ? bytes[next] : 0);
      ++next;
      k += 8;
    }
    codes.push_back((a >> (k - bits)) & ((1u << bits) - 1));
    k -= bits;
  }
  return codes;
}

}  // namespace

BlockAdpcmStream WriteBlockAdpcmStream(const BlockAdpcmStreamSpec& layout) {
  BlockAdpcmStream s;
  const uint32_t bits = layout.bits_per_code;
  const uint32_t final_codes = layout.blocks.empty() ? 0 : uint32_t(layout.blocks.back().size());
  s.bytes.assign(8, 0);
  for (const uint32_t w : {8u, layout.end_limit, uint32_t(layout.blocks.size()), final_codes, layout.codes_per_block,
                           layout.snapshot_interval, 0u, layout.mid_side, 0u, bits, layout.mode, layout.channels})
    PutBe32(s.bytes, w);
  std::vector<BlockAdpcmState> states(layout.channels, layout.initial);
  const uint32_t interval = std::max<uint32_t>(layout.snapshot_interval, 1);
  for (size_t b = 0; b < layout.blocks.size(); ++b) {
    // The copy is made before this block's codes step the states. An interval of 0 counts as 1
    // here, though the header carries the 0.
    if (b % interval == 0) {
      s.snapshot_offsets.push_back(s.bytes.size());
      for (const BlockAdpcmState& st : states) s.bytes.insert(s.bytes.end(), st.begin(), st.end());
    }
    const std::vector<uint32_t>& codes = layout.blocks[b];
    const size_t size = ((codes.size() * bits) >> 3) + 1;
    // Room for the whole 6-bit span, since the reordering can move bytes beyond size. Ten 4-bit
    // codes have size 6 but span 8 bytes: byte 4, which holds codes 8 and 9, moves to place 7 and
    // is cut off, so both come back as 0.
    std::vector<uint8_t> packed(std::max(size, (6 * codes.size() + 7) / 8), 0);
    for (size_t i = 0; i < codes.size(); ++i) {
      for (uint32_t j = 0; j < bits; ++j) {
        const size_t bit = i * bits + j;
        if ((codes[i] >> (bits - 1 - j)) & 1) packed[bit / 8] |= uint8_t(0x80 >> (bit % 8));
      }
    }
    BlockByteOrder(packed, uint32_t(codes.size()));
    packed.resize(size);
    s.bytes.insert(s.bytes.end(), packed.begin(), packed.end());
    // What the decoder will see: the block's own bytes, zeros after them, in its order.
    packed.resize(std::max(size, (6 * codes.size() + 7) / 8), 0);
    BlockByteOrder(packed, uint32_t(codes.size()));
    s.codes.push_back(UnpackCodes(packed, bits, codes.size()));
    if (layout.decode && (layout.channels == 1 || layout.channels == 2)) {
      // The codes as read back drive the states, not the ones asked for, so that snapshots agree
      // with a decoder that lost bits. An odd last code of a stereo block steps nothing.
      const std::vector<uint32_t>& seen = s.codes.back();
      const size_t used = layout.channels == 1 ? seen.size() : seen.size() & ~size_t(1);
      for (size_t i = 0; i < used; ++i) layout.decode(seen[i], states[i % layout.channels]);
    }
  }
  return s;
}

std::vector<uint8_t> WritePcm16LeStream(const std::vector<int16_t>& samples) {
  std::vector<uint8_t> out(samples.size() * 2);
  for (size_t i = 0; i < samples.size(); ++i) PutLe16(out, 2 * i, samples[i]);
  return out;
}

std::vector<int16_t> TestSignal(uint32_t frames, uint32_t channels, uint32_t seed) {
  std::vector<int16_t> out;
  out.reserve(size_t(frames) * channels);
  uint32_t noise = seed;
  for (uint32_t f = 0; f < frames; ++f) {
    for (uint32_t c = 0; c < channels; ++c) {
      // Stepped once per sample, so each channel draws its own noise; the top 12 bits give -2048
      // to 2047, which added to the sine's 20000 stays inside the 16-bit range.
      noise = noise * 1664525u + 1013904223u;
      const double phase = 0.002 * f * (1.0 + 0.0005 * f) + c;
      const double v = 20000.0 * std::sin(phase * 6.283185307179586) + double(int32_t(noise >> 20) - 2048);
      out.push_back(int16_t(std::clamp(v, -32768.0, 32767.0)));
    }
  }
  return out;
}

}  // namespace tarn::tools
