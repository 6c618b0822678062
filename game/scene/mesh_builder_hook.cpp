/*
 * Looks after the storage of a batch mesh rebuild: clearing, settings and release work on guest
 * memory, while adding, emitting and buffer building only record their calls. The two freeing
 * routines zero the addresses they freed, so a second call on the same record finds nothing to
 * free.
 */
#include "game/scene/mesh_builder_hook.h"

#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/least_form_calls.h"
#include "game/math/float_util.h"

namespace tarn::scene {

using core::GuestRef;

void MeshBatchRecordClear(uint32_t record) {
  core::LeastFormCallRecord("MeshBatchRecordClear", record);
  core::ShortArray& entries = GuestRef<BatchMeshRecord>(record).entries;
  if (entries.data != 0) core::HeapFreeLocked(entries.data);
  entries.data = 0;
  entries.capacity = 0;
  entries.count = 0;
}

void MeshBuildSettingsInit(uint32_t work, uint32_t settings) {
  core::LeastFormCallRecord("MeshBuildSettingsInit", work, settings);
  MeshBuildWorkBlock& block = GuestRef<MeshBuildWorkBlock>(work);
  // Zeroing the whole block also covers the derived values. The settings are read afterwards, so
  // they must not lie inside the work block.
  block = MeshBuildWorkBlock{};
  for (uint32_t i = 0; i < kMeshBuildSettings; ++i) {
    block.settings[i] = math::TruncateToInt32Saturated(GuestRef<orvix::be<float>>(settings + 4 * i));
  }
}

void MeshBuilderAddObject(uint32_t builder, uint32_t object) {
  core::LeastFormCallRecord("MeshBuilderAddObject", builder, object);
}

void MeshBuilderEmit(uint32_t builder, uint32_t record) { core::LeastFormCallRecord("MeshBuilderEmit", builder, record); }

void MeshBuilderBuildBuffers(uint32_t output, uint32_t scratch_a, uint32_t scratch_b, uint32_t flags) {
  core::LeastFormCallRecord("MeshBuilderBuildBuffers", output, flags, scratch_a != 0 && scratch_b != 0);
}

void MeshBuilderRelease(uint32_t builder) {
  core::LeastFormCallRecord("MeshBuilderRelease", builder);
  MeshBuilderRecord& b = GuestRef<MeshBuilderRecord>(builder);
  // One lock spans all the frees below, hence HeapFree here and HeapFreeLocked in
  // MeshBatchRecordClear, which opens no scope.
  core::HeapLockScope lock;
  for (MeshBuilderArray& array : b.arrays) {
    if (array.data != 0) core::HeapFree(array.data);
    array = MeshBuilderArray{};
  }
  if (b.work != 0) core::HeapFree(b.work);
  b.work = 0;
}

}  // namespace tarn::scene
