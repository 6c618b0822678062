// A type-1 sound node for the tests whose actions play a direct voice: the voice's instance slot
// reaches it through the node's type. It holds no wave, so its voice plays nothing. Needs guest
// memory with a heap.
#pragma once

#include <cstdint>

#include "game/core/guest_ref.h"
#include "game/sound/manager/sound_instance_slots.h"
#include "game/sound/manager/sound_node_copies.h"
#include "orvix/console/heaps.h"

namespace tarn::test {

inline uint32_t SoundTestVoiceNode() {
  const uint32_t node = orvix::console::GuestMalloc(sizeof(sound::SoundBankNode));
  if (node == 0) return 0;
  core::GuestRef<sound::SoundBankNode>(node) = sound::SoundBankNode{};
  core::GuestRef<sound::SoundBankNode>(node).word(sound::kSoundNodeTypeWord) = 1;
  return node;
}

}  // namespace tarn::test
