/*
 * Both insertions get their node before touching the list, then tie it to its neighbours, raise
 * the count and move head or tail only where the new node becomes an end.
 */
#include "game/sound/ambient/sound_list_insert.h"

#include "game/core/guest_ref.h"
#include "game/sound/sound_engine_globals.h"

namespace tarn::sound {

using core::GuestRef;

uint32_t SoundListPrepend(uint32_t list, uint32_t payload) {
  const uint32_t node = SoundListNodeNew(payload);
  if (node == 0) return 0;
  SoundList& l = GuestRef<SoundList>(list);
  const uint32_t head = l.head;
  GuestRef<SoundListNode>(node).next = head;
  l.count = l.count + 1;
  if (head != 0) {
    GuestRef<SoundListNode>(head).prev = node;
  } else {
    // The list was empty, so the new node is its last as well as its first.
    l.tail = node;
  }
  l.head = node;
  return node;
}

uint32_t SoundListInsertBefore(uint32_t list, uint32_t node, uint32_t payload) {
  if (node == 0) return SoundListPrepend(list, payload);
  const uint32_t fresh = SoundListNodeNew(payload);
  if (fresh == 0) return 0;
  SoundList& l = GuestRef<SoundList>(list);
  SoundListNode& at = GuestRef<SoundListNode>(node);
  const uint32_t prev = at.prev;
  SoundListNode& f = GuestRef<SoundListNode>(fresh);
  f.next = node;
  f.prev = prev;
  l.count = l.count + 1;
  if (prev != 0) {
    GuestRef<SoundListNode>(prev).next = fresh;
  } else {
    // The given node was the head; tail never changes here, because that node stays behind the new
    // one.
    l.head = fresh;
  }
  at.prev = fresh;
  return fresh;
}

}  // namespace tarn::sound
