/*
 * Builds the twelve words in one pass, taking a default where the creator's word is zero, except
 * at indices 1 and 7, where a zero is kept.
 */
#include "game/sound/api_a/sound_object_description.h"

#include "game/core/guest_ref.h"
#include "game/sound/core/sound_objects.h"

namespace tarn::sound {

namespace {

// The description words that stay zero when the creator leaves them so.
constexpr uint32_t kOptionalWordA = 1;
constexpr uint32_t kOptionalWordB = 7;

}  // namespace

void SoundObjectDescriptionFill(uint32_t words, uint32_t description) {
  using core::GuestRef;
  const SoundObjectDefaults& defaults = *g_sound_object_defaults;
  for (uint32_t i = 0; i < kSoundDescriptionWords; ++i) {
    const uint32_t word = description != 0 ? uint32_t(GuestRef<be<uint32_t>>(description + 4 * i)) : 0;
    const bool optional = i == kOptionalWordA || i == kOptionalWordB;
    // Each word is read before its slot is written, so words and description may be the same
    // address.
    GuestRef<be<uint32_t>>(words + 4 * i) = word != 0 || optional ? word : uint32_t(defaults.description[i]);
  }
}

}  // namespace tarn::sound
