// The path layer's planar graph points and straight pieces: PathNode (a class with a class table)
// and PathSegment (two node addresses), with the tests whether, where and at what angle two
// segments meet and a segment's length.
#pragma once

#include <cstddef>
#include <cstdint>

#include "orvix/memory/byte_order.h"

namespace tarn::sound {

// The owner word of a portal's three nodes.
inline constexpr uint32_t kPathNodePortalOwner = 0xFFFFFFFDu;  // -3
inline constexpr int32_t kPathNodeNoIndex = -2;
inline constexpr int32_t kPathNodeRemoved = -5;
inline constexpr int32_t kPathNodeNoEdge = -2;

struct PathNode {
  orvix::be<uint32_t> class_table;
  orvix::be<float> x;
  orvix::be<float> y;
  orvix::be<uint32_t> owner;         // the PathRegion holding the node, kPathNodePortalOwner, or 0
  orvix::be<uint32_t> owner_object;  // the portal, for a portal's nodes
  orvix::be<uint32_t> description_word;
  orvix::be<float> description_float;
  orvix::be<int32_t> index;    // in the region's node array, kPathNodeNoIndex or kPathNodeRemoved
  orvix::be<int32_t> edge_id;  // of the PathEdge ending here, or kPathNodeNoEdge
};
static_assert(offsetof(PathNode, x) == 4 && offsetof(PathNode, y) == 8 && offsetof(PathNode, owner) == 12);
static_assert(offsetof(PathNode, owner_object) == 16 && offsetof(PathNode, description_word) == 20);
static_assert(offsetof(PathNode, description_float) == 24 && offsetof(PathNode, index) == 28);
static_assert(offsetof(PathNode, edge_id) == 32 && sizeof(PathNode) == 36);

// Construction: owner 0, index and edge id none (x, y and the words at 16 to 24 untouched). The
// class table's slot 0 is the assign operation.
uint32_t PathNodeCtor(uint32_t node);
uint32_t PathNodeCtorXY(uint32_t node, float x, float y);
// The class table, then x, y, owner, index and edge id of the source; words 16 to 24 stay.
uint32_t PathNodeCopyCtor(uint32_t node, uint32_t source);
// Slot 0: this := other, the same fields as the copy, the class table kept.
uint32_t PathNodeAssign(uint32_t node, uint32_t other);

struct PathSegment {
  orvix::be<uint32_t> a;  // PathNode
  orvix::be<uint32_t> b;  // PathNode
};
static_assert(sizeof(PathSegment) == 8);

// 1 when the two segments meet: a shared end (PathNodeEquals) or a crossing in both closed
// parameter ranges; a segment wholly at smaller x than the other is rejected at once.
uint32_t PathSegmentsIntersect(uint32_t s1, uint32_t s2);
// 1 when they meet, writing the meeting point's x, y and first segment's owner into out; a
// parallel pair writes s1's first end and gives 0, and a crossing outside the segments still
// writes the crossing of their lines.
uint32_t PathSegmentIntersectionPoint(uint32_t s1, uint32_t s2, uint32_t out);
// The cross product of the two directions.
float PathSegmentCross(uint32_t s1, uint32_t s2);
float PathSegmentLength(uint32_t s);

}  // namespace tarn::sound
