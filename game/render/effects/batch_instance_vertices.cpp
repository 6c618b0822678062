#include <algorithm>
#include <cstdint>
#include <limits>

#include "bridge/guest_global.h"
#include "game/core/guest_ref.h"
#include "game/render/batch_instance.h"
#include "game/render/effects/batch_instance_slots.h"
#include "game/render/effects/batch_source.h"
#include "game/scene/particles/batch_slot.h"
#include "game/scene/particles/sprite_quad.h"

namespace tarn::render {

namespace {

using core::GuestRef;

// Non-zero while the map view draws: sources and render objects marked for it are left out.
inline constexpr bridge::GuestGlobal<uint8_t> kMapFilterByte{0x828F1414};

// The head of the render object a source draws with: its flag word follows the first word.
struct SourceRenderObjectHead {
  orvix::be<uint32_t> word0;
  orvix::be<uint32_t> flags;
};
static_assert(offsetof(SourceRenderObjectHead, flags) == 4);

inline constexpr uint32_t kSourceDrawMapHidden = 0x10;          // BatchSource::draw_flags
inline constexpr uint32_t kSourceHidden = 0x02000000;           // BatchSource::flags
inline constexpr uint32_t kRenderObjectMapHidden = 0x1000;      // SourceRenderObjectHead::flags

bool HiddenFromMap(const BatchSource& src) {
  if (*kMapFilterByte == 0) return false;
  return (src.draw_flags & kSourceDrawMapHidden) ||
         (GuestRef<SourceRenderObjectHead>(src.render_object).flags & kRenderObjectMapHidden);
}

}  // namespace

uint32_t BatchInstanceBuildVertices(uint32_t instance, uint32_t buffer, uint32_t capacity) {
  if (instance == 0 || buffer == 0) return 0;
  const BatchInstance& in = GuestRef<BatchInstance>(instance);
  if (in.source == 0 || in.slots == 0 || in.live_count <= 0) return 0;
  const BatchSource& src = GuestRef<BatchSource>(in.source);
  if (src.render_object == 0 || HiddenFromMap(src)) return 0;
  if (in.keep_shown == 0 && (src.flags & kSourceHidden)) return 0;
  // The room handed to each slot is a signed count: a larger buffer is offered as the most it holds.
  const uint32_t room = std::min<uint32_t>(capacity, uint32_t(std::numeric_limits<int32_t>::max()));
  uint32_t written = 0;
  for (int32_t i = 0; i < in.slot_count && written < room; ++i) {
    const uint32_t slot = in.slots + uint32_t(i) * uint32_t(sizeof(scene::BatchSlot));
    if (!(GuestRef<scene::BatchSlot>(slot).flags & scene::kSlotLive)) continue;
    const int32_t n = scene::SpriteQuadBuild(slot, buffer + written * uint32_t(sizeof(scene::SpriteVertex)),
                                             int32_t(room - written), instance);
    written += uint32_t(n);
  }
  return written;
}

}  // namespace tarn::render
