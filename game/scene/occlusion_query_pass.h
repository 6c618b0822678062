// The scene renderer's per-frame occlusion pass: near, fully shown entries are drawn with their own
// geometry, farther ones as their box, and every entry that wants a visibility test is drawn inside
// a GPU occlusion query of its own. Each tested entry puts its owner and its query into the lists
// of the current channel, where the frame step reads the results a frame later.
#pragma once

#include <cstdint>

#include "bridge/guest_global.h"
#include "game/render/render_object.h"
#include "game/scene/rigid_entry_depth_draw.h"
#include "orvix/memory/byte_order.h"

namespace tarn::scene {

// Non-zero: this frame issues no occlusion queries (the scene entry saves and restores it).
extern bridge::PlacedGuestGlobal<uint8_t> g_occlusion_queries_off;  // occlusionQueriesOff

// Values of the game's data. The skinned stage stops drawing own geometry past
// (kNearGeometryScale / fov²)², and boxes are drawn only past kBoxTestMinimumDistance: both are
// compared with the entry's squared view distance.
inline constexpr float kNearGeometryScale = 30.0f;  // K_near
inline constexpr float kBoxTestMinimumDistance = 4.0f;
inline constexpr uint32_t kQueryRefill = 50;           // queries made when a pool is found empty
inline constexpr uint32_t kTestWanted = 0x80000000;    // occlusionState: a visibility test is wanted

// The object lists the pass reads.
inline constexpr uint32_t kShownRigidList = 0;
inline constexpr uint32_t kShownSkinnedList = 1;
inline constexpr uint32_t kFadingRigidList = 2;
inline constexpr uint32_t kFadingSkinnedList = 3;
inline constexpr uint32_t kWaitingList = 6;  // hidden on the current channel: a box test only

// The render states of the pass.
inline constexpr uint32_t kStateColourWrite = 212;
inline constexpr uint32_t kStateDepthWrite = 48;
inline constexpr uint32_t kStateDepthTest = 40;
inline constexpr uint32_t kStateDepthFunc = 44;
inline constexpr uint32_t kDepthFuncLessEqual = 6;

// The scene entry's occlusion fields, where the render object's record holds them.
inline orvix::be<uint32_t>& OcclusionBox(render::RenderObject& e) { return e.bounds; }
inline orvix::be<uint32_t>& OcclusionQuery(render::RenderObject& e) { return e.group_word; }
inline orvix::be<float>& ViewDistance(render::RenderObject& e) { return e.view_distance_squared; }
inline orvix::be<uint32_t>& OcclusionState(render::RenderObject& e) { return e.channel_bits; }
// The owner shares its word with the map's last cell summary, a small number: like the collector,
// the pass takes only values from kOwnerPointerFloor up for a record.
inline orvix::be<uint32_t>& EntryOwner(render::RenderObject& e) { return e.last_summary; }
inline constexpr uint32_t kOwnerPointerFloor = 0x2000;
inline uint8_t& MarkKind(render::RenderObject& e) { return e.byte95; }

// Takes a query from the query set's pool that the device record's mode word selects, first
// making kQueryRefill into an empty pool. kNoQuery when the pool stays empty (no query could be
// made) or there is no set.
uint32_t SurfaceSetTakeQuery(uint32_t set);

// The pass over the renderer's object lists 0, 1, 2, 3 and 6, on the current query channel.
void OcclusionQueryPass(uint32_t renderer);

}  // namespace tarn::scene
