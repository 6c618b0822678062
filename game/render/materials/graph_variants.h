// The variants of a material graph: its variant table (one compiled pair per key, found or grown
// by one entry), the key that names a variant for the shared program cache, and the preparation
// that gives a registered object's graph a compiled pair for every draw state the engine's draw
// items record for it, shared from the item where the graph's stamp allows.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bridge/guest_global.h"
#include "game/render/engine_object.h"
#include "game/render/materials/material_graph_records.h"
#include "game/render/shadergen/shader_source.h"
#include "orvix/memory/byte_order.h"

namespace tarn::render {

// The low byte is the variant byte of the keys built while it is set; the preparation sets it to
// each draw item's own.
extern bridge::PlacedGuestGlobal<orvix::be<uint32_t>> g_current_variant_word;

// A variant's key, as the shared program cache (the engine's program directory) stores it: the
// owner's object word, the feature bits, then the channel and the variant byte in word1's first two
// bytes. origin stays 0.
inline constexpr uint32_t kVariantChannelShift = 24;
inline constexpr uint32_t kVariantByteShift = 16;

// Feature bits of the key, from the draw state and the second state word.
struct VariantFeatureBits {
  static constexpr uint32_t kSecondState3 = 0x0008;
  static constexpr uint32_t kState30 = 0x0010;
  static constexpr uint32_t kFlag0 = 0x0020;
  static constexpr uint32_t kState31 = 0x0040;
  static constexpr uint32_t kFlag1 = 0x0080;
  static constexpr uint32_t kByte = 0x0100;
  static constexpr uint32_t kFlag3Or4 = 0x0200;
  static constexpr uint32_t kFlag5To7 = 0x0400;
  static constexpr uint32_t kFlagByte5 = 0x0800;
  static constexpr uint32_t kFlag14 = 0x1000;
  static constexpr uint32_t kFlag15 = 0x2000;
  static constexpr uint32_t kFlag19 = 0x4000;
};

// The feature bits of a draw state and second state word.
uint32_t VariantFeatureBitsOf(const DrawStateRecord& state, uint32_t second_state);
// The draw state and second state word that a draw item's flag word stands for (both cleared
// first).
void DrawStateOfItemFlags(uint32_t item_flags, DrawStateRecord& state, uint32_t& second_state);

// The entry of key in the table at table (a VariantTable), appended as (0, key, owner) when there
// is none; 0 (logged) when the table cannot grow or its count passes its block.
uint32_t VariantTableFindOrAdd(uint32_t table, uint32_t key, uint32_t owner);

// Writes graph's key (a ContainerKey at key_out) for the draw state and the second state word at
// second_state; index is the owner's element in the object directory, -1 to look it up by
// address (then the engine's ten resource slots are tried, the slot number being the object
// word). 1 when built; 0 when the graph has no owner, the owner has no object word (not
// registered, or 0xFFFFFFFF) or the graph is none of its owner's four.
uint32_t GraphVariantKeyBuild(uint32_t graph, uint32_t key_out, uint32_t draw_state, uint32_t second_state,
                              int32_t index);
// The channel (0 to 3) that graph is of its owner, or -1.
int32_t GraphChannel(uint32_t graph);

// For registry element index of graph's owner: every draw item of the engine with the owner's
// object word and the graph's channel gets a compiled pair in the graph's variant table, shared
// from the item when its pair is complete and its stamp is the graph's, built otherwise (only
// while the graph's build lock is 0, under the program build lock).
void GraphVariantPrepare(uint32_t graph, int32_t index);

}  // namespace tarn::render
