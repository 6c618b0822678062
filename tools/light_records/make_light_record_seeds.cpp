// Writes the seeds of the light record fuzz target into a folder: the number of ids, the ids
// little-endian, then the block's bytes.
//   make_light_record_seeds tools/fuzz/corpus/light_record_fuzz
#include <cstdio>
#include <string>
#include <vector>

#include "tools/light_records/light_record_writer.h"

namespace {

using namespace tarn::tools;

// Joins the records into one stream, so a seed with several records has each one start where the
// one before it ended.
bool WriteSeed(const std::string& folder, const std::string& name, const std::vector<LightRecordDesc>& records) {
  MaterialStream s;
  for (const LightRecordDesc& d : records) s.Append(WriteLightRecord(d));
  return WriteStreamSeed(folder + "/" + name, 0, s);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_light_record_seeds <folder>\n");
    return 2;
  }
  const std::string folder = argv[1];
  // The base most other records are copied from, so a change here reaches them too. Its flag
  // 0x0800 adds no bytes in format 0, but the copies with format 1 and above write extra_value
  // because of it.
  LightRecordDesc sphere;
  sphere.flags = 0x0800;
  sphere.state = 5;
  sphere.colour_word = 0x2040FF80;
  sphere.far_range = 12;
  sphere.near_range = 1;
  LightRecordDesc cone = sphere;
  cone.type = 2;
  cone.format = 1;
  cone.inner_angle = 0.5f;
  cone.outer_angle = 0.25f;
  // Type 3 has no range values. Both flag bits, 0x0800 and 0x4000, are set so that packed_level is
  // written, making 13 + 4 + 2 = 19 bytes.
  LightRecordDesc cascades;
  cascades.type = 3;
  cascades.format = 2;
  cascades.flags = 0x4800;
  cascades.extra_value = 2;
  cascades.packed_level = 0x9400;
  // Type 4 at format 3 writes its ranges and curve id but no parameters, which start at format 4.
  LightRecordDesc curve = sphere;
  curve.type = 4;
  curve.format = 3;
  curve.curve_id = 0x1234;
  LightRecordDesc four = sphere;
  four.format = 4;
  LightRecordDesc option = sphere;
  option.format = 5;
  option.option_word = 1;
  option.range_pairs[1] = 5;
  LightRecordDesc set = sphere;
  set.type = 4;
  set.format = 6;
  for (uint32_t i = 0; i < 10; ++i) set.parameters[i] = i;
  LightRecordDesc radius = cone;
  radius.format = 7;
  radius.outer_radius = 30;
  LightRecordDesc linked = sphere;
  linked.format = 8;
  linked.load_count = 3;
  linked.link_id = 0x200;
  // Copied from the type 4 record because set_resource_id is written only for that type in format
  // 9.
  LightRecordDesc deferred = set;
  deferred.format = 9;
  deferred.set_resource_id = 0x201;
  // The writer's >= tests still apply to format 10, so this record takes 51 bytes and three ids,
  // and the sphere after it in the seed starts at byte 51.
  LightRecordDesc unknown;
  unknown.format = 10;
  bool ok = WriteSeed(folder, "format-0-sphere", {sphere});
  // The call stands before && so that a failed seed does not stop the later ones from being
  // written.
  ok = WriteSeed(folder, "format-1-cone-then-format-2-cascades", {cone, cascades}) && ok;
  ok = WriteSeed(folder, "format-3-curve-id", {curve}) && ok;
  ok = WriteSeed(folder, "format-10-then-a-sphere", {unknown, sphere}) && ok;
  ok = WriteSeed(folder, "format-4-5-and-6-with-a-render-set", {four, option, set}) && ok;
  ok = WriteSeed(folder, "format-7-cone-outer-radius", {radius}) && ok;
  ok = WriteSeed(folder, "format-8-link-and-format-9-deferred-texture", {linked, deferred}) && ok;
  return ok ? 0 : 1;
}
