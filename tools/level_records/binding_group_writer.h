// Writes binding groups and lists of them as their readers take them at the data cursor: bytes
// little-endian, ids in the block's word table. A binding's payload is what its type's load
// routine reads, given as a stream (ObjectRefPayload for the object-reference type):
//   BindingGroupDesc g;
//   g.type = 1;
//   g.bindings.push_back({.type = 2, .payload = ObjectRefPayload(0x300, {})});
//   MaterialStream s = WriteBindingGroupList({g});
// Counts follow from a desc's contents unless set: tests of damaged data set them.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "tools/material_stream/material_stream_writer.h"

namespace tarn::tools {

inline constexpr uint8_t kBindingTypes = 5;       // 0 to 4
inline constexpr uint8_t kBindingGroupTypes = 3;  // 0 to 2

struct LevelBindingDesc {
  uint8_t type = 0;
  uint8_t flags = 0;
  uint16_t event_mask = 0xFFFF;
  float window_start = 0.0f;
  float window_end = 0.0f;
  MaterialStream payload;
};
MaterialStream WriteBinding(const LevelBindingDesc& d);

struct BindingGroupDesc {
  uint8_t type = 0;
  uint8_t flags = 0;
  uint8_t byte2 = 0;
  uint16_t value4 = 0xFFFF;
  uint16_t value6 = 0;
  std::vector<LevelBindingDesc> bindings;
  std::optional<uint8_t> binding_count;  // else the bindings'
  MaterialStream payload;                // what the group type's load routine reads
};
MaterialStream WriteBindingGroup(const BindingGroupDesc& d);

// A group count, then the groups.
MaterialStream WriteBindingGroupList(const std::vector<BindingGroupDesc>& groups,
                                     std::optional<uint8_t> group_count = {});

// The object-reference payload: the object's id, then the two values when the binding's flag
// byte says they are there.
MaterialStream ObjectRefPayload(uint32_t id, std::optional<std::pair<uint32_t, uint32_t>> values);

}  // namespace tarn::tools
