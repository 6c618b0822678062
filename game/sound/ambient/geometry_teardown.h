// A geometry's teardown and the small routines around it: the node class's deleting destructor,
// the release of the outlines, the corner test of a vertex named by its index, and the test
// whether one wall carries straight on from another.
#pragma once

#include <cstdint>

namespace tarn::sound {

// How far the two cross terms of continuing walls may differ.
inline constexpr float kSoundCollinearTolerance = 1.0e-3f;

// Releases everything the geometry owns, each part only when set, then its slab map; the
// geometry's own block is the caller's.
void SoundGeometryDestroy(uint32_t geometry);
// Nodes' deleting destructor: flags bit 1 an array with its count in the word in front, bit 0
// frees. The block that was, or would be, freed.
uint32_t SoundPositionDelete(uint32_t nodes, uint32_t flags);
// Every outline of the word array is reset and freed and the count cleared; the storage stays.
void SoundAnchorsRelease(uint32_t polygons);
// The answer of the corner test for the first vertex, outline by outline, whose index is id, seen
// from point; kSoundVertexNotFound when no vertex carries the id.
inline constexpr uint32_t kSoundVertexNotFound = 0xFFFFFFFEu;  // -2
uint32_t SoundGeometryFindVertex(uint32_t geometry, int32_t id, uint32_t point);
// 1 when wall b starts exactly where a ends and both run along one line.
uint32_t SoundSegmentsContinue(uint32_t a, uint32_t b);

}  // namespace tarn::sound
