// The variant shuffle bags: the byte-keyed sound parameters 6 to 13 answer with one of 2 to 9
// variants, drawn from the manager's eight bags (bag k serves key k + 6 with k + 2 variants) so
// that no variant repeats within a cycle. Every channel open drops the front of every bag; a pick
// from an empty bag refills it in a fresh order from the thread's GuestRand.
#pragma once

#include <cstdint>

namespace tarn::sound {

inline constexpr int32_t kSoundVariantFirstKey = 6;

// The current variant of key's bag, filling the bag first when it is empty. 0 for a key past 13,
// and (logged) for a key below 6 or no manager. The first argument is not read.
uint32_t SoundVariantPick(uint32_t manager, int32_t key);
// Fills an empty bag with the variants 0 to n - 1 in a random order: each starts at a random index
// and moves on cyclically to the next one not yet in the bag. Nothing for a bag that holds
// variants, an n that is not positive, or (logged) a bag past 7 or an n past a bag's 255 bytes.
void SoundVariantBagFill(uint32_t manager, uint32_t bag, int32_t n);
// Drops the front variant of every bag that holds one: the last takes its place.
void SoundVariantBagsAdvance(uint32_t manager);

}  // namespace tarn::sound
