// The current object's animation chain as scripts read it (the entry its first running clip has
// reached, that entry's repeat count and second byte) and the node overrides that pin a node's
// position, rotation or scale to a reference pose taken when the override is set.
#pragma once

#include <cstdint>

namespace tarn::natives {

// The entry index, 255 without a running clip, its chain or an animation record.
uint32_t NativeGetAnimChainEntryIndex();
// The entry's repeat count, 0 without an entry.
uint32_t NativeGetAnimChainEntryRepeat();
// The entry's second byte as a float, kAnimK0 without an entry.
float NativeGetAnimChainEntryParam();

// Sets the node's override from the three take flags (their low bytes; all 0 removes it) and
// stores the node's current pose as its reference: as it stands for reference kinds 0 and 1,
// relative to its skeleton parent for kind 2. Other kinds store the identity, which the install
// also takes for them. A node past the skeleton sets the flags and stores no pose. Nothing without an
// animation record, for a node past 255, or when the record's four reference slots are taken by
// other nodes (the override is refused, logged).
void NativeSetNodeOverride(uint32_t node, uint32_t take_position, uint32_t take_scale, uint32_t take_rotation,
                           uint32_t reference_kind);

}  // namespace tarn::natives
