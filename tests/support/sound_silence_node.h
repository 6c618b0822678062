// A silence node (type 8) of an hour, as a loaded bank's node has it, in the console heap: what a
// test or bench plays for "a voice that plays nothing", a sound of the manager. Free of the test
// framework, so benches can use it too.
#pragma once

#include <cstdint>

#include "game/core/guest_ref.h"
#include "game/sound/manager/sound_node_copies.h"
#include "game/sound/output/sound_segment_records.h"
#include "orvix/console/heaps.h"

namespace tarn::test {

inline uint32_t SoundSilenceNode() {
  const uint32_t node = orvix::console::GuestMalloc(sizeof(sound::SoundBankNode));
  if (node == 0) return 0;
  core::GuestRef<sound::SoundBankNode>(node) = sound::SoundBankNode{};
  sound::SoundMgrNodeType8& silence = core::GuestRef<sound::SoundMgrNodeType8>(node);
  silence.h.type = sound::kSoundMgrNodeNoSegment;
  silence.h.payload = 1;
  silence.length = 3600.0f;
  return node;
}

}  // namespace tarn::test
