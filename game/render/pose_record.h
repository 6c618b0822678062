// The pose record of a posed or animated render object: node matrices (one per node of the mesh
// set's node table, stored transposed), per-part matrices and weights, a list of six-byte units
// that the animation code fills, and per-part heap blocks. It exists exactly while the object's
// kPose flag is set; every array it points to is its own.
#pragma once

#include <cstddef>
#include <cstdint>

#include "orvix/memory/byte_order.h"

namespace tarn::render {

struct PoseRecord {
  uint8_t node_count;
  uint8_t part_slots;     // entries of part_matrices and of part_weights, whichever exist
  uint8_t unit_count;
  uint8_t unit_capacity;
  orvix::be<uint32_t> node_matrices;  // node_count matrices of 16 floats, or 0
  orvix::be<uint32_t> part_matrices;  // part_slots matrices, or 0
  orvix::be<uint32_t> part_weights;   // part_slots WeightEntry, or 0
  orvix::be<uint32_t> units;          // unit_capacity units, or 0
  orvix::be<uint32_t> part_blocks;    // one heap block per base part of the mesh set, or 0
};
static_assert(offsetof(PoseRecord, node_matrices) == 4 && offsetof(PoseRecord, part_weights) == 12);
static_assert(offsetof(PoseRecord, part_blocks) == 20 && sizeof(PoseRecord) == 24);

inline constexpr uint32_t kPoseMatrixSize = 64;
inline constexpr uint32_t kPoseUnitSize = 6;
inline constexpr uint8_t kPoseUnitsFirst = 4;
// The largest unit capacity a doubling reaches; the count is one byte.
inline constexpr uint8_t kPoseUnitsMost = 128;

// Sizes the node matrices to n (new ones identity), creating the pose record for n > 0 and
// dropping it when n = 0 leaves no parts and no units.
void ObjectListPendingUpdateB(uint32_t object, uint8_t n);
// Sizes the part weights to n, creating the pose record for n > 0 and dropping it when n = 0
// leaves no node matrices and no units.
void ObjectListPendingUpdate(uint32_t object, uint8_t n);
// Part matrices for every base part of the mesh set, all identity.
void ObjectPartMatricesReset(uint32_t object);
void PoseNodeMatricesResize(uint32_t record, uint8_t n);
void PosePartMatricesResize(uint32_t record, uint8_t n);
void PosePartWeightsResize(uint32_t record, uint8_t n);
// Empties the unit list; its storage stays.
void ClearPendingEntries(uint32_t object);
// Frees the pose record's part blocks and clears RenderObjectFlags2::kPosePartBlocks.
void PoseRecordFreePartBuffers(uint32_t object);
// Makes target an independent copy of source, but for the part blocks.
void PoseRecordCopy(uint32_t target, uint32_t source);
// The collector's visit of a pose record whose part block array has part_count entries.
void GcMarkPoseRecord(uint32_t record, uint8_t part_count);

// Makes units hold exactly capacity units.
void PoseUnitsReserve(uint32_t record, uint8_t capacity);
// Doubles the unit capacity (kPoseUnitsFirst from 0); a capacity of kPoseUnitsMost stays (logged).
void PoseUnitsGrow(uint32_t record);
// Frees the node, part and unit arrays; the record and its part blocks stay.
void PoseRecordFreeArrays(uint32_t record);

}  // namespace tarn::render
