#include "game/app/world_colours.h"

#include <bit>

#include "game/app/world_record.h"
#include "game/core/guest_ref.h"
#include "game/scene/colour_slot.h"

namespace tarn::app {

static_assert(kWorldColourWordsMirrored * 4 == offsetof(WorldColourRecord, fade));

namespace {

// A channel's scale to a byte and the addend (2^23) that rounds it into the low bits. Host
// constants: the image's read-only words that hold them are not written in the program, and a
// scale of 0 turned every colour set into black.
inline constexpr float kChannelScale = 255.0f;
inline constexpr float kChannelRounding = 8388608.0f;
// The addend's exponent bits, which the mask clears.
inline constexpr uint32_t kChannelMask = 0xB4FFFFFF;

uint32_t CurrentColourRecord() {
  const uint32_t world = *kCurrentWorld;
  return world != 0 ? uint32_t(core::GuestRef<WorldRecord>(world).lighting.colour) : 0u;
}

}  // namespace

uint32_t ColourChannelWord(float channel) {
  const float scaled = channel * kChannelScale;
  return std::bit_cast<uint32_t>(scaled + kChannelRounding);
}

uint32_t ColourPackWords(uint32_t alpha, uint32_t red, uint32_t green, uint32_t blue) {
  return (alpha << 24) | ((red & kChannelMask) << 16) | ((green & kChannelMask) << 8) | (blue & kChannelMask);
}

uint32_t WorldColourGet(uint32_t slot) {
  const uint32_t record = CurrentColourRecord();
  if (record == 0) return 0;
  const ColourSlot& c = core::GuestRef<WorldColourRecord>(record).slots[slot < kWorldColourSlotCount ? slot : 0];
  return ColourPackWords(ColourChannelWord(c.alpha) & kChannelMask, ColourChannelWord(c.red), ColourChannelWord(c.green),
                         ColourChannelWord(c.blue));
}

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
