// The natives that lay a new tube into the slot table (physics::g_slot_table): a strand hanging
// straight down from a point, and a sheet of strands side by side over a frame's rectangle. Each
// claims a slot, lays out its points, point flags and links, gives every point a body through a
// kind-2 body chain, adds a kind-3 chain that names the slot, and puts each body on its point.
//
// Other names: the tube's blocks are the instance's force sources, its constraints the instance's
// links, its tube links the table's body chains (the link area and link count are the chains and
// their count).
//
// Point indexes are bytes and the first link of a pinned point names the next point, so a hanging
// tube takes 1 to 127 segments and a sheet at least one strand of at least two points, at most 128
// points in all. A call outside those counts, with a frame that cannot be read, without a table,
// with every slot in use or without two free chains, answers kSlotListEnd (254) and touches no slot
// or chain.
#pragma once

#include <cstdint>

#include "game/physics/slot_table.h"

namespace tarn::natives {

// The slot index.
uint32_t NativeCreateHangingTube(uint32_t segments, float spacing, uint32_t block_count, uint32_t anchor);
uint32_t NativeCreateTubeSheet(uint32_t strands, uint32_t points_per_strand, float width, float height,
                               uint32_t block_count, uint32_t frame);

// What the tube natives share (tube_natives.cpp).
inline constexpr uint32_t kTubeMaxNativePoints = 128;  // point indexes are computed in 8 bits
// The parameter of a pinned point's first link and every component of the bodies' first vectors.
inline constexpr float kTubePinnedShare = physics::kTubeRestValue;
// Whether the table has count more chains to hand out.
bool TubeChainsFree(uint32_t table, uint32_t count);
// The next chain id, made a kind-3 chain that names slot.
uint16_t TubeSlotReferenceAdd(uint32_t table, uint8_t slot);
// Whether the claimed slot got its arrays (the heap may have had no room).
bool TubeSlotLaidOut(const physics::TubeInstance& t);
// Point i's flag byte made value, with the bits of keep as they were.
void TubeSetPointFlags(const physics::TubeInstance& t, uint32_t i, uint8_t value, uint8_t keep);
physics::TubeLink& TubeLinkOf(const physics::TubeInstance& t, uint32_t i, uint32_t k);
void TubeSetLink(physics::TubeLink& link, float rest, uint32_t other, physics::TubeLinkKind kind);
void TubePlacePoint(const physics::TubeInstance& t, uint32_t i, math::Vec3f p);

}  // namespace tarn::natives
