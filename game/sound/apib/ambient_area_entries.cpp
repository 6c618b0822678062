/*
 * Entry points through which areas are created, stepped, controlled and destroyed under mutex A.
 * The area list decides which addresses count: an entry given an area looks it up there before
 * using it, and unknown ones are refused or ignored. An area is listed before it is initialised
 * and unlisted before it is released, so the list never keeps a freed one. Entries that need the
 * listener fetch its pose from the host into a guest stack frame and pass it on. Finished areas
 * are collected by the update pass, so an area's address can go out of use without an explicit
 * destroy.
 */
#include "game/sound/apib/ambient_area_entries.h"

#include "bridge/guest_function.h"
#include "bridge/guest_invoke.h"
#include "bridge/guest_stack_frame.h"
#include "game/core/guest_ref.h"
#include "game/sound/ambient/ambient_accessors.h"
#include "game/sound/ambient/ambient_area.h"
#include "game/sound/ambient/ambient_area_init.h"
#include "game/sound/ambient/ambient_area_update.h"
#include "game/sound/ambient/ambient_bed.h"
#include "game/sound/ambient/ambient_scatter.h"
#include "game/sound/api_a/sound_heap.h"
#include "game/sound/core/sound_locks.h"
#include "orvix/log.h"

namespace tarn::sound {

// Shared state of the ambient layer. AmbientApiInit fills in the listener callbacks, the
// positioning switch and the contexts that the entries here read.
bridge::PlacedGuestGlobal<AmbientLayerGlobals> g_ambient_layer{"sound.ambient_layer"};

uint32_t AmbientAreaList() { return core::GuestFieldAddress<SoundEngineGlobals>(g_sound_engine.address(), g_sound_engine->api_b_list); }

namespace {

using core::GuestRef;


// The listener's position and second vector from the host, zero where a callback is missing.
void ListenerPose(uint32_t pose) {
  SoundMemFill(pose, 0, 2 * sizeof(math::Vec3));
  for (uint32_t i = 0; i < 2; ++i) {
    const uint32_t callback = g_ambient_layer->listener_callbacks[i];
    // The first callback writes at byte 0 of the pose and the second at byte 12, so the buffer
    // must hold two vectors.
    if (callback != 0) bridge::GuestInvoke<void>(callback, pose + 12 * i);
  }
}

// The area a handle word names, when it is listed; else 0.
uint32_t AreaAt(uint32_t handle) {
  if (!AmbientGuestReadable(handle, 4)) return 0;
  const uint32_t area = GuestRef<be<uint32_t>>(handle);
  // The word is only compared with the listed payloads and not followed, so the address of an area
  // that has left the list gives 0.
  return AmbientAreaListed(area) != 0 ? area : 0;
}

// Takes the list node, not the area; AmbientAreaListed turns one into the other.
void Unlist(uint32_t node) { SoundListUnlink(AmbientAreaList(), node); }

// The area must be off the list already, or the list would keep the address of freed memory. The
// release comes first because it still needs the area's contents.
void Destroy(uint32_t area) {
  AmbientAreaRelease(area);
  AmbientHeapFree(area);
}

}  // namespace

// The result is the list node, which callers use either as a yes or no or as the argument of
// Unlist.
uint32_t AmbientAreaListed(uint32_t area) {
  if (area == 0 || area == 0xFFFFFFFF) return 0;
  const SoundList& list = GuestRef<SoundList>(AmbientAreaList());
  uint32_t node = list.head;
  // The count bounds the walk as well as the null link, so a chain that runs in a circle still
  // ends after list.count nodes.
  for (uint32_t n = 0; node != 0 && n < list.count; ++n, node = GuestRef<SoundListNode>(node).next) {
    if (GuestRef<SoundListNode>(node).payload == area) return node;
  }
  return 0;
}

uint32_t AmbientAreaCreateEntry(uint32_t desc, uint32_t owner) {
  SoundLockAScope lock;
  if (!lock || g_ambient_layer->initialised == 0) return kAmbientEntryFailed;
  if (!AmbientGuestReadable(desc, sizeof(AmbientAreaDesc))) {
    ORVIX_LOG_WARN(orvix::log::core(), "ambient area description {:08X} is not readable", desc);
    return kAmbientEntryFailed;
  }
  const uint32_t positional = GuestRef<AmbientAreaDesc>(desc).positional;
  // A positioned area needs the ambient client, which AmbientApiInit makes only when positioning
  // is enabled.
  if (positional != 0 && g_ambient_layer->positioning == 0) {
    ORVIX_LOG_WARN(orvix::log::core(), "ambient area description {:08X}: positioned, but no positioning", desc);
    return kAmbientEntryFailed;
  }
  const uint32_t area = AmbientHeapAlloc(sizeof(AmbientArea));
  if (area == 0) return kAmbientEntryFailed;
  AmbientAreaCtor(area, owner);
  // The area is on the list before AmbientAreaInit runs. If the append fails nothing has been
  // initialised yet, so the memory is freed without AmbientAreaRelease.
  if (SoundListAppendB(AmbientAreaList(), area) == 0) {
    AmbientHeapFree(area);
    return kAmbientEntryFailed;
  }
  bridge::GuestStackFrame frame;
  const uint32_t pose = frame.Allocate(2 * sizeof(math::Vec3));
  ListenerPose(pose);
  // Any non-zero positional selects context 1, and 0 selects context 0: a value of 5 is reduced to
  // 1 and cannot index past the pair.
  if (AmbientAreaInit(area, desc, pose, g_ambient_layer->contexts[positional != 0 ? 1 : 0]) == 0) {
    ORVIX_LOG_WARN(orvix::log::core(), "ambient area description {:08X} refused", desc);
    // Undoes the steps in reverse, list first. The append's result is not kept, so the node is
    // looked up again by its area.
    Unlist(AmbientAreaListed(area));
    Destroy(area);
    return kAmbientEntryFailed;
  }
  return area;
}

void AmbientAreaUpdateEntry() {
  SoundLockAScope lock;
  if (!lock) return;
  bridge::GuestStackFrame frame;
  const uint32_t pose = frame.Allocate(2 * sizeof(math::Vec3));
  // Fetched once per pass, so that all areas are updated against the same listener.
  ListenerPose(pose);
  uint32_t node = GuestRef<SoundList>(AmbientAreaList()).head;
  while (node != 0) {
    const uint32_t area = GuestRef<SoundListNode>(node).payload;
    AmbientAreaUpdate(area, pose);
    // Read after the update: an area's callbacks may have destroyed its neighbour.
    const uint32_t next = GuestRef<SoundListNode>(node).next;
    // The next node has been read by now because this takes the current one off the list.
    // Afterwards the game's address for the area is no longer listed, and AmbientAreaFinishedEntry
    // answers 1 for it.
    if (AmbientAreaFinished(area) != 0) AmbientAreaDestroyEntry(area);
    node = next;
  }
}

// Also called with mutex A already held, from the update pass, the fade and AmbientApiShutdown.
void AmbientAreaDestroyEntry(uint32_t area) {
  SoundLockAScope lock;
  if (!lock) return;
  const uint32_t node = AmbientAreaListed(area);
  // A second destroy of the same area, or an unknown address, ends here without effect.
  if (node == 0) return;
  Unlist(node);
  Destroy(area);
}

void AmbientAreaRequestEntry(uint32_t area, float level, uint32_t time) {
  SoundLockAScope lock;
  if (!lock) return;
  if (AmbientAreaListed(area) == 0) {
    ORVIX_LOG_WARN(orvix::log::core(), "ambient area {:08X} is not listed", area);
    return;
  }
  // Time and level change places between the entry and the area routine, here and in the request
  // to switch off.
  AmbientAreaRequestOn(area, 0, time, level);
}

void AmbientAreaRequestOffEntry(uint32_t area, float level, uint32_t time) {
  SoundLockAScope lock;
  if (!lock) return;
  if (AmbientAreaListed(area) == 0) {
    ORVIX_LOG_WARN(orvix::log::core(), "ambient area {:08X} is not listed", area);
    return;
  }
  AmbientAreaRequestOff(area, 0, time, level);
}

uint32_t AmbientAreaFinishedEntry(uint32_t area) {
  SoundLockAScope lock;
  // An area that is no longer listed counts as finished, so a caller waiting for one that the
  // update pass has collected does not wait for ever. Failing to get the lock also answers 1.
  if (!lock || AmbientAreaListed(area) == 0) return 1;
  return AmbientAreaFinished(area);
}

void AmbientAreaPauseEntry(uint32_t area, uint32_t flags, float time) {
  SoundLockAScope lock;
  // Checked before ListenerPose, so an unknown area does not cause the host's listener callbacks
  // to run.
  if (!lock || AmbientAreaListed(area) == 0) return;
  bridge::GuestStackFrame frame;
  const uint32_t pose = frame.Allocate(2 * sizeof(math::Vec3));
  ListenerPose(pose);
  AmbientAreaPause(area, pose, flags, time);
}

void AmbientAreaResumeEntry(uint32_t area, uint32_t flags, float time) {
  SoundLockAScope lock;
  if (!lock || AmbientAreaListed(area) == 0) return;
  bridge::GuestStackFrame frame;
  const uint32_t pose = frame.Allocate(2 * sizeof(math::Vec3));
  ListenerPose(pose);
  AmbientAreaResume(area, pose, flags, time);
}

void AmbientAreaPauseAllEntry(uint32_t flags, float time) {
  SoundLockAScope lock;
  if (!lock) return;
  bridge::GuestStackFrame frame;
  const uint32_t pose = frame.Allocate(2 * sizeof(math::Vec3));
  ListenerPose(pose);
  for (uint32_t node = GuestRef<SoundList>(AmbientAreaList()).head; node != 0;) {
    const uint32_t area = GuestRef<SoundListNode>(node).payload;
    AmbientAreaPause(area, pose, flags, time);
    // The link is read after the pause, as in AmbientAreaUpdateEntry, so changes to the following
    // nodes made meanwhile are seen. Nothing is destroyed here; finished areas wait for the update
    // pass.
    node = GuestRef<SoundListNode>(node).next;
  }
}

void AmbientAreaResumeAllEntry(uint32_t flags, float time) {
  SoundLockAScope lock;
  if (!lock) return;
  bridge::GuestStackFrame frame;
  const uint32_t pose = frame.Allocate(2 * sizeof(math::Vec3));
  ListenerPose(pose);
  for (uint32_t node = GuestRef<SoundList>(AmbientAreaList()).head; node != 0;) {
    const uint32_t area = GuestRef<SoundListNode>(node).payload;
    AmbientAreaResume(area, pose, flags, time);
    // Same order as in the pause above: the current node has to outlive the call, since the link
    // is read from it afterwards.
    node = GuestRef<SoundListNode>(node).next;
  }
}

void AmbientAreaFadeEntry(uint32_t area, float duration, uint32_t curve) {
  SoundLockAScope lock;
  if (!lock || AmbientAreaListed(area) == 0) return;
  // Written as a negated comparison so that a NaN duration also takes the immediate destroy; a
  // plain less-or-equal test would let it through to the fade.
  if (!(duration > kAmbientZero)) {
    AmbientAreaDestroyEntry(area);
    return;
  }
  AmbientAreaFade(area, duration, curve);
  // A fade that could not get its timer has finished already: nothing would step it.
  if (AmbientAreaFinished(area) != 0) AmbientAreaDestroyEntry(area);
}

uint32_t AmbientAreaScatterEntry(uint32_t area, uint32_t params) {
  SoundLockAScope lock;
  // An unlisted area and an unreadable parameter block both give 0, before anything in the area is
  // touched.
  if (!lock || AmbientAreaListed(area) == 0 || !AmbientGuestReadable(params, sizeof(AmbientScatterParams))) return 0;
  return AmbientScatterConfigureEntry(area, params);
}

// Takes the address of a word that holds the area, as the two entries below do, not the area's
// address as the entries above do. AreaAt reads and checks it.
uint32_t AmbientAreaOneShotSoundEntry(uint32_t handle, uint32_t id) {
  SoundLockAScope lock;
  if (!lock) return 0;
  const uint32_t area = AreaAt(handle);
  return area != 0 ? AmbientBindOneShotSound(area, id) : 0;
}

uint32_t AmbientAreaSoundsEntry(uint32_t handle, uint32_t list, float time, uint32_t flags) {
  SoundLockAScope lock;
  if (!lock) return 0;
  const uint32_t area = AreaAt(handle);
  if (area == 0 || !AmbientGuestReadable(list, sizeof(AmbientBedSoundList))) return 0;
  // The area routine takes flags before time, the reverse of this entry's order.
  return AmbientBedChangeSounds(area, list, flags, time);
}

uint32_t AmbientAreaGainEntry(uint32_t handle, float gain, float time, uint32_t mode) {
  SoundLockAScope lock;
  if (!lock) return 0;
  const uint32_t area = AreaAt(handle);
  // 0 also stands for a handle that cannot be read or names no listed area; nothing is logged for
  // it.
  return area != 0 ? AmbientAreaSetGain(area, gain, time, mode) : 0;
}

}  // namespace tarn::sound
