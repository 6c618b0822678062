/*
 * Packs a key array into little-endian words, 12 header bytes and then 28 for each key, so two
 * keys come to 68 bytes; KeyArrayOf builds a description whose stored count agrees with its keys.
 */
#include "tools/particle_data/key_array_stream.h"

#include <bit>

namespace tarn::tools {
namespace {

void PutWord(std::vector<uint8_t>& out, uint32_t w) {
  for (int i = 0; i < 4; ++i) out.push_back(uint8_t(w >> (8 * i)));
}

}  // namespace

std::vector<uint8_t> KeyArrayStream(const KeyArrayDesc& array) {
  std::vector<uint8_t> out;
  PutWord(out, array.count_word);
  PutWord(out, array.kind);
  PutWord(out, array.components);
  for (const ParticleKeyDesc& k : array.keys) {
    // All five floats go out whatever components says, which keeps the key stride fixed.
    for (float v : k.value) PutWord(out, std::bit_cast<uint32_t>(v));
    PutWord(out, std::bit_cast<uint32_t>(k.time));
    PutWord(out, k.word);
  }
  return out;
}

KeyArrayDesc KeyArrayOf(uint32_t kind, uint32_t components, std::vector<ParticleKeyDesc> keys) {
  KeyArrayDesc a;
  a.count_word = uint32_t(keys.size());
  a.kind = kind;
  a.components = components;
  a.keys = std::move(keys);
  return a;
}

}  // namespace tarn::tools
