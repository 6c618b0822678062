#include "game/app/world_colours.h"

#include "game/app/world_record.h"
#include "game/core/guest_ref.h"
#include "game/scene/colour_slot.h"

namespace tarn::app {

static_assert(kWorldColourWordsMirrored * 4 == offsetof(WorldColourRecord, fade));

void WorldSetColour(uint32_t colour, uint32_t slot) {
  const uint32_t world = *kCurrentWorld;
  if (world == 0) return;
  const WorldLightingBlock& lighting = core::GuestRef<WorldRecord>(world).lighting;
  const uint32_t current = lighting.colour;
  if (current == 0) return;
  if (slot < kWorldColourSlotCount) {
    scene::ColourSlotSet(current, slot, colour);
  } else {
    const ColourSlot c = scene::ColourFromArgb(colour);
    for (ColourSlot& s : core::GuestRef<WorldColourRecord>(current).slots) s = c;
  }
  if (const uint32_t mirror = lighting.mirror_colour; mirror != 0) {
    using Word = orvix::be<uint32_t>;
    for (uint32_t i = 0; i < kWorldColourWordsMirrored; ++i) {
      core::GuestRef<Word>(mirror + i * 4) = uint32_t(core::GuestRef<Word>(current + i * 4));
    }
  }
}

}  // namespace tarn::app
