// The link slots of a character's record (GameObject::anim with type bit 0x10): the pool indexes of
// the first and last node controller linked to the character this tick, and a second pair that
// is in use while its flag bit is set. Activation, the per-kind refill and the registration native
// unlink them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/core/guest_ref.h"
#include "orvix/memory/byte_order.h"

namespace tarn::objects {

inline constexpr uint16_t kNoCharacterLink = 0xFFFF;
inline constexpr uint8_t kSecondLinksInUse = 0x01;  // CharacterLinkSlots::flags

// The second pair and its flag byte follow the first pair; nothing we hold fixes their offsets.
struct CharacterLinkSlots {
  orvix::be<uint32_t> id;  // in the global object id list, 0 for none
  uint8_t unknown4[80];
  orvix::be<uint16_t> links[2];
  orvix::be<uint16_t> second_links[2];
  uint8_t flags;
};
static_assert(offsetof(CharacterLinkSlots, id) == 0 && offsetof(CharacterLinkSlots, links) == 84 && offsetof(CharacterLinkSlots, second_links) == 88);
static_assert(offsetof(CharacterLinkSlots, flags) == 92);

// Sets both link slots to none, and the second pair too when it is in use, clearing its flag.
inline void CharacterLinksReset(uint32_t record) {
  CharacterLinkSlots& r = core::GuestRef<CharacterLinkSlots>(record);
  r.links[0] = kNoCharacterLink;
  r.links[1] = kNoCharacterLink;
  if (r.flags & kSecondLinksInUse) {
    r.second_links[0] = kNoCharacterLink;
    r.second_links[1] = kNoCharacterLink;
    r.flags = uint8_t(r.flags & ~kSecondLinksInUse);
  }
}

}  // namespace tarn::objects
