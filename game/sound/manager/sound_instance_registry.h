// The keyed instance registry: per started sound its key, start kind and the manager playback
// that plays it, with the entries of one key in a group so that the group's last member stops the
// shared playback. Entry pointers come from the API and are looked up on the registry's list
// before use; a stale one does nothing and answers the ended result. Callers hold the engine lock.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bridge/guest_global.h"
#include "game/sound/sound_engine_globals.h"
#include "orvix/memory/byte_order.h"

namespace tarn::sound {

using orvix::be;

inline constexpr uint32_t kSoundNoHandle = 0xFFFFFFFF;

struct SoundInstanceRegistry {
  SoundList entries;  // payloads: SoundRegEntry, in creation order
  SoundList groups;   // payloads: SoundRegGroup
};
static_assert(sizeof(SoundInstanceRegistry) == 24);

struct SoundRegEntry {
  be<uint32_t> controlled;
  be<uint32_t> state;  // 0 active, 1 ended
  be<uint32_t> kind;
  be<uint32_t> key;
  be<uint32_t> handle;  // the playback, or kSoundNoHandle once ended
  be<uint32_t> group;
  be<uint32_t> tag;
};
static_assert(sizeof(SoundRegEntry) == 28);

struct SoundRegGroup {
  SoundList members;  // payloads: SoundRegEntry, no duplicates
  be<uint32_t> key;
};
static_assert(sizeof(SoundRegGroup) == 16);

extern bridge::PlacedGuestGlobal<SoundInstanceRegistry> g_sound_instance_registry;

uint32_t SoundInstanceRegistryGet();
void SoundRegMarkKeyEnded(uint32_t reg, uint32_t key);
void SoundRegMarkKeyKindEnded(uint32_t reg, uint32_t key, uint32_t kind);
uint32_t SoundRegFindActiveHandle(uint32_t reg, uint32_t key, uint32_t kind);
// 1 when an entry of the member list has a non-zero kind.
uint32_t SoundRegAnyKind(uint32_t reg, uint32_t members);
// True when entry is one of the registry's entries; a stale or foreign pointer is logged.
bool SoundRegEntryIsListed(uint32_t reg, uint32_t entry);
// True when group is one of the registry's groups (a playback keeps its group past the group's end).
bool SoundRegGroupIsListed(uint32_t reg, uint32_t group);

uint32_t SoundRegEntryCreate(uint32_t reg, uint32_t handle, uint32_t key, uint32_t kind, uint32_t tag);
void SoundRegGroupAdd(uint32_t group, uint32_t entry);
uint32_t SoundRegGroupJoin(uint32_t reg, uint32_t entry);
// 1 while the group still has members after the entry left its list.
uint32_t SoundRegGroupRemove(uint32_t group, uint32_t entry);
void SoundRegGroupLeave(uint32_t reg, uint32_t entry);
void SoundRegEntryRemove(uint32_t reg, uint32_t entry);
// 1 when the entry is null or was removed (ended, or its playback is gone), 0 while it plays.
uint32_t SoundRegEntryPrune(uint32_t reg, uint32_t entry);

void SoundRegEntryPause(uint32_t reg, uint32_t entry);
void SoundRegEntryResume(uint32_t reg, uint32_t entry);
float SoundRegEntryParam0(uint32_t reg, uint32_t entry);
float SoundRegEntryParam2(uint32_t reg, uint32_t entry);
// 1 to keep the entry, 0 when it was retired.
uint32_t SoundRegEntryCheck(uint32_t reg, uint32_t entry);
uint32_t SoundRegEntrySetParams(uint32_t reg, uint32_t entry, uint32_t params, uint32_t arg);
// The keep-or-retire decision of the check with the manager's status check B or C: 1 to keep.
uint32_t SoundRegEntryCheckB(uint32_t reg, uint32_t entry, float value);
uint32_t SoundRegEntryCheckC(uint32_t reg, uint32_t entry, float value);
// After the check, the update that hands value to the playback's voice object: 1, or 0 retired.
uint32_t SoundRegEntryApplyA(uint32_t reg, uint32_t entry, uint32_t value, float f);
uint32_t SoundRegEntryApplyB(uint32_t reg, uint32_t entry, uint32_t value, float f);
void SoundRegEntryStop(uint32_t reg, uint32_t entry);
// Applies the entry's kind as a voice control; 0 when the entry ended, was retired or its
// playback stopped.
int32_t SoundRegEntryControl(uint32_t reg, uint32_t entry);
int32_t SoundRegEntryControlThunk(uint32_t reg, uint32_t entry);
void SoundRegStopByTag(uint32_t reg, uint32_t tag);
// Deletes every entry of the key, whatever its state, and the groups that empties; their
// playbacks are not asked. The stop of a node's slots lets go of the node's entries this way.
void SoundTrackReleaseOwner(uint32_t reg, uint32_t key);
void SoundRegistryClear(uint32_t reg);
// Its exit routine (SoundInstanceRegistryStaticInit registers it): clears the registry.
void SoundInstanceRegistryExit();

// Starts node_ref with request under key, the start descriptor (kind first) as the playback's
// start record: the entry, or kSoundNoHandle. A previous active entry of the key and kind is ended
// and its playback restarted.
uint32_t SoundRegStart(uint32_t reg, uint32_t key, uint32_t arg, uint32_t tag_ref, uint32_t descriptor,
                       uint32_t node_ref, uint32_t request);

}  // namespace tarn::sound
