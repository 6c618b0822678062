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

struct Channel {
  int predictor;
  int index;
};

// The decoder's step for one code.
int Decode(Channel& c, int code) {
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

ImaStream WriteImaAdpcmStream(const ImaStreamSpec& spec) {
  const uint32_t ch = spec.channels == 2 ? 2 : 1;
  const uint32_t frames = uint32_t(spec.samples.size() / ch);
  const uint32_t lead = std::min<uint32_t>(frames, 10);
  ImaStream s;
  s.bytes.assign(28, 0);
  s.bytes[0] = spec.kind;
  s.bytes[12] = ch == 2 ? 1 : 0;
  PutLe16(s.bytes, 16, spec.predictor[0]);
  s.bytes[18] = spec.step_index[0];
  PutLe16(s.bytes, 20, spec.predictor[1]);
  s.bytes[22] = spec.step_index[1];
  s.bytes[24] = spec.has_tail ? 1 : 0;
  PutLe16(s.bytes, 26, spec.tail);
  for (uint32_t i = 0; i < lead * ch; ++i) {
    s.bytes.push_back(0);
    s.bytes.push_back(0);
    PutLe16(s.bytes, s.bytes.size() - 2, spec.samples[i]);
    s.decoded.push_back(spec.samples[i]);
  }
  Channel state[2];
  for (int c = 0; c < 2; ++c) state[c] = {spec.predictor[c], std::clamp<int>(spec.step_index[c], 0, 88)};
  if (ch == 2) {
    for (uint32_t f = lead; f < frames; ++f) {
      const int hi = Encode(state[0], spec.samples[2 * f]);
      s.decoded.push_back(int16_t(Decode(state[0], hi)));
      const int lo = Encode(state[1], spec.samples[2 * f + 1]);
      s.decoded.push_back(int16_t(Decode(state[1], lo)));
      s.bytes.push_back(uint8_t(hi << 4 | lo));
    }
  } else {
    for (uint32_t f = lead; f < frames; f += 2) {
      const int hi = Encode(state[0], spec.samples[f]);
      s.decoded.push_back(int16_t(Decode(state[0], hi)));
      const int lo = f + 1 < frames ? Encode(state[0], spec.samples[f + 1]) : 0;
      s.decoded.push_back(int16_t(Decode(state[0], lo)));
      s.bytes.push_back(uint8_t(hi << 4 | lo));
    }
  }
  s.frames = uint32_t(s.decoded.size() / ch);
  if (spec.has_tail) {
    for (uint32_t c = 0; c < ch; ++c) s.decoded.push_back(spec.tail);
    s.frames += 1;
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
      noise = noise * 1664525u + 1013904223u;
      const double phase = 0.002 * f * (1.0 + 0.0005 * f) + c;
      const double v = 20000.0 * std::sin(phase * 6.283185307179586) + double(int32_t(noise >> 20) - 2048);
      out.push_back(int16_t(std::clamp(v, -32768.0, 32767.0)));
    }
  }
  return out;
}

}  // namespace tarn::tools
