// Texture residency: the streaming policy of the texture slot table. Each frame it promotes
// entries whose data has arrived, evicts what streaming-off left to evict (the bindings draw with
// a reduced substitute meanwhile), moves entries between idle and wanted, and requests one wanted
// entry at a time from the loader. Substitutes retired at promotion wait a few frames in the
// deferred releases before their last reference goes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bridge/guest_global.h"
#include "game/render/texture_slot.h"
#include "orvix/memory/byte_order.h"

namespace tarn::render {

enum TextureSlotListId : uint8_t {
  kSlotListIdle = 0,
  kSlotListWanted = 1,
  kSlotListRequested = 2,
  kSlotListResident = 3,
  kSlotListEvict = 4,
  kSlotListCount = 5,
};

inline constexpr uint32_t kResidencySlotCapacity = 4096;
inline constexpr uint32_t kResidencyDeferredCapacity = 1024;
inline constexpr uint32_t kResidencyEvictionsPerUpdate = 4;
inline constexpr uint32_t kDeferredReleaseFrames = 3;  // a substitute outlives its retirement by these

struct DeferredRelease {
  orvix::be<uint32_t> texture;
  orvix::be<uint32_t> stamp;
};
static_assert(sizeof(DeferredRelease) == 8);

struct TextureResidency {
  orvix::be<uint32_t> frame_stamp;
  orvix::be<uint32_t> age_limit;
  orvix::be<uint32_t> request_interval;   // a pass needs strictly more frames than this
  orvix::be<uint32_t> requests_per_pass;
  orvix::be<uint32_t> resident_count;
  orvix::be<uint32_t> fallbacks_waiting;  // loaded slots' fallback ids whose data had not arrived
  orvix::be<uint32_t> main_requests;      // main ids asked for; twice for one not loaded yet
  uint8_t streaming;
  uint8_t slot_switch;                    // not 0: slots bind their main textures
  uint8_t resident_first;
  uint8_t native_bytes[2];                // the script natives'; the second starts at 1
  uint8_t spare[3];
  TextureSlotList lists[kSlotListCount];
  orvix::be<uint32_t> slots;              // kResidencySlotCapacity live TextureSlot addresses
  orvix::be<uint32_t> slot_count;
  orvix::be<uint32_t> last_request_stamp;
  orvix::be<uint32_t> native_word;        // the script natives'
  orvix::be<uint32_t> deferred_count;
  DeferredRelease deferred[kResidencyDeferredCapacity];
};
static_assert(offsetof(TextureResidency, streaming) == 28 && offsetof(TextureResidency, native_bytes) == 31);
static_assert(offsetof(TextureResidency, lists) == 36 && offsetof(TextureResidency, slots) == 96);
static_assert(offsetof(TextureResidency, deferred_count) == 112 && offsetof(TextureResidency, deferred) == 116);
static_assert(sizeof(TextureResidency) == 116 + 8 * kResidencyDeferredCapacity);

extern bridge::PlacedGuestGlobal<orvix::be<uint32_t>> g_texture_residency;  // TextureResidency

inline uint32_t ResidencyList(uint32_t residency, uint32_t id) {
  return residency + uint32_t(offsetof(TextureResidency, lists)) + id * uint32_t(sizeof(TextureSlotList));
}

void TextureResidencyInit(uint32_t record);
// Frees every listed entry, the texture array and the record (the global stays).
void TextureResidencyDestroy();
void TextureResidencyUpdate(uint32_t record);
// Requested -> resident; the bindings' substitutes go to the deferred releases. The successor in
// the requested list.
uint16_t TextureSlotPromote(uint32_t record, uint16_t index);
// Resident entries unused for more than the age limit go back to idle, keeping their textures.
void TextureSlotAgeOut(uint32_t record);
// Marks the record, relocates its slot list and the slots in it (their owners mark their fields)
// and marks the textures of the deferred releases.
void GcMarkTextureResidency(uint32_t record);

// The per-frame jobs over the global record (nothing while it is absent): the frame stamp from
// the game clock and the update; the release of the substitutes whose wait is over.
uint32_t TextureResidencyJob(uint32_t);
uint32_t TextureDeferredReleaseJob(uint32_t);

}  // namespace tarn::render
