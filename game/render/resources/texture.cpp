#include "game/render/resources/texture.h"

#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/least_form_calls.h"
#include "game/core/ref_counted16.h"
#include "game/render/ref_object.h"

namespace tarn::render {

// Owners forward no further than this: a chain that loops is cut off.
inline constexpr int kMaxOwnerForwards = 16;

void TextureRecordRelease(uint32_t texture) {
  for (int forwards = 0; texture != 0; ++forwards) {
    TextureRecord& t = core::GuestRef<TextureRecord>(texture);
    if (t.flags & TextureFlags::kNeverCounted) return;
    if (!(t.flags & TextureFlags::kForwardsToOwner)) {
      if (t.ref_count == 0u) {
        ORVIX_LOG_ERROR(core::CoreLog(), "TextureRecordRelease: texture {:#010x} holds no reference", texture);
        return;
      }
      RefObjectRelease(texture);
      return;
    }
    if (forwards == kMaxOwnerForwards) {
      ORVIX_LOG_ERROR(core::CoreLog(), "TextureRecordRelease: texture {:#010x} forwards in a loop", texture);
      return;
    }
    texture = t.owner;
  }
}

void TextureRelease(uint32_t texture) {
  core::LeastFormCallRecord("TextureRelease", texture);
  if (texture == 0) {
    ORVIX_LOG_ERROR(core::CoreLog(), "TextureRelease: no texture");
    return;
  }
  orvix::be<uint16_t>& count = core::GuestRef<TextureRecord>(texture).ref_count;
  if (count == 0u) {
    ORVIX_LOG_ERROR(core::CoreLog(), "TextureRelease: texture {:#010x} holds no reference", texture);
    return;
  }
  // A loaded texture's registry entry goes with its last reference.
  if (core::RefCounted16Drop(texture)) core::RefCounted16End(texture);
}

void TextureDropRef(uint32_t texture) {
  core::LeastFormCallRecord("TextureDropRef", texture);
  TextureRelease(texture);
}

}  // namespace tarn::render
