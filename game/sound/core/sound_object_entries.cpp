/*
 * Copies a sound node's entry words into a caller's array. A refusal returns 0 before anything is
 * written, so the count word then keeps its old value.
 */
#include "game/sound/core/sound_object_entries.h"

#include <algorithm>

#include "game/core/guest_ref.h"
#include "game/sound/core/sound_modes.h"

namespace tarn::sound {

namespace {

constexpr uint32_t kSoundWaveType = 1;
constexpr uint32_t kSoundEntryWords = 11;

}  // namespace

uint32_t SoundObjectEnumerate(uint32_t object_word, uint32_t capacity, uint32_t entries, uint32_t count_word) {
  const uint32_t object = core::GuestRef<be<uint32_t>>(object_word);
  if (object == 0) return 0;
  const SoundNode& node = core::GuestRef<SoundNode>(object);
  const uint32_t n = node.words8_24[4];
  if (node.type == kSoundWaveType || n > kSoundEntryWords) return 0;
  // With 5 entries and a capacity of 3, three are copied and the count word gets 3, not 5.
  const uint32_t kept = std::min(n, capacity);
  for (uint32_t i = 0; i < kept; ++i) core::GuestRef<be<uint32_t>>(entries + 4 * i) = uint32_t(node.words28_68[i]);
  core::GuestRef<be<uint32_t>>(count_word) = kept;
  return 1;
}

}  // namespace tarn::sound
