/*
 * Keeps an entry for each started sound, listed in the registry and, as a rule, in a group with
 * the other entries of its key. SoundRegStart hands the key's earlier playback to the new start
 * and registers the result; later calls pause, check, update or stop an entry by its address. Most
 * of them first make sure that the entry is listed, then drop it if it has ended. An ended entry
 * stays allocated until some call removes it, and many calls free the entry they were given: once
 * one reports it gone, the address must not be used.
 */
#include "game/sound/manager/sound_instance_registry.h"

#include "bridge/guest_function.h"
#include "game/core/guest_ref.h"
#include "game/sound/api_a/sound_param_quads.h"
#include "game/sound/manager/sound_playback.h"
#include "game/sound/manager/sound_playback_start.h"
#include "game/sound/manager/sound_playback_update.h"
#include "game/sound/manager/sound_playback_voice.h"
#include "orvix/console/xstart.h"
#include "orvix/log.h"

namespace tarn::sound {

bridge::PlacedGuestGlobal<SoundInstanceRegistry> g_sound_instance_registry{"sound.instance_registry"};

namespace {

using core::GuestRef;

SoundInstanceRegistry& Reg(uint32_t reg) { return GuestRef<SoundInstanceRegistry>(reg); }
SoundRegEntry& Entry(uint32_t entry) { return GuestRef<SoundRegEntry>(entry); }
const SoundListNode& Node(uint32_t node) { return GuestRef<SoundListNode>(node); }
uint32_t EntriesOf(uint32_t reg) { return reg + uint32_t(offsetof(SoundInstanceRegistry, entries)); }
uint32_t GroupsOf(uint32_t reg) { return reg + uint32_t(offsetof(SoundInstanceRegistry, groups)); }
uint32_t MembersOf(uint32_t group) { return group + uint32_t(offsetof(SoundRegGroup, members)); }
uint32_t Manager() { return SoundEngineManagerRecordAddress(); }

// Visits the payloads of a list from its head, at most count nodes so that a damaged link cannot
// loop; visit answers false to stop. The successor is read before the visit.
template <typename Visit>
void ForEach(uint32_t list, Visit visit) {
  const SoundList& l = GuestRef<SoundList>(list);
  uint32_t node = l.head;
  // Read once before the walk, so a visit that appends does not lengthen it.
  const uint32_t count = l.count;
  for (uint32_t n = 0; node != 0 && n < count; ++n) {
    // This lets a visit free its own node and entry. It must not free the following node, whose
    // address is already held; visits therefore mark other entries as ended and leave them in the
    // list.
    const uint32_t next = Node(node).next;
    if (!visit(node, uint32_t(Node(node).payload))) return;
    node = next;
  }
}

// Callers hold the address of an entry or group, while unlinking needs the list node that carries
// it. Answers 0 when the payload is not in the list.
uint32_t FindNode(uint32_t list, uint32_t payload) {
  uint32_t found = 0;
  ForEach(list, [&](uint32_t node, uint32_t p) {
    if (p == payload) found = node;
    return found == 0;
  });
  return found;
}

// An entry whose group could not be made has group 0 and counts 0 members, so the tests for
// exactly 1 do not take it as alone.
uint32_t MemberCount(uint32_t group) { return group != 0 ? uint32_t(GuestRef<SoundRegGroup>(group).members.count) : 0; }

// Ends all of the key's entries but frees only this one. The marking comes first because the key
// is read from the entry that the removal frees.
void Retire(uint32_t reg, uint32_t entry) {
  SoundRegMarkKeyEnded(reg, Entry(entry).key);
  SoundRegEntryRemove(reg, entry);
}

// Changes only state and handle and unlinks nothing, so it can be called in the middle of another
// walk over the entries. A null kind matches all kinds.
void MarkEnded(uint32_t reg, uint32_t key, const uint32_t* kind) {
  ForEach(EntriesOf(reg), [&](uint32_t, uint32_t entry) {
    SoundRegEntry& e = Entry(entry);
    if (e.key == key && e.state == 0 && (kind == nullptr || e.kind == *kind)) {
      e.state = 1;
      e.handle = kSoundNoHandle;
    }
    return true;
  });
}

// Takes the head node off a list and frees it: its payload, or 0 for an empty list.
uint32_t PopHead(uint32_t list) {
  const uint32_t node = GuestRef<SoundList>(list).head;
  if (node == 0) return 0;
  // Read before the unlink, after which the node is gone. A stored payload of 0 looks like an
  // empty list to the caller, so loops have to test the head and not this answer.
  const uint32_t payload = Node(node).payload;
  SoundListUnlink(list, node);
  return payload;
}

// The group must be off the registry's group list before this, or that list would still lead to
// freed memory.
void GroupFree(uint32_t group) {
  if (group == 0) return;
  SoundListFreeAll(MembersOf(group));
  SoundHeapFree(group);
}

}  // namespace

uint32_t SoundInstanceRegistryGet() { return g_sound_instance_registry.address(); }

void SoundRegMarkKeyEnded(uint32_t reg, uint32_t key) { MarkEnded(reg, key, nullptr); }

void SoundRegMarkKeyKindEnded(uint32_t reg, uint32_t key, uint32_t kind) { MarkEnded(reg, key, &kind); }

uint32_t SoundRegFindActiveHandle(uint32_t reg, uint32_t key, uint32_t kind) {
  uint32_t handle = kSoundNoHandle;
  ForEach(EntriesOf(reg), [&](uint32_t, uint32_t entry) {
    const SoundRegEntry& e = Entry(entry);
    if (e.key == key && e.kind == kind && e.state == 0) handle = e.handle;
    return handle == kSoundNoHandle;
  });
  return handle;
}

// Takes the address of a member list, not of a group. Stops at the first entry with a non-zero
// kind; an empty list gives 0.
uint32_t SoundRegAnyKind(uint32_t, uint32_t members) {
  uint32_t any = 0;
  ForEach(members, [&](uint32_t, uint32_t entry) {
    any = Entry(entry).kind != 0 ? 1 : 0;
    return any == 0;
  });
  return any;
}

// The address is only compared with the listed payloads and never read through, so an entry that
// has been freed can be asked about.
bool SoundRegEntryIsListed(uint32_t reg, uint32_t entry) {
  if (entry != 0 && FindNode(EntriesOf(reg), entry) != 0) return true;
  if (entry != 0) ORVIX_LOG_WARN(orvix::log::core(), "sound registry: entry {:08X} is not registered", entry);
  return false;
}

bool SoundRegGroupIsListed(uint32_t reg, uint32_t group) {
  return group != 0 && FindNode(GroupsOf(reg), group) != 0;
}

uint32_t SoundRegEntryCreate(uint32_t reg, uint32_t handle, uint32_t key, uint32_t kind, uint32_t tag) {
  const uint32_t entry = SoundHeapAlloc(sizeof(SoundRegEntry));
  if (entry == 0) return 0;
  SoundRegEntry& e = Entry(entry);
  e = SoundRegEntry{};
  e.kind = kind;
  e.key = key;
  e.handle = handle;
  e.tag = tag;
  // The join looks up the group by e.key, so the key has to be stored first. If no group can be
  // made, the entry is still registered, with group 0.
  e.group = SoundRegGroupJoin(reg, entry);
  // A failed append has to undo the join, or the group would keep a member whose memory has been
  // freed.
  if (SoundListAppendB(EntriesOf(reg), entry) == 0) {
    SoundRegGroupLeave(reg, entry);
    SoundHeapFree(entry);
    return 0;
  }
  return entry;
}

void SoundRegGroupAdd(uint32_t group, uint32_t entry) {
  // An entry is not added twice, so the member count is the number of distinct entries; the checks
  // for a lone member depend on that.
  if (FindNode(MembersOf(group), entry) == 0) SoundListAppendB(MembersOf(group), entry);
}

uint32_t SoundRegGroupJoin(uint32_t reg, uint32_t entry) {
  const SoundRegEntry& e = Entry(entry);
  uint32_t group = e.group;
  if (group == 0) {
    // During a start this search normally finds the group, because SoundRegStart has listed one
    // for the key before it creates the entry.
    ForEach(GroupsOf(reg), [&](uint32_t, uint32_t g) {
      if (GuestRef<SoundRegGroup>(g).key == e.key) group = g;
      return group == 0;
    });
  }
  if (group == 0) {
    group = SoundHeapAlloc(sizeof(SoundRegGroup));
    if (group == 0) return 0;
    GuestRef<SoundRegGroup>(group) = SoundRegGroup{};
    GuestRef<SoundRegGroup>(group).key = e.key;
    // Listed before it gets its member: a group that cannot be listed is freed again, and the
    // entry has not been touched.
    if (SoundListAppendB(GroupsOf(reg), group) == 0) {
      SoundHeapFree(group);
      return 0;
    }
  }
  SoundRegGroupAdd(group, entry);
  return group;
}

// Answers 1 while the group still has members, else 0. Removing an entry that is no member changes
// nothing but gets the same kind of answer.
uint32_t SoundRegGroupRemove(uint32_t group, uint32_t entry) {
  if (group == 0) return 0;
  const uint32_t node = FindNode(MembersOf(group), entry);
  if (node != 0) SoundListUnlink(MembersOf(group), node);
  return MemberCount(group) != 0 ? 1 : 0;
}

// The last member to leave takes the group with it. The entry's group field is not cleared, so the
// callers free the entry right afterwards.
void SoundRegGroupLeave(uint32_t reg, uint32_t entry) {
  const uint32_t group = Entry(entry).group;
  if (group == 0 || SoundRegGroupRemove(group, entry) != 0) return;
  const uint32_t node = FindNode(GroupsOf(reg), group);
  if (node != 0) SoundListUnlink(GroupsOf(reg), node);
  GroupFree(group);
}

// Leaves the playback alone: a caller that wants the sound to end has to stop it before this,
// while the entry still holds the handle.
void SoundRegEntryRemove(uint32_t reg, uint32_t entry) {
  if (entry == 0) return;
  const uint32_t node = FindNode(EntriesOf(reg), entry);
  if (node != 0) SoundListUnlink(EntriesOf(reg), node);
  SoundRegGroupLeave(reg, entry);
  SoundHeapFree(entry);
}

// Answers 1 when the entry is gone, or was 0, and 0 when it is active with a playback that is
// still listed. Only after a 0 may the caller go on using it.
uint32_t SoundRegEntryPrune(uint32_t reg, uint32_t entry) {
  if (entry == 0) return 1;
  SoundRegEntry& e = Entry(entry);
  if (e.state != 0) {
    SoundRegEntryRemove(reg, entry);
    return 1;
  }
  // A playback the manager no longer lists has ended and been destroyed.
  if (!SoundPlaybackIsListed(Manager(), e.handle)) {
    SoundRegMarkKeyEnded(reg, e.key);
    SoundRegEntryRemove(reg, entry);
    return 1;
  }
  return 0;
}

void SoundRegEntryPause(uint32_t reg, uint32_t entry) {
  // An ended entry holds kSoundNoHandle and is skipped, but it is not removed here.
  if (SoundRegEntryIsListed(reg, entry) && Entry(entry).state == 0) SoundMgrInstancePause(Manager(), Entry(entry).handle);
}

void SoundRegEntryResume(uint32_t reg, uint32_t entry) {
  if (SoundRegEntryIsListed(reg, entry) && Entry(entry).state == 0) SoundMgrInstanceResume(Manager(), Entry(entry).handle);
}

// The manager's parameter query answers no value for every argument.
float SoundRegEntryParam0(uint32_t, uint32_t) { return kSoundUnsetMarker; }
float SoundRegEntryParam2(uint32_t, uint32_t) { return kSoundUnsetMarker; }

// Answers 1 while the entry is kept, and 0 when it was not listed or has just been removed.
uint32_t SoundRegEntryCheck(uint32_t reg, uint32_t entry) {
  if (!SoundRegEntryIsListed(reg, entry)) return 0;
  SoundRegEntry& e = Entry(entry);
  if (e.state != 0 || !SoundPlaybackIsListed(Manager(), e.handle)) {
    SoundRegEntryPrune(reg, entry);
    return 0;
  }
  // Counted before anything is removed. Only a lone entry may destroy the playback below, as other
  // members of the group may still hold the same handle.
  const uint32_t alone = MemberCount(e.group) == 1;
  if (SoundMgrInstanceIsDone(Manager(), e.handle) != 0) {
    if (alone) {
      SoundPlaybackStopAndDestroy(Manager(), e.handle);
      e.handle = kSoundNoHandle;
    }
    // Of the key's other entries only those of kind 0 are ended along with this one; the remaining
    // kinds keep their state.
    SoundRegMarkKeyKindEnded(reg, e.key, 0);
    SoundRegEntryRemove(reg, entry);
    return 0;
  }
  // A zero answer drops the entry only while its group has others. With two members, the first to
  // fail is removed; the second is then alone and is kept even if its own check answers 0, until
  // its playback is done or no longer listed.
  if (SoundMgrInstanceCheck(Manager(), e.handle) != 0 || alone) return 1;
  SoundRegEntryRemove(reg, entry);
  return 0;
}

uint32_t SoundRegEntrySetParams(uint32_t reg, uint32_t entry, uint32_t params, uint32_t arg) {
  if (!SoundRegEntryIsListed(reg, entry)) return 0;
  if (Entry(entry).state != 0) {
    SoundRegEntryRemove(reg, entry);
    return 0;
  }
  // A zero answer from the playback ends the whole key, not just this entry, because Retire marks
  // the others.
  if (SoundPlaybackSetParams(Manager(), Entry(entry).handle, params, arg) != 0) return 1;
  Retire(reg, entry);
  return 0;
}

namespace {

// The common body of checks B and C. Unlike SoundRegEntryCheck it does not ask whether the
// playback is listed or done, but it keeps a lone member in the same way.
uint32_t CheckWith(uint32_t reg, uint32_t entry, uint32_t (*check)(uint32_t, uint32_t)) {
  if (!SoundRegEntryIsListed(reg, entry)) return 0;
  SoundRegEntry& e = Entry(entry);
  if (e.state != 0) {
    SoundRegEntryRemove(reg, entry);
    return 0;
  }
  if (check(Manager(), e.handle) != 0 || MemberCount(e.group) == 1) return 1;
  SoundRegEntryRemove(reg, entry);
  return 0;
}

// The letters of check and update do not line up: with a set, check B is followed by update A;
// otherwise check C is followed by update B.
uint32_t ApplyWith(uint32_t reg, uint32_t entry, uint32_t value, float f, bool a) {
  const uint32_t keep = a ? SoundRegEntryCheckB(reg, entry, f) : SoundRegEntryCheckC(reg, entry, f);
  if (keep == 0) return 0;
  // The entry may be read only after a non-zero check, since a failing check can have freed it.
  const uint32_t handle = Entry(entry).handle;
  const uint32_t r = a ? SoundPlaybackUpdateApplyA(Manager(), handle, value)
                       : SoundPlaybackUpdateApplyB(Manager(), handle, value);
  if (r != 0) return 1;
  Retire(reg, entry);
  return 0;
}

}  // namespace

// The float is accepted but has no effect on either check.
uint32_t SoundRegEntryCheckB(uint32_t reg, uint32_t entry, float) { return CheckWith(reg, entry, SoundMgrInstanceCheckB); }
uint32_t SoundRegEntryCheckC(uint32_t reg, uint32_t entry, float) { return CheckWith(reg, entry, SoundMgrInstanceCheckC); }

uint32_t SoundRegEntryApplyA(uint32_t reg, uint32_t entry, uint32_t value, float f) {
  return ApplyWith(reg, entry, value, f, true);
}
uint32_t SoundRegEntryApplyB(uint32_t reg, uint32_t entry, uint32_t value, float f) {
  return ApplyWith(reg, entry, value, f, false);
}

int32_t SoundRegEntryControl(uint32_t reg, uint32_t entry) {
  if (!SoundRegEntryIsListed(reg, entry) || SoundRegEntryPrune(reg, entry) != 0) return 0;
  SoundRegEntry& e = Entry(entry);
  e.controlled = 1;
  const uint32_t handle = e.handle;
  const uint32_t r = SoundPlaybackVoiceControl(Manager(), handle, e.kind);
  if (r == 0) {
    Retire(reg, entry);
    return 0;
  }
  // Still running: the voice control's own answer is passed on. Done with other members in the
  // group: the entry stays and the answer is 1. Done and alone: the playback is destroyed, the
  // entry is retired and the answer is 0.
  if (SoundMgrInstanceIsDone(Manager(), handle) == 0) return int32_t(r);
  if (MemberCount(e.group) != 1) return 1;
  SoundPlaybackStopAndDestroy(Manager(), handle);
  e.handle = kSoundNoHandle;
  Retire(reg, entry);
  return 0;
}

int32_t SoundRegEntryControlThunk(uint32_t reg, uint32_t entry) { return SoundRegEntryControl(reg, entry); }

void SoundRegEntryStop(uint32_t reg, uint32_t entry) {
  // The prune removes an entry that has ended or whose playback is gone, so the destroy below gets
  // only a handle the manager still lists.
  if (!SoundRegEntryIsListed(reg, entry) || SoundRegEntryPrune(reg, entry) != 0) return;
  SoundPlaybackStopAndDestroy(Manager(), Entry(entry).handle);
  Retire(reg, entry);
}

void SoundRegStopByTag(uint32_t reg, uint32_t tag) {
  ForEach(EntriesOf(reg), [&](uint32_t, uint32_t entry) {
    SoundRegEntry& e = Entry(entry);
    if (e.tag != tag) return true;
    // Kinds 0 to 2 stop their playback and are freed; from 3 up the entry is only marked as ended,
    // and its playback is not stopped here. With tag 7 on a kind 1 and a kind 4 entry of different
    // keys, the first goes and the second stays listed with state 1.
    if (e.kind < 3) {
      if (SoundRegEntryPrune(reg, entry) == 0) {
        SoundPlaybackStopAndDestroy(Manager(), e.handle);
        // Allowed inside the walk because only the visited entry is freed. The key's other entries
        // are marked, and those with the same tag and a kind below 3 are then removed by their own
        // prune.
        Retire(reg, entry);
      }
      return true;
    }
    e.state = 1;
    e.handle = kSoundNoHandle;
    return true;
  });
}

// Removes the key's entries whether active or ended and stops no playback. The group goes with its
// last member.
void SoundTrackReleaseOwner(uint32_t reg, uint32_t key) {
  ForEach(EntriesOf(reg), [&](uint32_t, uint32_t entry) {
    if (Entry(entry).key == key) SoundRegEntryRemove(reg, entry);
    return true;
  });
}

void SoundRegistryClear(uint32_t reg) {
  // Each entry is taken off the list before it is released, so that it is released once.
  while (Reg(reg).entries.head != 0) {
    const uint32_t entry = PopHead(EntriesOf(reg));
    if (entry == 0) continue;
    const SoundRegEntry& e = Entry(entry);
    // An ended entry, or one whose playback is gone, only goes; a playing one stops its playback
    // and ends the key's other entries, which share it.
    if (e.state == 0 && SoundPlaybackIsListed(Manager(), e.handle)) {
      SoundPlaybackStopAndDestroy(Manager(), e.handle);
      // Without this, a later turn of the loop could try to stop the same playback through another
      // entry of the key.
      SoundRegMarkKeyEnded(reg, e.key);
    }
    // Done by hand instead of through SoundRegEntryRemove, since the entry is already off the
    // list.
    SoundRegGroupLeave(reg, entry);
    SoundHeapFree(entry);
  }
  while (Reg(reg).groups.head != 0) GroupFree(PopHead(GroupsOf(reg)));
  SoundListFreeAll(EntriesOf(reg));
  SoundListFreeAll(GroupsOf(reg));
}

uint32_t SoundRegStart(uint32_t reg, uint32_t key, uint32_t arg, uint32_t tag_ref, uint32_t descriptor,
                       uint32_t node_ref, uint32_t request) {
  const uint32_t kind = GuestRef<be<uint32_t>>(descriptor);
  // An active entry of the same key and kind is replaced: it is marked as ended and its handle
  // goes to the new start. Failing that, the first active handle of the key in any kind is passed
  // on and its entry stays active. So a kind 2 start on a key that plays only kind 0 hands over
  // the kind 0 handle and leaves that entry as it is.
  uint32_t previous = SoundRegFindActiveHandle(reg, key, kind);
  if (previous != kSoundNoHandle) {
    SoundRegMarkKeyKindEnded(reg, key, kind);
  } else {
    ForEach(EntriesOf(reg), [&](uint32_t, uint32_t entry) {
      if (Entry(entry).key == key && Entry(entry).state == 0) previous = Entry(entry).handle;
      return previous == kSoundNoHandle;
    });
  }
  // The group of the key, made here when the key has none; dropped again when the start fails.
  uint32_t group = 0;
  ForEach(GroupsOf(reg), [&](uint32_t, uint32_t g) {
    if (GuestRef<SoundRegGroup>(g).key == key) group = g;
    return group == 0;
  });
  const bool made = group == 0;
  if (made) {
    group = SoundHeapAlloc(sizeof(SoundRegGroup));
    if (group == 0) return kSoundNoHandle;
    GuestRef<SoundRegGroup>(group) = SoundRegGroup{};
    GuestRef<SoundRegGroup>(group).key = key;
    if (SoundListAppendB(GroupsOf(reg), group) == 0) {
      SoundHeapFree(group);
      return kSoundNoHandle;
    }
  }
  // The start is given the group's address, which is why the group must exist before the entry
  // does; a group made by this call has no members yet.
  const uint32_t handle = SoundPlaybackStart(Manager(), previous, node_ref, arg, request, descriptor, group, 0, 0);
  const uint32_t entry = handle != kSoundStartFailed
                             ? SoundRegEntryCreate(reg, handle, key, kind, GuestRef<be<uint32_t>>(tag_ref))
                             : 0;
  if (entry == 0 && made && MemberCount(group) == 0) {
    SoundListUnlink(GroupsOf(reg), FindNode(GroupsOf(reg), group));
    GroupFree(group);
  }
  // The caller gets the entry's address, not the playback handle. Failure is reported as
  // kSoundNoHandle, so the 0 used inside does not get out.
  return entry != 0 ? entry : kSoundNoHandle;
}

// The registry lives as long as the program: what is still registered at exit is stopped and freed.
void SoundInstanceRegistryExit() { SoundRegistryClear(SoundInstanceRegistryGet()); }
TARN_GUEST_FUNCTION(SoundInstanceRegistryExit);

// Resets the registry without freeing what it lists, so it has to run before the first entry is
// made.
void SoundInstanceRegistryStaticInit() {
  *g_sound_instance_registry = SoundInstanceRegistry{};
  orvix::console::GuestAtexit(TARN_GUEST_ADDRESS(SoundInstanceRegistryExit));
}
TARN_GUEST_FUNCTION(SoundInstanceRegistryStaticInit);

}  // namespace tarn::sound
