// Writes parameter definitions (registered kind 19633) as the definition loader reads them: the
// sizes and the duration, the groups (each a reference word, then a binding-group list: the
// elements are its groups, the ports their bindings), then the stored breakpoints, all
// little-endian at the byte cursor.
//   ParamDefDesc d;
//   d.groups.push_back({0, {{0, 0, 0, {{0, 0.25f, 0.75f}}}}});
//   MaterialStream s = WriteParamDef(d);
//   archive.Add(0x100, kParamDefTypeCode, s.words, s.bytes);
// Counts that a desc leaves unset follow from its contents; tests of damaged data set them.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "tools/material_stream/material_stream_writer.h"

namespace tarn::tools {

inline constexpr uint16_t kParamDefTypeCode = 19633;

// A binding: its type (0 to 4), window, flag byte, event mask and the payload its type reads.
struct ParamPortDesc {
  uint8_t type = 0;
  float lower = 0.0f;
  float upper = 0.0f;
  uint8_t flags = 0;
  uint16_t event_mask = 0xFFFF;
  MaterialStream payload;
};

// A binding group: its type (0 to 2), flag byte, the word at +4 (written as its two halves), the
// bindings and the payload its type reads.
struct ParamElementDesc {
  uint8_t type = 0;
  uint8_t byte1 = 0;
  uint32_t word4 = 0;
  std::vector<ParamPortDesc> ports;
  MaterialStream payload;
};

struct ParamGroupDesc {
  uint32_t reference = 0;  // 0: the owner; id << 16 | 1: an object of the id table
  std::vector<ParamElementDesc> elements;
};

struct ParamBreakpointDesc {
  float key = 0.0f;
  uint16_t port = 0;
  uint16_t element = 0;
};

struct ParamDefDesc {
  uint32_t instance_size = 0;  // the loader computes both sizes
  uint32_t block_size = 0;
  float duration = 1.0f;
  std::vector<ParamGroupDesc> groups;
  std::optional<uint8_t> group_count;
  // Stored breakpoints replace the ones the loader builds from the ports; none keeps those.
  std::vector<ParamBreakpointDesc> breakpoints;
  std::optional<uint16_t> breakpoint_count;
};

MaterialStream WriteParamDef(const ParamDefDesc& d);

// The breakpoints that the loader builds for d's ports, in its order: every lower bound, every
// upper bound that differs from its lower one, sorted by key, element, port.
std::vector<ParamBreakpointDesc> ParamDefBuiltBreakpoints(const ParamDefDesc& d);

}  // namespace tarn::tools
