#include "game/sound/output/sound_output_lists.h"

#include "game/core/guest_ref.h"
#include "game/sound/output/sound_output_start.h"
#include "game/sound/output/sound_platform_voice.h"

namespace tarn::sound {

void SoundOutReleaseListFreeAll() {
  SoundList& list = g_sound_output_globals->release_list;
  // Bounded by the count as well, so that a broken chain cannot hold the caller's lock.
  for (uint32_t left = list.count; list.head != 0 && left != 0; --left) {
    const uint32_t node = list.head;
    const SoundListNode& n = core::GuestRef<SoundListNode>(node);
    const uint32_t voice = n.payload;
    list.head = n.next;
    if (n.next != 0) {
      core::GuestRef<SoundListNode>(n.next).prev = 0;
    } else {
      list.tail = 0;
    }
    SoundHeapFree(node);
    list.count = list.count - 1;
    if (voice != 0) {
      SoundOutPlatformVoiceFinalize(voice);
      SoundHeapFree(voice);
    }
  }
}

}  // namespace tarn::sound
