// The generator context that the node classes emit into (also the definition builder's
// description context): eight text sections, the flag bytes and tables of one run, and the
// component lists of the shared passed values. Allocated zeroed for each run.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bridge/guest_global.h"
#include "game/types/definition_records.h"
#include "orvix/memory/byte_order.h"

namespace tarn::render {

using orvix::be;
using types::ComponentList;

inline constexpr uint32_t kSectionCount = 8;
inline constexpr uint32_t kSectionSize = 0x20000;
inline constexpr uint32_t kSlotCount = 16;          // texture coordinate sets
inline constexpr uint32_t kInterpolatorRows = 8;     // interpolator registers
inline constexpr uint32_t kRowComponents = 4;
inline constexpr uint32_t kContextListCount = 6;
inline constexpr uint32_t kDescribeListCount = 8;

// Bits of emitter_flags (the once bits of the shared blocks).
inline constexpr uint8_t kOncePassedA = 0x04;        // EmitPassedValueA, list 5
inline constexpr uint8_t kOncePassedB = 0x08;        // EmitPassedValueB, list 4
inline constexpr uint8_t kOncePassedC = 0x10;        // EmitPassedValueC, list 3
inline constexpr uint8_t kOnceVarying = 0x20;        // EmitDedicatedVarying
inline constexpr uint8_t kOnceNamedInputList = 0x40;  // the section-2 line of the named block
inline constexpr uint8_t kOnceNamedBlock = 0x80;
// Bits of state_flags_b.
inline constexpr uint8_t kStateSlotPairDeclared = 0x04;  // the section-5 line of the slot-pair members
inline constexpr uint8_t kStateOption = 0x10;            // set by the flagged field-record line
// Bit of second_state: the slot-pair members skip their body.
inline constexpr uint32_t kSecondStateSkipSlotPairs = 0x8;

// Context lists; the shared passed values use 3 to 5.
inline constexpr uint32_t kListContext = 0;
inline constexpr uint32_t kListPassedC = 3;
inline constexpr uint32_t kListPassedB = 4;
inline constexpr uint32_t kListPassedA = 5;

struct ShaderGenContext {
  be<uint32_t> extra_node;
  be<uint32_t> second_state;  // the flag word of the describe methods
  be<uint32_t> link15_node;
  char sections[kSectionCount][kSectionSize];
  uint8_t sampler_used[kSlotCount];
  uint8_t coordinate_used[kSlotCount];       // per slot: used by a describe member
  uint8_t coordinate_components[kSlotCount];  // per slot: component mask, bits 0 to 3
  uint8_t reserved_3c[4];
  uint8_t optional_once_1;
  uint8_t optional_once_2;
  uint8_t emitter_flags;
  uint8_t state_flags_a;
  be<uint32_t> state_word;
  uint8_t state_flags_b;  // the option byte
  uint8_t state_flags_c;
  uint8_t slot_declared[kSlotCount];  // the eight u16 words of the generator
  uint8_t padding_5a[2];
  be<uint32_t> vertex_streams;
  be<uint32_t> material_graph;  // the record of the definition being built
  be<uint32_t> link13_record;
  be<uint32_t> link14_record;
  be<uint32_t> link16_record;
  uint8_t occupancy[kInterpolatorRows][kRowComponents];  // ComponentUseTable: 1 = taken
  ComponentList describe_lists[kDescribeListCount];  // the allocation records of the describers
  ComponentList lists[kContextListCount];
  uint8_t padding[2];
};
static_assert(offsetof(ShaderGenContext, second_state) == 0x4);
static_assert(offsetof(ShaderGenContext, sections) == 0xC);
static_assert(offsetof(ShaderGenContext, sampler_used) == 0x10000C);
static_assert(offsetof(ShaderGenContext, optional_once_1) == 0x100040);
static_assert(offsetof(ShaderGenContext, optional_once_2) == 0x100041);
static_assert(offsetof(ShaderGenContext, emitter_flags) == 0x100042);
static_assert(offsetof(ShaderGenContext, state_word) == 0x100044);
static_assert(offsetof(ShaderGenContext, state_flags_b) == 0x100048);
static_assert(offsetof(ShaderGenContext, slot_declared) == 0x10004A);
static_assert(offsetof(ShaderGenContext, material_graph) == 0x100060);
static_assert(offsetof(ShaderGenContext, occupancy) == 0x100070);
static_assert(offsetof(ShaderGenContext, describe_lists) == 0x100090);
static_assert(offsetof(ShaderGenContext, lists) == 0x1000D8);
static_assert(offsetof(ShaderGenContext, lists) + kListPassedC * sizeof(ComponentList) == 0x1000F3);
static_assert(offsetof(ShaderGenContext, lists) + kListPassedB * sizeof(ComponentList) == 0x1000FC);
static_assert(offsetof(ShaderGenContext, lists) + kListPassedA * sizeof(ComponentList) == 0x100105);
static_assert(sizeof(ShaderGenContext) == 0x100110);

inline uint32_t SectionAddress(uint32_t context, uint32_t section) {
  return context + uint32_t(offsetof(ShaderGenContext, sections)) + section * kSectionSize;
}
inline uint32_t ListAddress(uint32_t context, uint32_t list) {
  return context + uint32_t(offsetof(ShaderGenContext, lists)) + list * uint32_t(sizeof(ComponentList));
}
inline uint32_t DescribeListAddress(uint32_t context, uint32_t list) {
  return context + uint32_t(offsetof(ShaderGenContext, describe_lists)) + list * uint32_t(sizeof(ComponentList));
}
inline uint32_t OccupancyAddress(uint32_t context) {
  return context + uint32_t(offsetof(ShaderGenContext, occupancy));
}

// Written by the definition builder from a byte of the definition before its objects describe
// themselves; the slot-pair members read it.
extern bridge::PlacedGuestGlobal<be<uint32_t>> g_describe_mode_word;  // DescribeModeWord

}  // namespace tarn::render
