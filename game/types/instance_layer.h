// The instance layer of a game object: a grid of cells over its model's bounds whose instances the
// render side turns into cards drawn with a template object's mesh, and one word list per mesh
// part. Built from the model, copied from another layer or read from the load stream; its release
// retires the vertex-buffer slots that still show its cells.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/core/load_stream.h"
#include "game/core/short_array.h"
#include "orvix/memory/byte_order.h"

namespace tarn::types {

struct InstanceLayer {
  orvix::be<float> value;
  orvix::be<uint32_t> template_object;  // a game object; the layer holds one count of it
  uint8_t parameter[4];                 // [0] is the draw record's parameter byte
  orvix::be<uint32_t> grid;             // InstanceGrid, owned
  core::ShortArray part_lists;          // core::ShortArray of 32-bit words, one per mesh part
  orvix::be<uint32_t> owner;            // the game object; not counted
  uint8_t byte28;
  uint8_t built;                        // 1 while grid, lists and template are valid
  uint8_t bytes30[2];
};
static_assert(offsetof(InstanceLayer, template_object) == 4 && offsetof(InstanceLayer, parameter) == 8);
static_assert(offsetof(InstanceLayer, grid) == 12 && offsetof(InstanceLayer, part_lists) == 16);
static_assert(offsetof(InstanceLayer, owner) == 24 && offsetof(InstanceLayer, built) == 29);
static_assert(sizeof(InstanceLayer) == 32);

// The image's value of a layer built from its model, and the parameter byte of a layer that does
// not read one.
inline constexpr float kLayerDefaultValue = 1.0f;
inline constexpr uint8_t kLayerDefaultParameter = 70;
// The id that names no template object.
inline constexpr uint32_t kNoTemplateId = 0xFFFFFFFF;

// A cleared layer of the object from the game heap, built from the object's model when it has
// one; 0 when the heap has no room.
uint32_t InstanceLayerCreate(uint32_t object);
// Fills the layer from the object's model: the defaults, then (when the model has mesh parts) a
// grid over the model's bounds and one empty list per part, and the built flag. A grid the heap
// cannot supply leaves the layer with the defaults only, not built (logged).
void InstanceLayerBuild(uint32_t layer, uint32_t object);
// Makes destination a copy of source (value, template with one more count, parameter byte, grid
// with its items, lists with their words); a source not built leaves destination released.
void InstanceLayerCopy(uint32_t destination, uint32_t source);

// Read the layer from the stream (version 1 without the four parameter bytes, version 2 with
// them) and its template id from the id stream; the per-part lists in the stream are skipped.
// False when the stream ran out. The caller sets the built flag.
bool InstanceLayerReadV1(core::LoadStream& stream, uint32_t layer);
bool InstanceLayerReadV2(core::LoadStream& stream, uint32_t layer);
// The same from the object directory's load stream, whose cursors they move.
bool InstanceLayerReadV1(uint32_t layer);
bool InstanceLayerReadV2(uint32_t layer);

// Releases what the layer holds and retires the slots of the instance slot manager that show one
// of its cells: their kind becomes free and that cell's draw record is cleared. Harmless twice.
void ManagerListRemoveObject(uint32_t layer);

}  // namespace tarn::types
