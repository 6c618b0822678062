// A new game object made as a copy of another: not a byte copy, but each component the source's
// type word selects made anew for the copy (or shared by reference where it is a counted record),
// in a fixed order, after the copy's type word has made the holders.
#pragma once

#include <cstdint>

namespace tarn::objects {

// A fresh object filled from source by GameObjectCopyComponents, with bits 0 and 1 of its flag
// byte cleared, and the world's listed mark too: the copy is in no list yet. With
// without_stored_transform set and a source without type bit 0x02000000, the copy is made as if
// the source lacked type bit 0x4, so it has no stored transform; the source is not changed. The
// copy's reference count is 0. 0 when the heap has no room for the record (logged).
uint32_t GameObjectRebuildComponents(uint32_t source, uint8_t without_stored_transform);

// Gives copy (freshly allocated) source's state flags and bytes, its type word and a copy of every
// component the type word selects. A component the copy's type word could not make, or whose
// source part is missing, is left as the type word made it.
void GameObjectCopyComponents(uint32_t copy, uint32_t source);

}  // namespace tarn::objects
