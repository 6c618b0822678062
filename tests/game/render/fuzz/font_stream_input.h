// One input of the font and parts object fuzz target, shared with the test that replays its seeds:
// the first byte picks the handler (bit 7: 0 a font, 1 a parts object) and gives the number of ids
// in front of the payload (bits 0 to 6); the others are the block. What the handler makes is
// released again.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/object_directory.h"
#include "game/render/device_lock.h"
#include "game/render/resources/font_load.h"
#include "game/render/text_mesh_state.h"
#include "tests/support/data_archive_environment.h"
#include "tests/support/directory_block.h"

namespace tarn::test {

inline constexpr uint8_t kFontStreamHandlerShift = 7;
inline constexpr uint8_t kFontStreamIdCountMask = 0x7F;
inline constexpr uint8_t kFontStreamFont = 0;

inline void FontStreamReadInput(const uint8_t* data, size_t size) {
  using core::GuestRef;
  if (size == 0 || size > (1u << 20)) return;
  DataArchiveEnvironment env;
  render::DeviceLockStaticInit();
  const uint8_t handler = data[0] >> kFontStreamHandlerShift;
  const uint32_t ids = std::min<uint32_t>(data[0] & kFontStreamIdCountMask, uint32_t(size - 1) / 4);
  const uint32_t block = core::NewLocked(uint32_t(size));
  if (block == 0) return;
  for (size_t i = 1; i < size; ++i) GuestRef<uint8_t>(block + uint32_t(i - 1)) = data[i];
  core::IdRegistry& d = GuestRef<core::IdRegistry>(*core::g_object_directory);
  DirectoryBlockOpen(d, block, block + 4 * ids, uint32_t(size - 1) - 4 * ids);
  if (handler == kFontStreamFont) {
    const uint32_t font = render::FontReadStream(0);
    if (font != 0) {
      GuestRef<render::FontResource>(font).ref_count = 1;
      render::RefCounted16ReleaseG(font);
    }
  } else {
    const uint32_t holder = render::PartsObjectReadStream(0);
    if (holder != 0) {
      GuestRef<render::PartsObjectHolder>(holder).ref_count = 1;
      render::PartsObjectHolderRelease(holder);
    }
  }
}

}  // namespace tarn::test
