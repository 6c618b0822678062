// Writes the seeds of the parts template fuzz target into a folder: the number of ids, the ids
// little-endian, then the stored template (flags, part count, the parts).
//   make_parts_seeds tools/fuzz/corpus/parts_template_fuzz
#include <cstdio>
#include <string>
#include <vector>

#include "tools/font_stream/font_stream_writer.h"
#include "tools/light_records/light_record_writer.h"
#include "tools/particle_data/trail_data_writer.h"

namespace {

using namespace tarn::tools;

constexpr uint32_t kParticleKind = 1, kLightKind = 2, kPointKind = 3, kTrailKind = 4, kMeshKind = 5;

RenderPartDesc Part(uint32_t kind, uint32_t id, std::array<float, 9> vectors = {0, 0, 0, 0, 0, 1, 1, 1, 1}) {
  RenderPartDesc part;
  part.kind = kind;
  part.id = id;
  part.vectors = vectors;
  return part;
}

RenderPartDesc Particles(uint32_t id, uint32_t definition, std::array<float, 9> vectors = {0, 0, 0, 0, 0, 1, 1, 1, 1}) {
  RenderPartDesc part = Part(kParticleKind, id, vectors);
  part.ids = {definition};
  return part;
}

RenderPartDesc Light(uint32_t id, const LightRecordDesc& light) {
  const MaterialStream s = WriteLightRecord(light);
  RenderPartDesc part = Part(kLightKind, id);
  part.ids = s.words;
  part.bytes = s.bytes;
  return part;
}

RenderPartDesc Trail(uint32_t id, std::vector<uint32_t> links) {
  TrailEmitterDesc trail;
  trail.link_ids = std::move(links);
  RenderPartDesc part = Part(kTrailKind, id);
  part.ids = TrailEmitterIds(trail);
  part.bytes = TrailEmitterBytes(trail);
  return part;
}

bool WriteSeed(const std::string& folder, const std::string& name, const PartsObjectDesc& object) {
  return WriteStreamSeed(folder + "/" + name, 0, WritePartsObject(object));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_parts_seeds <folder>\n");
    return 2;
  }
  const std::string folder = argv[1];
  LightRecordDesc sphere;
  sphere.type = 1;
  sphere.far_range = 12;
  sphere.near_range = 1;
  PartsObjectDesc particles{.flags = 0x30, .parts = {Particles(1, 0x2001, {1, 2, 3, 0, 1, 0, 2, 2, 2}),
                                                     Particles(2, 0x2002)}};
  PartsObjectDesc light{.parts = {Light(1, sphere), Part(kPointKind, 2, {0, 5, 0})}};
  // Two points a trail links, a link to an id no part has, and a particle system after the trail.
  PartsObjectDesc trail{.parts = {Part(kPointKind, 7, {1, 0, 0}), Part(kPointKind, 8, {-1, 0, 0}),
                                  Trail(9, {7, 8, 99}), Particles(10, 0x2001)}};
  PartsObjectDesc every_kind{.parts = {Particles(1, 0x2001), Light(2, sphere), Part(kPointKind, 3),
                                       Trail(4, {3}), Part(kMeshKind, 5), Part(9, 6)}};
  // More parts announced than stored: the last ones read from the end of the block.
  PartsObjectDesc short_count{.parts = {Part(kPointKind, 1), Particles(2, 0x2001)}, .count = 4};
  const bool ok = WriteSeed(folder, "particles", particles) && WriteSeed(folder, "light", light) &&
                  WriteSeed(folder, "trail", trail) && WriteSeed(folder, "every_kind", every_kind) &&
                  WriteSeed(folder, "short_count", short_count) && WriteSeed(folder, "empty", {});
  if (!ok) std::fprintf(stderr, "make_parts_seeds: cannot write into %s\n", folder.c_str());
  return ok ? 0 : 1;
}
