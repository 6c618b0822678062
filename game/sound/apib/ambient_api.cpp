/*
 * Hands the engine core two tables of callback addresses and translates between its voice blocks
 * and the game's areas and owner words. AmbientApiInit builds the tables in a guest stack frame,
 * creates the client and the object from them and keeps their handles in g_ambient_layer. Report
 * registration and shutdown go by these handles, and the item calls use the object's;
 * kAmbientEntryFailed marks one that cannot be used. For reports the engine core gets a
 * trampoline, while the game's own callback stays in the layer and is called after the
 * translation.
 */
#include "game/sound/apib/ambient_api.h"

#include "bridge/guest_function.h"
#include "bridge/guest_invoke.h"
#include "bridge/guest_stack_frame.h"
#include "game/core/guest_ref.h"
#include "game/sound/ambient/ambient_accessors.h"
#include "game/sound/ambient/ambient_area.h"
#include "game/sound/ambient/ambient_host.h"
#include "game/sound/api_a/sound_core_lists.h"
#include "game/sound/api_a/sound_heap.h"
#include "game/sound/apib/ambient_area_entries.h"
#include "game/sound/apib/sound_client_entries.h"
#include "game/sound/core/sound_listeners.h"
#include "game/sound/core/sound_locks.h"
#include "game/sound/core/sound_objects.h"
#include "game/sound/core/sound_shutdown.h"
#include "game/sound/manager/sound_callback_registry.h"
#include "orvix/log.h"

namespace tarn::sound {

namespace {

using core::GuestRef;

// Eleven words: the nine callback slots take bytes 0 to 35, and the last eight bytes stay zero
// from the fill.
inline constexpr uint32_t kAmbientClientDescBytes = 44;

// Valid only for a block embedded in a record that keeps the area's address directly behind it; a
// bare AmbientVoiceBlock would yield whatever follows it in memory.
uint32_t AreaOf(uint32_t block) { return GuestRef<be<uint32_t>>(block + sizeof(AmbientVoiceBlock)); }

void CopyVec3(uint32_t out, const math::Vec3& v) { GuestRef<math::Vec3>(out) = v; }

void ClientDescription(uint32_t d) {
  SoundMemFill(d, 0, kAmbientClientDescBytes);
  // The position in this array is the slot number. The order differs from the object's table,
  // which has an element routine in slot 1 and so has AmbientObjectVector in slot 2 instead of 1.
  const uint32_t slots[9] = {TARN_GUEST_ADDRESS(AmbientClientPosition),   TARN_GUEST_ADDRESS(AmbientObjectVector),
                             TARN_GUEST_ADDRESS(AmbientObjectOwnerValues), TARN_GUEST_ADDRESS(AmbientObjectOwnerSlot4),
                             TARN_GUEST_ADDRESS(AmbientObjectOwnerSlot5),  TARN_GUEST_ADDRESS(AmbientObjectOwnerFlag),
                             0,
                             TARN_GUEST_ADDRESS(AmbientClientPointQuery),
                             0};
  for (uint32_t i = 0; i < 9; ++i) GuestRef<be<uint32_t>>(d + 4 * i) = slots[i];
}

void ObjectDescription(uint32_t d) {
  // The fill also supplies the empty slots: word 7 is not written below, and word 6 stays 0 when
  // the host has no matching entry.
  SoundMemFill(d, 0, sizeof(SoundObjectDescription));
  auto& words = GuestRef<SoundObjectDescription>(d).callbacks;
  words[0] = TARN_GUEST_ADDRESS(AmbientObjectPosition);
  words[1] = TARN_GUEST_ADDRESS(AmbientObjectElementPositions);
  words[2] = TARN_GUEST_ADDRESS(AmbientObjectVector);
  words[3] = TARN_GUEST_ADDRESS(AmbientObjectOwnerValues);
  words[4] = TARN_GUEST_ADDRESS(AmbientObjectOwnerSlot4);
  words[5] = TARN_GUEST_ADDRESS(AmbientObjectOwnerSlot5);
  // The engine core may call slot 6 whenever it is set: only for a game that supplies slot 7.
  if (g_ambient_host_callbacks->entries[kAmbientHostCall28] != 0) words[6] = TARN_GUEST_ADDRESS(AmbientObjectOwnerSlot7);
  words[8] = TARN_GUEST_ADDRESS(AmbientObjectOwnerFlag);
}

// Indexed by which, 0 for A and 1 for B. In both layouts the voice block is the word at byte 4 of
// an entry.
constexpr uint32_t kReportStride[2] = {8, 20};

void Report(uint32_t which, uint32_t count, uint32_t array) {
  const uint32_t callback = g_ambient_layer->report_callbacks[which];
  if (callback == 0) return;
  // A count of 0 skips the array entirely but still reaches the game's callback; the trampolines
  // filter that case out before they get here.
  if (count != 0) {
    // The size is computed in 64 bits because a large count would wrap: 214748365 entries of 20
    // bytes are 4294967300 bytes, which 32 bits would turn into 4, and the check would then cover
    // almost nothing.
    if (!AmbientGuestReadable(array, uint64_t(count) * kReportStride[which])) {
      ORVIX_LOG_WARN(orvix::log::core(), "ambient report of {} entries at {:08X} is not readable", count, array);
      return;
    }
    for (uint32_t i = 0; i < count; ++i) {
      // The translation happens in place, so an array can go through here only once: a second pass
      // would take an owner word for a voice block. For B, entry 2 has its word at byte 20 * 2 + 4
      // = 44.
      auto& word = GuestRef<be<uint32_t>>(array + kReportStride[which] * i + 4);
      word = uint32_t(GuestRef<AmbientArea>(AreaOf(word)).owner);
    }
  }
  bridge::GuestInvoke<void>(callback, count, array);
}

void ReportSet(uint32_t which, uint32_t callback, uint32_t trampoline) {
  SoundLockAScope lock;
  if (!lock) return;
  g_ambient_layer->report_callbacks[which] = callback;
  if (g_ambient_layer->initialised == 0) return;
  // The engine core never sees the game's callback, since its entries still hold voice blocks;
  // clearing the callback also clears the registration.
  const uint32_t value = callback != 0 ? trampoline : 0;
  const uint32_t client = g_ambient_layer->contexts[kAmbientClientPositioned];
  // There is no client when positioning is disabled or its creation failed. The object is tested
  // separately and still gets its registration.
  if (client != kAmbientEntryFailed) {
    if (which == 0) {
      SoundClientReportASet(client, value);
    } else {
      SoundClientReportBSet(client, value);
    }
  }
  const uint32_t object = g_ambient_layer->contexts[kAmbientObjectPlain];
  if (object != kAmbientEntryFailed) {
    if (which == 0) {
      SoundListenerSetA(object, value);
    } else {
      SoundListenerSetB(object, value);
    }
  }
}

}  // namespace

void AmbientReportA(uint32_t, uint32_t count, uint32_t array) { Report(0, count, array); }
void AmbientReportB(uint32_t, uint32_t count, uint32_t array) { Report(1, count, array); }

void AmbientReportATrampoline(uint32_t count, uint32_t array) {
  if (count != 0) AmbientReportA(0, count, array);
}
void AmbientReportBTrampoline(uint32_t count, uint32_t array) {
  if (count != 0) AmbientReportB(0, count, array);
}
TARN_GUEST_FUNCTION(AmbientReportATrampoline);
TARN_GUEST_FUNCTION(AmbientReportBTrampoline);

void AmbientApiReportASet(uint32_t callback) { ReportSet(0, callback, TARN_GUEST_ADDRESS(AmbientReportATrampoline)); }
void AmbientApiReportBSet(uint32_t callback) { ReportSet(1, callback, TARN_GUEST_ADDRESS(AmbientReportBTrampoline)); }

uint32_t AmbientApiInit(uint32_t config) {
  SoundLockAScope lock;
  if (!lock || g_ambient_layer->initialised != 0) return 1;
  if (!AmbientGuestReadable(config, sizeof(AmbientApiConfig))) {
    ORVIX_LOG_WARN(orvix::log::core(), "ambient configuration {:08X} is not readable", config);
    return 1;
  }
  const AmbientApiConfig& c = GuestRef<AmbientApiConfig>(config);
  // Has to precede the rest: ObjectDescription looks at a host entry to decide on word 6, and the
  // point callback is taken from the same table.
  AmbientHostCallbacksSet(core::GuestFieldAddress<AmbientApiConfig>(config, c.host_callbacks));
  g_ambient_layer->listener_callbacks[0] = uint32_t(c.listener_callbacks[0]);
  g_ambient_layer->listener_callbacks[1] = uint32_t(c.listener_callbacks[1]);
  g_ambient_layer->positioning = uint32_t(c.enable);
  bridge::GuestStackFrame frame;
  // Set before the test of enable, so a configuration without positioning leaves a handle that
  // ReportSet and AmbientApiShutdown skip.
  g_ambient_layer->contexts[kAmbientClientPositioned] = kAmbientEntryFailed;
  if (c.enable != 0) {
    const uint32_t d = frame.Allocate(kAmbientClientDescBytes);
    ClientDescription(d);
    const uint32_t client = SoundClientCreate(d, c.owner);
    // A failed create must not leave record 0 for the areas to attach to and shutdown to delete.
    g_ambient_layer->contexts[kAmbientClientPositioned] = client == 0 ? kAmbientEntryFailed : client;
    g_ambient_layer->point_callback = g_ambient_host_callbacks->entries[kAmbientHostPoint];
  }
  const uint32_t d = frame.Allocate(sizeof(SoundObjectDescription));
  ObjectDescription(d);
  // Stored as returned. Unlike the client's handle, 0 is kept here as a usable one, and later
  // calls compare only with kAmbientEntryFailed.
  g_ambient_layer->contexts[kAmbientObjectPlain] = uint32_t(SoundObjectCreate(d, c.owner));
  // Set even if a create above failed, so a further call does not try again until
  // AmbientApiShutdown has cleared the word.
  g_ambient_layer->initialised = 1;
  return 1;
}

void AmbientApiShutdown() {
  SoundLockAScope lock;
  if (!lock || g_ambient_layer->initialised == 0) return;
  // A reference into guest memory, not a copy: the loop relies on head and count changing as areas
  // are destroyed.
  const SoundList& list = GuestRef<SoundList>(AmbientAreaList());
  while (list.head != 0) {
    const uint32_t count = list.count;
    // This takes mutex A again while it is already held here, so the lock must admit its own
    // holder. The entry returns without unlinking when AmbientAreaListed refuses the payload, for
    // instance a payload of 0; the count then stays the same.
    AmbientAreaDestroyEntry(GuestRef<SoundListNode>(list.head).payload);
    if (list.count == count) break;  // a node the entries cannot take off would repeat for ever
  }
  const uint32_t client = g_ambient_layer->contexts[kAmbientClientPositioned];
  // Comes after the loop because positioned areas depend on the client until they are released.
  if (client != kAmbientEntryFailed) SoundClientDelete(client);
  g_ambient_layer->contexts[kAmbientClientPositioned] = kAmbientEntryFailed;
  // From here AmbientAreaCreateEntry refuses new areas and AmbientApiInit accepts a configuration
  // again.
  g_ambient_layer->initialised = 0;
}

void AmbientObjectPosition(uint32_t block, uint32_t out) {
  if (out != 0) CopyVec3(out, GuestRef<AmbientVoiceBlock>(block).plain);
}

void AmbientObjectElementPositions(uint32_t block, uint32_t out) {
  // The caller's buffer must hold 4 + 16 * n bytes, as no size is passed. With three bed voices
  // that is 52 bytes; entry 1 starts at byte 20 and has its index at byte 32.
  if (out == 0) return;
  const AmbientArea& a = GuestRef<AmbientArea>(AreaOf(block));
  // A missing voice array counts as empty whatever bed_count says, so out receives a count of 0
  // and nothing is read through a null address.
  const uint32_t n = a.bed_voices == 0 ? 0 : uint32_t(a.bed_count);
  GuestRef<be<uint32_t>>(out) = n;
  for (uint32_t i = 0; i < n; ++i) {
    const AmbientBedVoice& v = GuestRef<AmbientBedVoice>(a.bed_voices + sizeof(AmbientBedVoice) * i);
    const uint32_t entry = out + 4 + 16 * i;
    CopyVec3(entry, v.block.plain);
    GuestRef<be<uint32_t>>(entry + 12) = i;
  }
}

// Serves both tables, as it needs nothing from the block but its area.
void AmbientObjectVector(uint32_t block, uint32_t out) {
  if (out != 0) AmbientAreaHostVector(AreaOf(block), out);
}

void AmbientObjectOwnerValues(uint32_t block, uint32_t, uint32_t out_a, uint32_t out_b, uint32_t out_c) {
  AmbientHostValuesGet(AreaOf(block), out_a, out_b, out_c);
}

uint32_t AmbientObjectOwnerSlot4(uint32_t block, uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t e, uint32_t f) {
  return AmbientHostCallOwnerSlot(kAmbientHostCall16, AreaOf(block), a, b, c, d, e, f);
}

uint32_t AmbientObjectOwnerSlot5(uint32_t block, uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t e, uint32_t f) {
  return AmbientHostCallEntry20(AreaOf(block), a, b, c, d, e, f);
}

// Sits in word 6 of the object's table although it forwards to kAmbientHostCall28.
// ObjectDescription installs it only if the host has that entry when the table is built.
uint32_t AmbientObjectOwnerSlot7(uint32_t block, uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t e, uint32_t f) {
  return AmbientHostCallOwnerSlot(kAmbientHostCall28, AreaOf(block), a, b, c, d, e, f);
}

uint32_t AmbientObjectOwnerFlag(uint32_t block) { return GuestRef<AmbientArea>(AreaOf(block)).host_word68; }

// Needs both outputs: if either is 0, neither is written. It answers with the block's positioned
// vector, whereas AmbientObjectPosition gives the plain one.
void AmbientClientPosition(uint32_t block, uint32_t out, uint32_t out_word) {
  if (out == 0 || out_word == 0) return;
  CopyVec3(out, GuestRef<AmbientVoiceBlock>(block).positioned);
  GuestRef<be<uint32_t>>(out_word) = uint32_t(GuestRef<AmbientArea>(AreaOf(block)).host_word412);
}

uint32_t AmbientClientPointQuery(uint32_t block, uint32_t point, uint32_t arg, uint32_t flag) {
  const uint32_t callback = g_ambient_layer->point_callback;
  if (flag == 0 || callback == 0) return 0;
  // The host gets the address of the positioned vector inside the block, not the block itself, and
  // arg and point change places on the way.
  return bridge::GuestInvoke<uint32_t>(callback, block + uint32_t(offsetof(AmbientVoiceBlock, positioned)), arg, point,
                                       flag);
}

// Reached only through the descriptions.
TARN_GUEST_FUNCTION(AmbientObjectPosition);
TARN_GUEST_FUNCTION(AmbientObjectElementPositions);
TARN_GUEST_FUNCTION(AmbientObjectVector);
TARN_GUEST_FUNCTION(AmbientObjectOwnerValues);
TARN_GUEST_FUNCTION(AmbientObjectOwnerSlot4);
TARN_GUEST_FUNCTION(AmbientObjectOwnerSlot5);
TARN_GUEST_FUNCTION(AmbientObjectOwnerSlot7);
TARN_GUEST_FUNCTION(AmbientObjectOwnerFlag);
TARN_GUEST_FUNCTION(AmbientClientPosition);
TARN_GUEST_FUNCTION(AmbientClientPointQuery);

namespace {

// The object's handle, read under mutex A as AmbientApiInit and AmbientApiShutdown write it.
uint32_t ItemObject() {
  SoundLockAScope lock;
  // The lock covers only this read and is released before the caller uses the handle. Failing to
  // get it looks the same as having no object, so the item calls then return kSoundFail too.
  return lock ? uint32_t(g_ambient_layer->contexts[kAmbientObjectPlain]) : kAmbientEntryFailed;
}

}  // namespace

uint32_t AmbientApiItemsReset(uint32_t description, uint32_t byte) {
  const uint32_t object = ItemObject();
  // Only kAmbientEntryFailed is refused; a handle of 0 is passed on like any other. The two calls
  // below follow the same rule.
  return object == kAmbientEntryFailed ? kSoundFail : SoundObjItemsReset(int32_t(object), description, byte);
}

uint32_t AmbientApiItemSetParams(uint32_t index, uint32_t key, uint32_t flag, uint32_t source) {
  const uint32_t object = ItemObject();
  return object == kAmbientEntryFailed ? kSoundFail : SoundObjItemSetParams(int32_t(object), index, key, flag, source);
}

uint32_t AmbientApiItemSetFlag(uint32_t index_word, uint32_t flag) {
  const uint32_t object = ItemObject();
  return object == kAmbientEntryFailed ? kSoundFail : SoundObjItemSetFlag(int32_t(object), index_word, flag);
}

}  // namespace tarn::sound
