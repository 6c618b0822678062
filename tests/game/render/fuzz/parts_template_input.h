// One input of the parts template fuzz target, shared with the test that replays its seeds: byte 0
// gives the number of ids in front of the payload (its low seven bits: the id cursor), the rest is
// the stored template (the byte cursor). The template is read part by part, then an instance goes
// through its whole life from it: filled, attached, restarted, switched on, updated, suspended and
// resumed, measured, switched off and destroyed, and the template released. Every read stays
// inside the block and every walk inside both objects.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/object_directory.h"
#include "game/math/shapes.h"
#include "game/math/types.h"
#include "game/render/effects/parts_object.h"
#include "game/render/resources/font_load.h"
#include "tests/support/data_archive_environment.h"
#include "tests/support/directory_block.h"

namespace tarn::test {

inline constexpr uint8_t kPartsSeedIdMask = 0x7F;
inline constexpr float kPartsInputFrame = 1.0f / 30.0f;

inline void PartsTemplateInputRun(const uint8_t* data, size_t size) {
  using core::GuestRef;
  if (size < 1 || size > (1u << 20)) return;
  DataArchiveEnvironment env;
  const uint32_t payload = uint32_t(size - 1);
  const uint32_t ids = std::min<uint32_t>(data[0] & kPartsSeedIdMask, payload / 4);
  const uint32_t block = core::NewLocked(payload + 1);
  if (block == 0) return;
  for (uint32_t i = 0; i < payload; ++i) GuestRef<uint8_t>(block + i) = data[1 + i];
  core::IdRegistry& d = GuestRef<core::IdRegistry>(*core::g_object_directory);
  DirectoryBlockOpen(d, block, block + 4 * ids, payload - 4 * ids);
  const uint32_t holder = render::PartsObjectReadStream(0);
  core::HeapFreeLocked(block);
  if (holder == 0) return;
  GuestRef<render::PartsObjectHolder>(holder).ref_count = 1;
  const uint32_t templ = GuestRef<render::PartsObjectHolder>(holder).object;
  const uint32_t owner = core::NewLockedZeroed(sizeof(math::Matrix44));
  const uint32_t box = core::NewLockedZeroed(sizeof(math::Aabb));
  const uint32_t instance = render::PartsObjectCreate(GuestRef<render::PartsObject>(templ).part_count);
  if (owner != 0 && box != 0 && instance != 0) {
    for (uint32_t k = 0; k < 4; ++k) GuestRef<math::Matrix44>(owner).m[k][k] = 1.0f;
    render::PartsObjectRefresh(instance, templ, 0);
    render::PartsPropagateWord(instance, owner);
    render::PartsObjectSetTemplate(instance, holder);
    render::PartsObjectResetFromTemplate(instance);
    const uint32_t n = GuestRef<render::PartsObject>(instance).part_count;
    for (uint32_t i = 0; i < n; ++i) render::BatchRecordRemove(render::PartsObjectPart(instance, i), 1);
    render::PartsObjectUpdate(instance, kPartsInputFrame);
    render::PartsFreeDataBlocks(instance);
    render::PartsAllocParticleBlocks(instance);
    render::PartsObjectUpdate(instance, kPartsInputFrame);
    render::PartsObjectBounds(instance, box);
    render::PartsObjectBounds(templ, box);
    for (uint32_t i = 0; i < n; ++i) {
      render::PartHasLiveContent(render::PartsObjectPart(instance, i));
      render::BatchRecordRemove(render::PartsObjectPart(instance, i), 0);
    }
  }
  if (instance != 0) render::RenderNodeDelete(instance, 0);
  if (box != 0) core::HeapFreeLocked(box);
  if (owner != 0) core::HeapFreeLocked(owner);
  render::PartsObjectHolderRelease(holder);
}

}  // namespace tarn::test
