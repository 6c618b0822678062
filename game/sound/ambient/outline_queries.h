// Segment queries against the outlines (anchors) of a region: does a segment cross an outline, is
// the line between two nodes clear of every outline, and where does a line meet them. A segment
// is two node addresses (a PathSegment); coincidence of nodes is PathNodeEquals.
#pragma once

#include <cstdint>

namespace tarn::sound {

// 1 when the segment crosses an edge of the outline that touches neither of its ends.
uint32_t SoundSegmentCrossesAnchor(uint32_t anchor, uint32_t segment);
// 1 when the segment {a, b} crosses no outline of the region.
uint32_t SoundGeometryOutlinesClear(uint32_t region, uint32_t a, uint32_t b);
// Appends a new node for every edge of the outline that the segment meets, in edge order; 1 when
// any was appended. A node that cannot be allocated ends the walk (logged).
uint32_t SoundAnchorCrossings(uint32_t anchor, uint32_t segment, uint32_t list);
// The meeting points of {a, b} with every outline, outline by outline.
void SoundRouteBlocked(uint32_t region, uint32_t a, uint32_t b, uint32_t list);
// 1 when {a, c} and {b, v} meet, or when the crossing of their lines is v.
uint32_t SoundSegmentsMeetAt(uint32_t v, uint32_t a, uint32_t b, uint32_t c);
// The slab map's line test between two nodes, entered from the region's table.
uint32_t SoundGeometryLineClear(uint32_t region, uint32_t a, uint32_t b);
// Deletes every node the word array points to (class reset, block freed) and sets its count to 0;
// the storage stays.
void SoundWordArrayDeleteAll(uint32_t array);

}  // namespace tarn::sound
