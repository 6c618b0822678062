// Key groups: two engine registries map a signed key to a group of member keys. A group holds its
// members in a set (by address) and an index (by key), and a third container: in the owning kind
// an array of two-word records whose first word is a heap block the array owns, in the plain kind
// an array that owns nothing. Every operation runs under mutex A (the callers take it); an
// operation that cannot get the nodes, members or groups it needs changes nothing.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bridge/guest_global.h"
#include "game/sound/manager/sound_key_index.h"

namespace tarn::sound {

struct SoundKeyGroup {
  SoundMapObject members;       // set of member addresses, unsigned
  SoundMapObject member_index;  // member key -> member, unsigned
  SoundArrayObject third;       // owning or plain, by registry
  be<uint32_t> word64;          // not initialised
};
static_assert(offsetof(SoundKeyGroup, member_index) == 24 && offsetof(SoundKeyGroup, third) == 48);
static_assert(sizeof(SoundKeyGroup) == 68);

struct SoundKeyMember {
  be<uint32_t> class_table;
  be<uint32_t> key;
};
static_assert(sizeof(SoundKeyMember) == 8);

// Each 0 or a SoundMapObject of i32 -> SoundKeyGroup*, made on first use.
extern bridge::PlacedGuestGlobal<be<uint32_t>> g_sound_key_groups_owning;
extern bridge::PlacedGuestGlobal<be<uint32_t>> g_sound_key_groups_plain;
extern bridge::PlacedGuestGlobal<be<uint32_t>> g_sound_key_member_class;

// The owning-kind registry, made on first use; 0 when the heap has no room.
uint32_t SoundKeyGroupMapOwningGet();

// Adds a member of that key unless one is there; false (group unchanged) without room. Both
// registry kinds add members so.
bool SoundKeyGroupAddMember(uint32_t group, uint32_t member_key);
// The key's group becomes one holding only member_key (none for member key 0). False, with the
// old group kept, when the new group cannot be made. map is the registry's header.
bool SoundKeyGroupReplace(uint32_t map, uint32_t key_address, uint32_t member_key);
bool SoundKeyGroupReplacePlain(uint32_t map, uint32_t key_address, uint32_t member_key);
// Removes and frees every member; the third container is left.
void SoundKeyGroupEmpty(uint32_t group);
// A group's contents (not its record).
void SoundKeyGroupDestroyOwning(uint32_t group);
void SoundKeyGroupDestroyPlain(uint32_t group);
// Destroys every group of the registry object (class word and header) and empties it.
void SoundKeyGroupMapDestroy(uint32_t map_object);
void SoundKeyGroupMapDestroyOwning(uint32_t map_object);

// Maps of owned objects {class word, owning array of two-word records} by signed key: values of
// keys that the destination has are merged into it and freed; the source map object is then
// destroyed with the values left in it.
void SoundTreeMergeInto(uint32_t destination_object, uint32_t source_object);
// Moves the source value's records to the end of the destination's; false (both kept) without room.
bool SoundKeyGroupValueMerge(uint32_t destination, uint32_t source);
// Deletes an owned object: its array cleared, then its block.
void SoundOwnedArrayObjectDelete(uint32_t object);
// Deletes a map object of owned objects: every value deleted, the nodes and the object freed.
void SoundOwnedObjectMapDelete(uint32_t map_object);

}  // namespace tarn::sound
