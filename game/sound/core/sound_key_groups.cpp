/*
 * Builds, replaces and tears down groups of keyed members held in heap-allocated tree maps, and
 * merges maps of record arrays. A group reaches its members through two trees: the address set is
 * used to free them, while the key index only points at them. Replacement assembles a complete new
 * group before it touches the old one, so a failed allocation leaves the map as it was. The kind
 * passed down the destroy path decides how the third container is released. A tree's header
 * doubles as its end marker, so a search that returns the header found nothing.
 */
#include "game/sound/core/sound_key_groups.h"

#include "game/core/guest_ref.h"
#include "game/sound/core/sound_tree_map.h"
#include "game/sound/manager/sound_array_ops.h"
#include "orvix/console/memory_routines.h"
#include "orvix/log.h"

namespace tarn::sound {

bridge::PlacedGuestGlobal<be<uint32_t>> g_sound_key_groups_owning{"sound.key_groups_owning"};
bridge::PlacedGuestGlobal<be<uint32_t>> g_sound_key_groups_plain{"sound.key_groups_plain"};
bridge::PlacedGuestGlobal<be<uint32_t>> g_sound_key_member_class{"sound.key_member_class"};

namespace {

using core::GuestRef;

constexpr uint32_t kHeaderOffset = offsetof(SoundMapObject, header);
constexpr uint32_t kRecordBytes = 8;

enum class Kind { kOwning, kPlain };

uint32_t Members(uint32_t group) { return group + uint32_t(offsetof(SoundKeyGroup, members)) + kHeaderOffset; }
uint32_t MemberIndex(uint32_t group) {
  return group + uint32_t(offsetof(SoundKeyGroup, member_index)) + kHeaderOffset;
}
uint32_t Third(uint32_t group) {
  return group + uint32_t(offsetof(SoundKeyGroup, third) + offsetof(SoundArrayObject, array));
}
uint32_t TreeClass() { return g_sound_container_classes.address() + uint32_t(offsetof(SoundContainerClasses, tree)); }
uint32_t ArrayClass() {
  return g_sound_container_classes.address() + uint32_t(offsetof(SoundContainerClasses, array_holder));
}
be<uint32_t>& ValueOf(uint32_t node) { return GuestRef<SoundWordPair>(node + kSoundTreeElementOffset).value; }

// Frees the nodes but not what their values point to, so values must be released first. The header
// is left as a valid empty tree, and a second call on it finds nothing to free; the destroy paths
// rely on that.
void FreeNodes(uint32_t header) {
  SoundTreeFreeAll(header, GuestRef<SoundTreeHeader>(header).root);
  SoundTreeHeaderInit(header);
}

uint32_t NewGroup() {
  const uint32_t group = SoundHeapAlloc(sizeof(SoundKeyGroup));
  if (group == 0) return 0;
  SoundKeyGroup& g = GuestRef<SoundKeyGroup>(group);
  g.members.class_table = TreeClass();
  SoundTreeHeaderInit(Members(group));
  g.member_index.class_table = TreeClass();
  SoundTreeHeaderInit(MemberIndex(group));
  g.third = SoundArrayObject{ArrayClass(), SoundDynArray{0, 0, 0}};
  return group;
}

// Members go first, while the set still lists them. The containers then go in reverse order of
// declaration, each taking the base class word before its storage is released. The group record
// itself stays allocated.
void Destroy(uint32_t group, Kind kind) {
  SoundKeyGroupEmpty(group);
  GuestRef<SoundKeyGroup>(group).third.class_table = g_sound_base_data_class.address();
  if (kind == Kind::kOwning) {
    SoundPtrArrayClear(Third(group));
  } else {
    SoundArrayRelease(Third(group));
  }
  GuestRef<SoundKeyGroup>(group).member_index.class_table = g_sound_base_data_class.address();
  FreeNodes(MemberIndex(group));
  GuestRef<SoundKeyGroup>(group).members.class_table = g_sound_base_data_class.address();
  FreeNodes(Members(group));
}

void DestroyAndFree(uint32_t group, Kind kind) {
  Destroy(group, kind);
  SoundHeapFree(group);
}

bool Replace(uint32_t map, uint32_t key_address, uint32_t member_key, Kind kind) {
  const uint32_t key = GuestRef<be<uint32_t>>(key_address);
  const uint32_t node = SoundTreeFindKeyed(kSoundIntPtrMap, map, key);
  // Member key 0 means no group: the entry is removed whole, and a key that was not there still
  // counts as success.
  if (member_key == 0) {
    if (node != map) {
      if (ValueOf(node) != 0) DestroyAndFree(ValueOf(node), kind);
      SoundTreeEraseNode(map, node);
    }
    return true;
  }
  // The new group is made whole before the old one goes.
  const uint32_t fresh = NewGroup();
  if (fresh == 0 || !SoundKeyGroupAddMember(fresh, member_key)) {
    if (fresh != 0) DestroyAndFree(fresh, kind);
    ORVIX_LOG_ERROR(orvix::log::core(), "sound key groups: no room for key {}'s group; it keeps its old one",
                    int32_t(key));
    return false;
  }
  // A key already present keeps its node and only the value changes, so nothing can fail once the
  // old group is gone.
  if (node != map) {
    if (ValueOf(node) != 0) DestroyAndFree(ValueOf(node), kind);
    ValueOf(node) = fresh;
    return true;
  }
  // A new key needs a node. If none can be had, the fresh group is still unattached and has to be
  // destroyed here.
  const uint32_t pair = SoundTreeElementAt(kSoundIntPtrMap, map, key);
  if (pair == 0) {
    DestroyAndFree(fresh, kind);
    return false;
  }
  GuestRef<SoundWordPair>(pair).value = fresh;
  return true;
}

void MapDestroy(uint32_t map_object, Kind kind) {
  const uint32_t header = map_object + kHeaderOffset;
  // Groups are destroyed while their nodes stay linked, because the step to the next node reads
  // the current one; the nodes go together afterwards.
  for (uint32_t node = GuestRef<SoundTreeHeader>(header).leftmost; node != header; node = SoundTreeNext(node)) {
    if (node == 0) {
      SoundAssertFailed236("sound key groups: a null node in the group map");
      break;
    }
    if (ValueOf(node) != 0) DestroyAndFree(ValueOf(node), kind);
  }
  FreeNodes(header);
  GuestRef<SoundMapObject>(map_object).class_table = g_sound_base_data_class.address();
  FreeNodes(header);
}

}  // namespace

uint32_t SoundKeyGroupMapOwningGet() {
  if (*g_sound_key_groups_owning == 0) {
    // A failed allocation stores 0 again, so the next call retries.
    const uint32_t map = SoundHeapAlloc(sizeof(SoundMapObject));
    if (map != 0) {
      GuestRef<SoundMapObject>(map).class_table = TreeClass();
      SoundTreeHeaderInit(map + kHeaderOffset);
    }
    *g_sound_key_groups_owning = map;
  }
  return *g_sound_key_groups_owning;
}

// A duplicate key succeeds without allocating. Otherwise the member is entered in the index and
// then in the set, and each failure undoes the steps before it.
bool SoundKeyGroupAddMember(uint32_t group, uint32_t member_key) {
  if (SoundTreeFindKeyed(kSoundWordMap, MemberIndex(group), member_key) != MemberIndex(group)) return true;
  const uint32_t member = SoundHeapAlloc(sizeof(SoundKeyMember));
  if (member == 0) return false;
  GuestRef<SoundKeyMember>(member) = SoundKeyMember{g_sound_key_member_class.address(), member_key};
  const uint32_t pair = SoundTreeElementAt(kSoundWordMap, MemberIndex(group), member_key);
  if (pair == 0) {
    SoundHeapFree(member);
    return false;
  }
  GuestRef<SoundWordPair>(pair).value = member;
  if (SoundTreeElementAt(kSoundWordSet, Members(group), member) == 0) {
    // pair is the element's address, so the offset is taken off to get its node. The index entry
    // goes before the member is freed, or it would keep a dangling address.
    SoundTreeEraseNode(MemberIndex(group), pair - kSoundTreeElementOffset);
    SoundHeapFree(member);
    return false;
  }
  return true;
}

bool SoundKeyGroupReplace(uint32_t map, uint32_t key_address, uint32_t member_key) {
  return Replace(map, key_address, member_key, Kind::kOwning);
}

bool SoundKeyGroupReplacePlain(uint32_t map, uint32_t key_address, uint32_t member_key) {
  return Replace(map, key_address, member_key, Kind::kPlain);
}

void SoundKeyGroupEmpty(uint32_t group) {
  const uint32_t members = Members(group);
  for (uint32_t node = GuestRef<SoundTreeHeader>(members).leftmost; node != members; node = SoundTreeNext(node)) {
    if (node == 0) break;
    // The set's keys are the member addresses. The index values name the same blocks, so its nodes
    // are dropped below without freeing members again.
    SoundHeapFree(SoundTreeNodeKey(kSoundWordSet, node));
  }
  FreeNodes(members);
  FreeNodes(MemberIndex(group));
}

void SoundKeyGroupDestroyOwning(uint32_t group) { Destroy(group, Kind::kOwning); }
void SoundKeyGroupDestroyPlain(uint32_t group) { Destroy(group, Kind::kPlain); }
void SoundKeyGroupMapDestroy(uint32_t map_object) { MapDestroy(map_object, Kind::kPlain); }
void SoundKeyGroupMapDestroyOwning(uint32_t map_object) { MapDestroy(map_object, Kind::kOwning); }

// With 3 records in the destination and 2 in the source, 16 bytes are copied to offset 24 and the
// counts become 5 and 0. The data address is read after the gap is made, so storage that moved is
// picked up.
bool SoundKeyGroupValueMerge(uint32_t destination, uint32_t source) {
  const uint32_t to = destination + uint32_t(offsetof(SoundArrayObject, array));
  const uint32_t from = source + uint32_t(offsetof(SoundArrayObject, array));
  SoundDynArray& d = GuestRef<SoundDynArray>(to);
  SoundDynArray& s = GuestRef<SoundDynArray>(from);
  const uint32_t count = d.count;
  const uint32_t n = s.count;
  if (n == 0) return true;
  if (!SoundArrayMakeGapSized(to, count + n, count, 0, kRecordBytes)) return false;
  orvix::console::GuestMemmove(d.data + count * kRecordBytes, s.data, n * kRecordBytes);
  d.count = count + n;
  s.count = 0;  // the blocks belong to the destination now
  return true;
}

void SoundOwnedArrayObjectDelete(uint32_t object) {
  SoundPtrArrayClear(object + uint32_t(offsetof(SoundArrayObject, array)));
  SoundHeapFree(object);
}

// Values of 0 are skipped; a merge leaves them where it has already deleted the object.
void SoundOwnedObjectMapDelete(uint32_t map_object) {
  const uint32_t header = map_object + kHeaderOffset;
  for (uint32_t node = GuestRef<SoundTreeHeader>(header).leftmost; node != header; node = SoundTreeNext(node)) {
    if (node == 0) break;
    if (ValueOf(node) != 0) SoundOwnedArrayObjectDelete(ValueOf(node));
  }
  FreeNodes(header);
  SoundHeapFree(map_object);
}

// With source keys 1 and 2 and destination key 2, the records of key 2 move across and key 1 is
// deleted with the source, since keys the destination lacks are not added. The source object is
// gone on return in every case.
void SoundTreeMergeInto(uint32_t destination_object, uint32_t source_object) {
  const uint32_t to = destination_object + kHeaderOffset;
  const uint32_t from = source_object + kHeaderOffset;
  for (uint32_t node = GuestRef<SoundTreeHeader>(from).leftmost; node != from; node = SoundTreeNext(node)) {
    if (node == 0) {
      SoundAssertFailed236("sound merge: a null node in the source");
      break;
    }
    const uint32_t value = ValueOf(node);
    const uint32_t found = SoundTreeFindKeyed(kSoundIntPtrMap, to, SoundTreeNodeKey(kSoundIntPtrMap, node));
    if (value == 0 || found == to) continue;
    if (ValueOf(found) == 0) {
      SoundAssertFailed236("sound merge: a destination key without a value");
      continue;
    }
    // Without room the value stays in the source and goes with it.
    if (!SoundKeyGroupValueMerge(ValueOf(found), value)) {
      ORVIX_LOG_ERROR(orvix::log::core(), "sound merge: no room to merge key {}'s records",
                      int32_t(SoundTreeNodeKey(kSoundIntPtrMap, node)));
      continue;
    }
    SoundOwnedArrayObjectDelete(value);
    // Clearing the value stops the final map delete from freeing the object twice.
    ValueOf(node) = 0;
  }
  SoundOwnedObjectMapDelete(source_object);
}

}  // namespace tarn::sound
