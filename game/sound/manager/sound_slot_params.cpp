/*
 * Builds the parameters of one playback slot, gives back a voice part's route handles and stores
 * words in the lists that hang off the object list. The parameter fill starts from a full copy of
 * the request and departs from it only for type 6 nodes with a marked slot. For the word lists,
 * SoundObjectListFind turns a key into a list address and SoundKeyWordListStore does all the
 * growing.
 */
#include "game/sound/manager/sound_slot_params.h"

#include <algorithm>

#include "game/core/guest_ref.h"
#include "game/sound/core/sound_locks.h"
#include "game/sound/core/sound_param_routines.h"
#include "game/sound/core/sound_play_params.h"
#include "game/sound/manager/sound_node_copies.h"
#include "game/sound/manager/sound_playback.h"
#include "game/sound/manager/sound_settings_block.h"
#include "game/sound/output/sound_output_device.h"
#include "game/sound/output/sound_segment_records.h"
#include "game/sound/sound_engine_globals.h"
#include "orvix/log.h"

namespace tarn::sound {

namespace {

using core::GuestRecordOrNull;
using core::GuestRef;

// In a slot's own model, -1 leaves the word to the override or the request, while -2 asks for the
// engine's default word.
constexpr int32_t kModelUnset = -1;
constexpr int32_t kModelDefault = -2;

// The count comes from the record but the table has a fixed size, so holding it here keeps the
// scan inside the table.
uint32_t Bounded(uint32_t count, const char* what) {
  if (count <= kSoundSlotOverrideEntries) return count;
  ORVIX_LOG_ERROR(orvix::log::core(), "sound parameters: {} {} overrides held to {}", count, what,
                  kSoundSlotOverrideEntries);
  return kSoundSlotOverrideEntries;
}

// The first entry of table (count entries held to the table) for slot, or nullptr.
template <typename Entry>
const Entry* FindOverride(const Entry* table, uint32_t count, uint32_t slot, const char* what) {
  const uint32_t n = Bounded(count, what);
  for (uint32_t i = 0; i < n; ++i) {
    if (table[i].slot == slot) return &table[i];
  }
  return nullptr;
}

// The node's slot record, or nullptr for a slot past its table (logged).
const SoundNodeSlot* NodeSlot(const SoundMgrNodeType6& n, uint32_t slot) {
  if (slot >= n.entry_count) {
    ORVIX_LOG_ERROR(orvix::log::core(), "sound node {:08X}: slot {} of {}", uint32_t(n.h.id), slot,
                    uint32_t(n.entry_count));
    return nullptr;
  }
  return GuestRecordOrNull<SoundNodeSlot>(n.entries + slot * uint32_t(sizeof(SoundNodeSlot)));
}

// Each word is settled in order: request, override, slot, then defaults. If the override gives 7
// and the slot has -1, 7 stays; if the slot has -2, that replaces the 7 and the last loop puts in
// the default.
void DistanceApply(const SoundPlayParams& src, const SoundNodeSlot& s, uint32_t slot, SoundPlayParams& dst) {
  int32_t own[4] = {kModelUnset, kModelUnset, kModelUnset, kModelUnset};
  if (s.model_flag != 0) {
    for (uint32_t k = 0; k < 4; ++k) own[k] = int32_t(uint32_t(s.distance_model[k]));
  }
  if (const SoundDistanceOverride* o =
          FindOverride(src.distance_overrides, src.distance_override_count, slot, "distance")) {
    dst.distance = o->model;
  }
  // The slot's own model wins over the override, word by word.
  for (uint32_t k = 0; k < 4; ++k) {
    if (own[k] != kModelUnset) dst.distance.words[k] = own[k];
  }
  SoundParamRecord defaults{};
  SoundCopyDefaultQuad(&defaults);
  // Runs last so that a -2 is replaced whether it came from the request, the override or the slot.
  for (uint32_t k = 0; k < 4; ++k) {
    if (dst.distance.words[k] == kModelDefault) dst.distance.words[k] = defaults.words[k];
  }
}

}  // namespace

void SoundParamBlockFill(uint32_t, uint32_t src_address, uint32_t node, uint32_t slot, uint32_t dst_address) {
  const SoundPlayParams& src = GuestRef<SoundPlayParams>(src_address);
  SoundPlayParams& dst = GuestRef<SoundPlayParams>(dst_address);
  dst = src;
  const SoundMgrNodeType6& n = GuestRef<SoundMgrNodeType6>(node);
  // Any other node gets the plain copy, with no override looked at.
  if (n.h.type != 6 || SoundNodeAnySlotMarked(node) == 0) return;
  dst.flags = dst.flags | kSoundParamsMarkedSlots;
  const SoundNodeSlot* s = NodeSlot(n, slot);
  // A slot past the node's table counts as unmarked, so it takes the direct path below.
  const bool marked = s != nullptr && s->marked != 0;
  if ((src.flags & kSoundPlayDirect) == 0) {
    if (marked) {
      if (const SoundWordOverride* o = FindOverride(src.word_overrides, src.word_override_count, slot, "word")) {
        SoundPlayParamsSlotWords(dst) = o->words;
      }
      if (const SoundMixOverride* o = FindOverride(src.mix_overrides, src.mix_override_count, slot, "mix")) {
        dst.mix = o->mix;
      }
    } else {
      dst.flags = dst.flags | kSoundPlayDirect;
    }
  }
  // marked implies that s is not null, which makes the dereference valid. The test reads the
  // request's flags and also applies to requests that are already direct.
  if ((src.flags & kSoundPlayOwnModel) != 0 && marked) DistanceApply(src, *s, slot, dst);
}

uint32_t SoundPlaybackRoutesRelease(uint32_t manager, uint32_t voice_part) {
  const SoundPlaybackVoice& v = GuestRef<SoundPlaybackVoice>(voice_part);
  const uint32_t device = GuestRef<be<uint32_t>>(SoundOutputDeviceSlotAddress());
  const uint32_t object_a = GuestRef<SoundEngineManager>(manager).mixer;
  uint32_t ok = 1;
  for (uint32_t i = 0; i < v.slot_count; ++i) {
    SoundSlotRoute& r = GuestRef<SoundSlotRoute>(v.routes + i * uint32_t(sizeof(SoundSlotRoute)));
    const bool through_voice = r.through_voice != 0;
    if (ok != 0) {
      // A send route needs the output device, so a device of 0 counts as a failed release; a route
      // through the voice goes to the mixer and does not depend on it.
      const uint32_t released = through_voice ? SoundOutputObjectReleaseHandle(object_a, r.handle)
                                : device != 0  ? SoundOutputDeviceReleaseSend(device, r.handle)
                                               : 0;
      ok = released != 0 ? 1 : 0;
    }
    // Runs even after a failure, so no handle is left to be released a second time. The two kinds
    // of route have different empty values.
    r.handle = through_voice ? kSoundRouteNoHandle : kSoundRouteNoSend;
  }
  return ok;
}

void SoundEngineManagerKeyWordsInit(uint32_t manager, uint32_t list) {
  const SoundLockBScope lock;
  if (!lock || GuestRef<SoundEngineManager>(manager).started == 0 || list == 0) return;
  SoundKeyWordList& l = GuestRef<SoundKeyWordList>(list);
  l.data = 0;
  l.count = 0;
}

void SoundKeyWordsAdd(uint32_t, uint32_t value, int32_t index, uint32_t key) {
  // The address found is that of the entry's words and word_count fields, which must keep the same
  // layout as SoundKeyWordList.
  const uint32_t list = SoundObjectListFind(key);
  if (list == 0 || index < 0) return;
  SoundKeyWordListStore(list, value, index);
}

void SoundKeyWordListStore(uint32_t list, uint32_t value, int32_t index) {
  if (index < 0) return;
  SoundKeyWordList& l = GuestRef<SoundKeyWordList>(list);
  // The limit also bounds the size computed below: at most 65536 words, or 262144 bytes, so it
  // cannot overflow.
  if (index >= kSoundKeyWordsLimit) {
    ORVIX_LOG_ERROR(orvix::log::core(), "sound key words: position {} is past {}", index, kSoundKeyWordsLimit);
    return;
  }
  // Growth is exact. Storing at index 4 of a 2-word list allocates 20 bytes, copies words 0 and 1,
  // zeroes 2 and 3, sets the count to 5 and leaves word 4 to the final store.
  if (index >= l.count) {
    // Without data, or with a negative count, nothing is copied, so the loop does not read through
    // a null address.
    const int32_t old = l.data != 0 ? std::max<int32_t>(l.count, 0) : 0;
    const uint32_t bytes = 4 * uint32_t(index + 1);
    // The new words are had before anything changes, so a failed growth keeps the old list whole.
    const uint32_t data = SoundHeapAlloc(bytes);
    if (data == 0) {
      ORVIX_LOG_ERROR(orvix::log::core(), "sound key words: no room for {} words; the list keeps {}", index + 1, old);
      return;
    }
    for (int32_t i = 0; i < old; ++i) {
      GuestRef<be<uint32_t>>(data + 4 * uint32_t(i)) = uint32_t(GuestRef<be<uint32_t>>(l.data + 4 * uint32_t(i)));
    }
    for (int32_t i = old; i < index; ++i) GuestRef<be<uint32_t>>(data + 4 * uint32_t(i)) = 0;
    SoundHeapFree(l.data);
    // The words have moved, so a data address read before the call is no longer valid.
    l.data = data;
    l.count = index + 1;
  }
  GuestRef<be<uint32_t>>(l.data + 4 * uint32_t(index)) = value;
}

}  // namespace tarn::sound
