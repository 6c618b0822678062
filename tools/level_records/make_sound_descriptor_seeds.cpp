// Writes the seeds of the sound descriptor's fuzz target into a folder: the id count byte, the
// ids, then the descriptor's bytes; one seed per format word, and the refused forms.
//   make_sound_descriptor_seeds tools/fuzz/corpus/sound_descriptor_fuzz
#include <cstdio>
#include <string>

#include "tools/level_records/sound_descriptor_writer.h"

namespace {

using namespace tarn::tools;

SoundDescriptorDesc Full(uint32_t format) {
  SoundDescriptorDesc d;
  d.index = 1;
  d.name = "step";
  d.main = {7, {1, 2, 3, 4}};
  d.format = format;
  d.request_id = 0x300;
  d.extras = {{{8, {}}, 0.5f}, {{9, {}}, 1.0f}};
  d.word = 3;
  d.value = 0.5f;
  d.object_list = 1;
  d.object_ids = {0x301, 0xFFFFFFFF};
  return d;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_sound_descriptor_seeds <folder>\n");
    return 2;
  }
  const std::string folder = argv[1];
  auto Seed = [&](const char* name, const SoundDescriptorDesc& d) {
    return WriteStreamSeed(folder + "/" + name, 0, WriteSoundDescriptor(d));
  };
  bool ok = Seed("bare", Full(0xFFFFFFFF)) && Seed("request", Full(0)) && Seed("value", Full(1)) &&
            Seed("objects", Full(2));
  SoundDescriptorDesc suppressed = Full(2);
  suppressed.suppress = 1;
  ok = ok && Seed("suppressed", suppressed);
  SoundDescriptorDesc many = Full(2);
  many.extra_count = 5;
  ok = ok && Seed("extras_over", many);
  SoundDescriptorDesc objects = Full(2);
  objects.object_count = 9;
  ok = ok && Seed("objects_over", objects);
  SoundDescriptorDesc name = Full(2);
  name.name = std::string(140, 'n');
  ok = ok && Seed("name_over", name);
  return ok ? 0 : 1;
}
