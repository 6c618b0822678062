// Writes the seeds of the font and parts object fuzz target into a folder: the handler byte (bit
// 7: 0 a font, 1 a parts object; bits 0-6 the number of ids), the ids little-endian, then the
// block's bytes.
//   make_font_seeds tools/fuzz/corpus/font_stream_fuzz
#include <cstdio>
#include <string>
#include <vector>

#include "tools/font_stream/font_stream_writer.h"
#include "tools/particle_data/trail_data_writer.h"

namespace {

using namespace tarn::tools;

constexpr uint8_t kHandlerShift = 7;

bool WriteSeed(const std::string& folder, const std::string& name, uint8_t handler, const MaterialStream& s) {
  return WriteStreamSeed(folder + "/" + name, uint8_t(handler << kHandlerShift), s);
}

RenderPartDesc Part(uint32_t kind, uint32_t id, std::array<float, 9> vectors = {}, std::vector<uint32_t> ids = {},
              std::vector<uint8_t> bytes = {}) {
  RenderPartDesc part;
  part.kind = kind;
  part.id = id;
  part.vectors = vectors;
  part.ids = std::move(ids);
  part.bytes = std::move(bytes);
  return part;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_font_seeds <folder>\n");
    return 2;
  }
  const std::string folder = argv[1];
  PartsObjectDesc parts;
  parts.flags = 0x10;
  parts.parts = {Part(3, 7, {1, 2, 3, 4, 5, 6, 7, 8, 9}), Part(1, 8, {}, {0x1234}), Part(5, 9)};
  // A trail linking the point before it, an id no part has and more ids than it can hold, then a
  // part read after it.
  TrailEmitterDesc trail;
  trail.resource_id = 0x500;
  trail.link_ids = {7, 99, 7, 7, 7, 7, 7, 7, 7, 7};
  PartsObjectDesc trails;
  trails.parts = {Part(3, 7, {1, 0, 0}), Part(4, 8, {}, TrailEmitterIds(trail), TrailEmitterBytes(trail)),
                  Part(3, 9)};
  // A light part without its record: the light reader takes the point part's bytes.
  PartsObjectDesc reading_on;
  reading_on.parts = {Part(2, 1), Part(3, 2)};
  const bool ok = WriteSeed(folder, "font_grid", 0, WriteFont(GridFont(0x300, 16, 16))) &&
                  WriteSeed(folder, "font_cut", 0, WriteFont(GridFont(0x300, 16, 16), 40)) &&
                  WriteSeed(folder, "parts_three", 1, WritePartsObject(parts)) &&
                  WriteSeed(folder, "parts_none", 1, WritePartsObject({})) &&
                  WriteSeed(folder, "parts_unread_kind", 1, WritePartsObject(reading_on)) &&
                  WriteSeed(folder, "parts_trail", 1, WritePartsObject(trails));
  if (!ok) std::fprintf(stderr, "make_font_seeds: cannot write into %s\n", folder.c_str());
  return ok ? 0 : 1;
}
