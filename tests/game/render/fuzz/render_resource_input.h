// Any bytes as a stored shader set or material resource: byte 0 gives the number of ids in front
// of the payload (the id cursor), byte 1 picks the reader (its value modulo 3: a shader set, a material, a cube texture set
// whose target is a render set),
// the rest is the payload (the byte cursor). Reading must stay inside the block and end, and
// releasing what was read must give back what it took.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/object_directory.h"
#include "game/render/lights/loaded_record.h"
#include "game/render/batches/shader_key_table.h"
#include "game/render/device_lock.h"
#include "game/render/gpu_resource.h"
#include "game/render/resources/cube_texture_set.h"
#include "game/render/resources/material_resource.h"
#include "game/render/resources/shader_set_load.h"
#include "tests/support/data_archive_environment.h"
#include "tests/support/directory_block.h"

namespace tarn::test {

inline void RenderResourceInputRun(const uint8_t* data, size_t size) {
  using core::GuestRef;
  constexpr uint32_t kControlBytes = 2;
  if (size < kControlBytes || size > (1u << 20)) return;
  DataArchiveEnvironment env;
  render::DeviceLockStaticInit();
  const uint32_t payload = uint32_t(size - kControlBytes);
  const uint32_t ids = std::min<uint32_t>(data[0], payload / 4);
  const uint32_t block = core::NewLocked(payload + 1);
  if (block == 0) return;
  for (uint32_t i = 0; i < payload; ++i) GuestRef<uint8_t>(block + i) = data[kControlBytes + i];
  core::IdRegistry& d = GuestRef<core::IdRegistry>(*core::g_object_directory);
  DirectoryBlockOpen(d, block, block + 4 * ids, payload - 4 * ids);
  const uint32_t reader = data[1] % 3;
  if (reader == 0) {
    const bool vertex = payload - 4 * ids > 0 && data[kControlBytes + 4 * ids] == 0;
    if (const uint32_t table = render::ShaderSetReadStream(); table != 0) {
      GuestRef<render::ShaderKeyTable>(table).reference_count = 1;
      render::ShaderSetRelease(table, vertex ? render::ShaderSetKind::kVertex : render::ShaderSetKind::kPixel);
    }
  } else if (reader == 1) {
    // The attachment is a texture from the registry or the placeholder, or none: the fuzzer's
    // directory has no entries, so it is none.
    if (const uint32_t material = render::MaterialReadStream(); material != 0) {
      GuestRef<render::MaterialResource>(material).ref_count = 1;
      render::MaterialRelease(material);
    }
  } else if (const uint32_t light = render::LoadedRecordCreate(); light != 0) {
    // The directory has no entries, so the set itself is refused: its slots are read straight into
    // the light's render set, which the light's release gives back with its textures.
    GuestRef<render::LoadedRecord>(light).render_set = render::RenderSetCreate();
    const uint32_t set = core::NewLockedZeroed(sizeof(render::TextureSetRecord));
    if (set != 0) {
      render::TextureSetLoad(set, light);
      GuestRef<render::TextureSetRecord>(set).ref_count = 1;
      render::TextureSetRelease(set);
    }
    render::LoadedRecordFree(light);
  }
  core::HeapFreeLocked(block);
}

}  // namespace tarn::test
