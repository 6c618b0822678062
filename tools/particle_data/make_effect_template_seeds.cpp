// Writes the seeds of effect_template_fuzz into the folder given: byte 0 (id count in its low two
// bits, slot-count divisor above them), the ids, then a definition from the template writer.
//   make_effect_template_seeds tools/fuzz/corpus/effect_template_fuzz
#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "game/render/effects/batch_source.h"
#include "tools/particle_data/effect_template_writer.h"

namespace {

using tarn::render::BatchSource;
using namespace tarn::tools;

// Two keys at times 0 and 1 that differ in their first value, so a track made from them changes
// over its length.
std::vector<ParticleKeyDesc> TwoKeys(float a, float b) { return {{{a, 1, 2, 3, 0}, 0, 0x000A0006}, {{b, 1, 2, 3, 0}, 1, 10}}; }

bool Write(const std::filesystem::path& dir, const std::string& name, const EffectTemplateDesc& d, uint8_t divisor,
           size_t keep = SIZE_MAX) {
  const EffectTemplateData data = EffectTemplateDefinition(d);
  // The id count must stay at 3 or below, or it would run into the divisor's bits. Divisor 3 with
  // one id gives 3 << 2 | 1 = 13.
  std::vector<uint8_t> out{uint8_t(divisor << 2 | data.ids.size())};
  for (uint32_t id : data.ids) {
    for (int b = 0; b < 4; ++b) out.push_back(uint8_t(id >> (8 * b)));
  }
  // The limit counts definition bytes alone: a cut seed still has its whole prefix of count byte
  // and ids. The default SIZE_MAX keeps everything.
  out.insert(out.end(), data.bytes.begin(), data.bytes.begin() + std::min(keep, data.bytes.size()));
  std::ofstream f(dir / name, std::ios::binary);
  f.write(reinterpret_cast<const char*>(out.data()), std::streamsize(out.size()));
  return bool(f);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
    return 2;
  }
  const std::filesystem::path dir = argv[1];
  std::filesystem::create_directories(dir);
  EffectTemplateDesc v0;
  v0.version = 0;
  EffectTemplateDesc full;
  full.render_object_id = kEffectSeedRenderObject;
  full.param_records = {{1, 2, 3, 4, 5, 6}};
  full.tracks[offsetof(BatchSource, array196)] = KeyArrayOf(1, 3, TwoKeys(0.5f, 1));
  full.tracks[offsetof(BatchSource, array292)] = KeyArrayOf(6, 3, TwoKeys(0, 1));
  full.tracks[offsetof(BatchSource, array552)] = KeyArrayOf(2, 3, TwoKeys(3, 4));
  full.words[offsetof(BatchSource, stored_slot_count)] = 64;
  full.words[offsetof(BatchSource, flags)] = 0x2028;
  // The child's present word is 0, so no id follows its two tracks.
  full.children = {{8, KeyArrayOf(3, 2, TwoKeys(1, 2)), KeyArrayOf(3, 2, TwoKeys(2, 1)), 0, 0}};
  // The variants are copied once full is complete, so each differs from it only in what is set
  // after its copy.
  EffectTemplateDesc skip = full;
  skip.version = 7;
  skip.word_after_292 = 0xFFFFFFFF;
  EffectTemplateDesc many = full;
  // One child is described but 17 are announced, so the stream ends long before the count is used
  // up.
  many.child_count = 17;
  // Slot counts whose arrays would pass 32 bits: 6,710,887 x 640 wraps to 384 bytes, and the
  // smallest count over a divisor of -2 is 2^30.
  EffectTemplateDesc wraps = full;
  wraps.words[offsetof(BatchSource, stored_slot_count)] = 6'710'887;
  EffectTemplateDesc quotient = full;
  quotient.words[offsetof(BatchSource, stored_slot_count)] = 0x80000000u;
  bool ok = Write(dir, "version-0-empty", v0, 0);
  // Write stands left of ok so that a failed seed does not stop the later ones from being tried;
  // the failure still reaches the exit code.
  ok = Write(dir, "version-21-full", full, 3) && ok;
  ok = Write(dir, "version-7-extra-skip", skip, 0) && ok;
  ok = Write(dir, "seventeen-children", many, 0) && ok;
  ok = Write(dir, "cut-in-a-track", full, 0, 200) && ok;
  ok = Write(dir, "slot-count-wraps", wraps, 0) && ok;
  // The cast gives 254, and the shift in Write keeps its low six bits, 111110, which read as a
  // signed six-bit number are -2 again.
  ok = Write(dir, "slot-count-quotient-past-the-limit", quotient, uint8_t(-2)) && ok;
  return ok ? 0 : 1;
}
