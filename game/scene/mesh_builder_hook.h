// The mesh builder of the scene passes as the world's batch mesh rebuild drives it: a builder record
// that is offered the world's placed objects, emits what it kept into the world's batch mesh
// record and builds the batch's buffers. The builder's inside is not built yet: the routines below
// are hooks that keep nothing, record their calls (game/core/least_form_calls.h) and own only the
// storage the rebuild hands them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/core/short_array.h"
#include "orvix/memory/byte_order.h"

namespace tarn::scene {

// A world's batch mesh: its entries (made and released by the builder), then four words. All zero
// when created.
struct BatchMeshRecord {
  core::ShortArray entries;
  orvix::be<uint32_t> words[4];
};
static_assert(sizeof(BatchMeshRecord) == 24);

struct MeshBuilderArray {
  orvix::be<uint32_t> data;
  orvix::be<uint32_t> capacity;
  orvix::be<uint32_t> count;
};
static_assert(sizeof(MeshBuilderArray) == 12);

inline constexpr uint32_t kMeshBuilderArrays = 3;

// One rebuild's builder; all zero when created.
struct MeshBuilderRecord {
  MeshBuilderArray arrays[kMeshBuilderArrays];
  orvix::be<uint32_t> output;  // the output block that MeshBuilderEmit prepares
  orvix::be<uint32_t> work;    // the work block that MeshBuildSettingsInit fills
};
static_assert(offsetof(MeshBuilderRecord, output) == 36 && offsetof(MeshBuilderRecord, work) == 40);
static_assert(sizeof(MeshBuilderRecord) == 44);

// The six batch mesh settings of a world (three minimum and three maximum coordinates).
inline constexpr uint32_t kMeshBuildSettings = 6;

// The builder's work block: the settings as integers first, then the builder's derived values.
struct MeshBuildWorkBlock {
  orvix::be<int32_t> settings[kMeshBuildSettings];
  orvix::be<uint32_t> derived[10];
};
static_assert(sizeof(MeshBuildWorkBlock) == 64);

// The flag value the world's rebuild builds its buffers with.
inline constexpr uint32_t kBatchBufferFlags = 0xA00000;

// Resets and releases every entry of the record, frees the entry array and sets its capacity and
// count to 0. The hook has made no entries, so none is released.
void MeshBatchRecordClear(uint32_t record);
// Fills the work block from the six floats at settings: their saturating conversions toward zero,
// the derived values 0.
void MeshBuildSettingsInit(uint32_t work, uint32_t settings);
// Offers one placed object to the builder; the hook keeps none.
void MeshBuilderAddObject(uint32_t builder, uint32_t object);
// Writes the kept parts into the batch mesh record and prepares the output block; the hook kept
// none and leaves both as they are.
void MeshBuilderEmit(uint32_t builder, uint32_t record);
void MeshBuilderBuildBuffers(uint32_t output, uint32_t scratch_a, uint32_t scratch_b, uint32_t flags);
// Frees the builder's three arrays and its work block under the heap lock; the record is the
// caller's.
void MeshBuilderRelease(uint32_t builder);

}  // namespace tarn::scene
