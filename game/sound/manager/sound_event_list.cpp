#include "game/sound/manager/sound_event_list.h"

#include "bridge/guest_invoke.h"
#include "game/core/guest_ref.h"
#include "game/sound/core/sound_locks.h"
#include "orvix/log.h"

namespace tarn::sound {

bridge::PlacedGuestGlobal<SoundList> g_sound_deferred_calls{"sound.deferred_calls"};

namespace {

using core::GuestRef;

SoundPairNode& Node(uint32_t node) { return GuestRef<SoundPairNode>(node); }

// Takes the node out of the list; its links are cleared, the node is not freed.
void Unlink(SoundList& l, uint32_t node) {
  SoundPairNode& n = Node(node);
  if (n.next != 0) Node(n.next).prev = n.prev;
  if (n.prev != 0) Node(n.prev).next = n.next;
  if (l.head == node) l.head = n.next;
  if (l.tail == node) l.tail = n.prev;
  l.count = l.count - 1;
  n.next = 0;
  n.prev = 0;
}

// Under lock B: takes the head call into function and argument and frees its node.
bool TakeHead(uint32_t& function, uint32_t& argument) {
  const SoundLockBScope lock;
  if (!lock) return false;
  SoundList& l = *g_sound_deferred_calls;
  const uint32_t node = l.head;
  if (node == 0) return false;
  Unlink(l, node);
  function = Node(node).a;
  argument = Node(node).b;
  SoundHeapFree(node);
  return true;
}

}  // namespace

bool SoundPairListAppend(uint32_t list, uint32_t a, uint32_t b) {
  const uint32_t node = SoundHeapAlloc(sizeof(SoundPairNode));
  if (node == 0) {
    ORVIX_LOG_ERROR(orvix::log::core(), "sound: no room for a pair list node; {:08X}({:08X}) is dropped", a, b);
    return false;
  }
  SoundList& l = GuestRef<SoundList>(list);
  SoundPairNode& n = Node(node);
  n.prev = l.tail;
  n.next = 0;
  n.a = a;
  n.b = b;
  l.count = l.count + 1;
  if (l.tail != 0) {
    Node(l.tail).next = node;
  } else {
    l.head = node;
  }
  l.tail = node;
  return true;
}

void SoundMgrPostEvent(uint32_t function, uint32_t argument) {
  const SoundLockBScope lock;
  if (!lock) {
    ORVIX_LOG_REPEATED_WARN(orvix::log::core(), "sound: lock B not taken; the call {:08X}({:08X}) is dropped", function,
                            argument);
    return;
  }
  SoundPairListAppend(g_sound_deferred_calls.address(), function, argument);
}

void SoundMgrDeferredCancel(uint32_t argument) {
  const SoundLockBScope lock;
  if (!lock) return;
  SoundList& l = *g_sound_deferred_calls;
  // The walk is bounded by the count the list keeps, so a broken chain cannot hold the lock.
  uint32_t node = l.head;
  for (uint32_t left = l.count; node != 0 && left != 0; --left) {
    const uint32_t following = Node(node).next;
    if (Node(node).b == argument) {
      Unlink(l, node);
      SoundHeapFree(node);
    }
    node = following;
  }
}

uint32_t SoundMgrDeferredRun() {
  uint32_t made = 0;
  uint32_t function = 0;
  uint32_t argument = 0;
  while (made < kSoundDeferredCallsPerRun && TakeHead(function, argument)) {
    bridge::GuestInvoke<void>(function, argument);
    ++made;
  }
  if (made == kSoundDeferredCallsPerRun) {
    ORVIX_LOG_REPEATED_WARN(orvix::log::core(), "sound: {} deferred calls in one run; the rest waits", made);
  }
  return made;
}

void SoundPendingListRelease(uint32_t list) {
  SoundList& l = GuestRef<SoundList>(list);
  // Bounded by the count the list keeps, and by one run's calls: a notification that posts again
  // adds to the count, and a broken chain cannot hold the exit.
  for (uint32_t made = 0; l.head != 0 && l.count != 0 && made < kSoundDeferredCallsPerRun; ++made) {
    const uint32_t node = l.head;
    Unlink(l, node);
    const uint32_t function = Node(node).a, argument = Node(node).b;
    SoundHeapFree(node);
    if (function != 0) bridge::GuestInvoke<void>(function, argument);
  }
  if (l.head != 0) {
    ORVIX_LOG_WARN(orvix::log::core(), "sound: {} queued calls left at exit are dropped", uint32_t(l.count));
    SoundListFreeAll(list);
  }
}

}  // namespace tarn::sound
