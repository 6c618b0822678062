// The frame's visible objects: gathered into the renderer's seven object lists by the view pass,
// then drawn by the object pass, once for the renderer's camera and once per projected light.
// The pass reads each object's occlusion result on the way (an object its last query found hidden
// is not drawn) and draws the draw lists 5, 0, 4 and 3.
#pragma once

#include <cstdint>

#include "bridge/guest_global.h"
#include "game/scene/scene_gather_objects.h"
#include "orvix/memory/byte_order.h"

namespace tarn::scene {

// SceneEntry flag-word bit: a projected light may reach the object.
inline constexpr uint32_t kProjectedLightable = 0x1000;
// render_flags bit of a light pass, set and cleared by the pass.
inline constexpr uint32_t kLightPass = 0x8;
// A light record's flag that makes a light pass's light the main light.
inline constexpr uint16_t kMainLightFlag = 0x800;
inline constexpr uint32_t kNoResult = 0xFFFFFFFF;  // visiblePixels: no result, drawn

// The render states the pass sets.
inline constexpr uint32_t kStateSeparateAlpha = 60;
inline constexpr uint32_t kColourWriteAll = 0x0F;

// The entry manager whose meshes the main pass draws (its first ShortArray counts them); 0 for none.
extern bridge::PlacedGuestGlobal<orvix::be<uint32_t>> g_entry_manager;  // entryManager

// Draws the gathered objects for the renderer's own camera (light 0) or for one light record.
void SceneObjectsPass(uint32_t renderer, uint32_t light);
// Each walks one object list (0 to 3), reads the objects' occlusion results and hands the visible
// ones to their entry draw.
void ObjectListQueue0(uint32_t renderer);
void ObjectListQueue1(uint32_t renderer);
void ObjectListQueue2(uint32_t renderer);
void ObjectListQueue3(uint32_t renderer);

}  // namespace tarn::scene
