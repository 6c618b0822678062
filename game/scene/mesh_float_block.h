// The set-up of a world colour record (app::WorldColourRecord): its six colour slots from fixed
// colours and its three-float vector from a parameter block; the whole record's set-up, and its
// refresh after a world's section has loaded.
#pragma once

#include <cstdint>

#include "bridge/guest_global.h"
#include "orvix/memory/byte_order.h"

namespace tarn::scene {

// The three floats a colour record's vector is copied from.
struct MeshFloatParams {
  orvix::be<float> vector[3];
};
static_assert(sizeof(MeshFloatParams) == 12);

// The scene's parameter block that the world creation passes.
extern bridge::PlacedGuestGlobal<MeshFloatParams> g_mesh_float_params;

// The fixed colours, {red, green, blue, alpha}: slots 0 to 3 the base colour, then slots 4 and 5.
inline constexpr float kMeshBaseColour[4] = {1.0f, 1.0f, 1.0f, 1.0f};
inline constexpr float kMeshSlot4Colour[4] = {0.5f, 0.5f, 0.5f, 1.0f};
inline constexpr float kMeshSlot5Colour[4] = {0.0f, 0.0f, 0.0f, 1.0f};

// Writes the six slots and copies the vector from params (a MeshFloatParams); colour is not read.
// The record's later fields are the caller's.
void MeshFloatBlockUpdate(uint32_t record, uint32_t params, uint32_t colour);

// A new colour record: the slots and vector above, fade byte 0, the world's fade range and
// lighting value, word 0.
void RecordSetupA(uint32_t record);
// The refresh of a world's first colour record once its section has loaded: the record is left as
// its setup wrote it.
void RecordRefreshB(uint32_t record);

}  // namespace tarn::scene
