// Writes the seeds of the binding-group fuzz target into a folder: the selector byte (the number
// of ids), then the block's ids and bytes, in the types of binding_groups_input.h.
//   make_binding_group_seeds tools/fuzz/corpus/binding_groups_fuzz
#include <cstdio>
#include <string>

#include "tools/level_records/binding_group_writer.h"

namespace {

using namespace tarn::tools;

// Filler that counts up from 0xA0, so Bytes(4) is A0 A1 A2 A3 and each byte shows its place.
MaterialStream Bytes(uint32_t n) {
  MaterialStream s;
  for (uint32_t i = 0; i < n; ++i) s.U8(uint8_t(0xA0 + i));
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_binding_group_seeds <folder>\n");
    return 2;
  }
  const std::string folder = argv[1];
  auto Seed = [&](const char* name, const MaterialStream& s) {
    // The selector comes from the finished stream, so it counts the ids of all nested bindings.
    return WriteStreamSeed(folder + "/" + name, uint8_t(s.words.size()), s);
  };
  BindingGroupDesc every;
  every.type = 1;
  every.payload = Bytes(4);
  every.bindings = {{.type = 0, .flags = 1, .payload = ObjectRefPayload(0x300, {{1, 2}})},
                    {.type = 1, .event_mask = 0x1234, .window_start = 0.25f, .window_end = 0.75f},
                    {.type = 2, .payload = Bytes(4)},
                    {.type = 3, .payload = Bytes(8)}};
  // A default group takes 8 bytes: three single bytes, two 16-bit values and a binding count of 0.
  BindingGroupDesc empty;
  BindingGroupDesc refused_binding = empty;
  // The type 4 binding comes after a type 2 one, so the group is already partly read when it is
  // reached.
  refused_binding.bindings = {{.type = 2, .payload = Bytes(4)}, {.type = 4}};
  BindingGroupDesc refused_group;
  refused_group.type = 2;
  BindingGroupDesc counted_short = every;
  // Four bindings are there, so a reader looking for the fifth meets the group's payload A0 A1 A2
  // A3 instead.
  counted_short.binding_count = 9;
  // The chain stops at the first seed that fails, leaving the later ones unwritten.
  const bool ok = Seed("every_type", WriteBindingGroupList({every, empty})) &&
                  Seed("unbuildable_binding", WriteBindingGroupList({empty, refused_binding, empty})) &&
                  Seed("unbuildable_group", WriteBindingGroupList({empty, refused_group})) &&
                  Seed("binding_count_past_data", WriteBindingGroupList({counted_short})) &&
                  Seed("group_count_past_data", WriteBindingGroupList({every}, 200));
  return ok ? 0 : 1;
}
