// NativeCreateChainTube: a tube hung from a game object along a chain of its nodes. The chain runs
// down from a start node, each next node the first child of the last (the last node repeats when
// it has none); every point starts at its node's world position in the object's current pose,
// point 0 pinned, and consecutive points are held at their current distance. Two body chains go
// with the slot: a kind-1 chain that binds the points to the nodes (point 0 pinned) and drives the
// bones from the points, and a kind-3 chain that names the slot.
//
// The object's node table is its render object's mesh set's, its palette its pose record's. The
// node matrices are all computed before the slot is claimed, in a buffer of kChainTubeMaxPoints.
// A call of more points than that, with an object that cannot be read or has no node table, pose
// or transform, a start node past the nodes, no table, no free slot or fewer than two free chains
// answers kSlotListEnd (254) and touches no slot or chain.
#pragma once

#include <cstdint>

namespace tarn::natives {

inline constexpr uint32_t kChainTubeMaxPoints = 10;

// The slot index; segments and start_node are bytes.
uint32_t NativeCreateChainTube(uint32_t object, uint32_t segments, uint32_t start_node);

}  // namespace tarn::natives
