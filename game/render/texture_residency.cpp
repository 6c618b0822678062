/*
 * Decides which texture slot entries hold their full data, by moving them between five lists as
 * data arrives, is given up or is wanted again. Once per frame TextureResidencyJob refreshes the
 * frame stamp and runs the update, whose four steps hand entries on to one another in a fixed
 * order. An entry's list_id names the list it is on and must agree with the links. When a full
 * texture arrives, the bindings' substitutes are queued with the current stamp, and
 * TextureDeferredReleaseJob drops them some frames later. List walks are bounded by the table
 * size, so a damaged chain cannot hang the frame.
 */
#include "game/render/texture_residency.h"

#include <algorithm>

#include "bridge/guest_function.h"
#include "game/core/core_log.h"
#include "game/core/game_clock.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/heap_collector.h"
#include "game/render/present_parameters.h"
#include "game/render/ref_object.h"
#include "game/render/resources/texture.h"
#include "game/render/resources/texture_setup.h"
#include "game/render/resources/texture_slot_services.h"

namespace tarn::render {

using core::GuestRef;

bridge::PlacedGuestGlobal<orvix::be<uint32_t>> g_texture_residency{"render.texture_residency"};

namespace {

inline constexpr uint32_t kInitialAgeLimit = 4;
inline constexpr uint32_t kInitialRequestsPerPass = 16;
// Passed for addresses that point into the middle of a record, not at its start.
inline constexpr uint32_t kCollectorInterior = 1;
// The bindings of one entry: no more than the uses an entry can count.
inline constexpr uint32_t kMaxChainSteps = 0xFFFF;

TextureResidency& Residency(uint32_t record) { return GuestRef<TextureResidency>(record); }
TextureSlotList& List(uint32_t record, uint32_t id) { return GuestRef<TextureSlotList>(ResidencyList(record, id)); }

// Moves the entry from the list whose id it carries into list to.
void MoveEntry(uint32_t record, uint16_t index, uint32_t to) {
  const uint8_t from = SlotEntry(index).list_id;
  if (from < kSlotListCount) TextureSlotListUnlink(ResidencyList(record, from), index);
  TextureSlotListLink(ResidencyList(record, to), index);
}

template <typename F>
void ForEachBinding(uint16_t index, F f) {
  // The next address is read before f runs, so f may change the binding's links. The step bound
  // ends a chain that loops.
  uint32_t steps = 0;
  for (uint32_t b = SlotEntry(index).bindings; b != 0 && steps < kMaxChainSteps; ++steps) {
    TextureSlot& binding = GuestRef<TextureSlot>(b);
    b = binding.next;
    f(binding);
  }
}

// Moves every entry of list from into list to, head first.
void MoveAll(uint32_t record, uint32_t from, uint32_t to) {
  // Linking also happens at the head, so the order is reversed: a, b, c arrives as c, b, a.
  for (uint32_t steps = 0; List(record, from).head != kNoTextureSlotEntry && steps < kTextureSlotEntryCount; ++steps) {
    const uint16_t index = List(record, from).head;
    TextureSlotListUnlink(ResidencyList(record, from), index);
    TextureSlotListLink(ResidencyList(record, to), index);
  }
}

// Promoting unlinks the entry and clears its links, so the walk continues from the successor that
// TextureSlotPromote returns.
void Promote(uint32_t record) {
  uint16_t index = List(record, kSlotListRequested).head;
  for (uint32_t steps = 0; index != kNoTextureSlotEntry && steps < kTextureSlotEntryCount; ++steps) {
    if (SlotEntryBit(SlotTable().loaded, index)) {
      index = TextureSlotPromote(record, index);
    } else {
      index = SlotEntry(index).next;
    }
  }
}

// Entries on the evict list still count as resident; the count drops here, when the texture really
// goes. The work is capped per update, so ten waiting entries take three updates.
void Evict(uint32_t record) {
  TextureResidency& r = Residency(record);
  for (uint32_t n = 0; n < kResidencyEvictionsPerUpdate && List(record, kSlotListEvict).head != kNoTextureSlotEntry;
       ++n) {
    const uint16_t index = List(record, kSlotListEvict).head;
    MoveEntry(record, index, kSlotListIdle);
    r.resident_count = r.resident_count - 1;
    TextureSlotEntry& e = SlotEntry(index);
    // The substitute is built from the full texture, so this must come before the release below.
    const uint32_t sub = TextureCopyDropTopLevel(e.texture);
    ForEachBinding(index, [sub](TextureSlot& b) {
      b.own = sub;
      if (sub != 0) {
        // Each binding holds its own reference, which TextureSlotPromote later passes on to the
        // deferred releases.
        orvix::be<uint16_t>& count = GuestRef<TextureRecord>(sub).ref_count;
        count = uint16_t(count + 1);
      }
      // Clears the cached choice so that the binding does not keep pointing at the texture
      // released below.
      b.resolved = 0;
    });
    if (e.texture != 0u) TextureRecordRelease(e.texture);
    e.texture = 0;
  }
}

// With streaming off, entries already requested stay where they are, and resident ones wait for
// Evict, which has already run in this update. With streaming on, only idle entries without a
// texture are wanted; aged-out entries that kept theirs stay idle.
void MoveByStreaming(uint32_t record) {
  if (Residency(record).streaming == 0) {
    MoveAll(record, kSlotListResident, kSlotListEvict);
    MoveAll(record, kSlotListWanted, kSlotListIdle);
    return;
  }
  uint16_t index = List(record, kSlotListIdle).head;
  for (uint32_t steps = 0; index != kNoTextureSlotEntry && steps < kTextureSlotEntryCount; ++steps) {
    if (SlotEntry(index).texture == 0u) {
      const uint16_t next = TextureSlotListUnlink(ResidencyList(record, kSlotListIdle), index);
      TextureSlotListLink(ResidencyList(record, kSlotListWanted), index);
      index = next;
    } else {
      index = SlotEntry(index).next;
    }
  }
}

void RequestPass(uint32_t record) {
  TextureResidency& r = Residency(record);
  // The comparison is strict, so even an interval of 0 allows one pass per frame stamp. The stamp
  // is taken before looking for work, so a pass that finds nothing wanted still counts.
  if (!(r.frame_stamp - r.last_request_stamp > r.request_interval)) return;
  r.last_request_stamp = uint32_t(r.frame_stamp);
  TextureSlotTable& t = SlotTable();
  // Linking an entry below makes the requested list non-empty, so a pass ends after one request,
  // and no new one starts until that entry has been promoted.
  for (uint32_t requested = 0; List(record, kSlotListWanted).head != kNoTextureSlotEntry &&
                               requested < r.requests_per_pass && List(record, kSlotListRequested).head == kNoTextureSlotEntry;
       ++requested) {
    // Checked before the entry is unlinked, so with a full queue it stays wanted and is tried
    // again in a later pass.
    if (t.request_count >= kTextureRequestQueueCapacity) {
      ORVIX_LOG_REPEATED_ERROR(core::CoreLog(), "TextureResidencyUpdate: the request queue is full at {} entries",
                               uint32_t(t.request_count));
      return;
    }
    const uint16_t index = List(record, kSlotListWanted).head;
    TextureSlotListUnlink(ResidencyList(record, kSlotListWanted), index);
    TextureSlotListLink(ResidencyList(record, kSlotListRequested), index);
    t.requests[t.request_count] = index;
    t.request_count = t.request_count + 1;
  }
}

}  // namespace

// Sets up a record the caller has allocated; the global is not written here. The deferred array is
// left as it is, because only its first deferred_count elements are read.
void TextureResidencyInit(uint32_t record) {
  TextureResidency& r = Residency(record);
  r.frame_stamp = 0;
  r.age_limit = kInitialAgeLimit;
  r.request_interval = 0;
  r.requests_per_pass = kInitialRequestsPerPass;
  r.resident_count = 0;
  r.fallbacks_waiting = r.main_requests = 0;
  r.streaming = 0;
  r.slot_switch = 0;
  r.resident_first = 1;
  r.native_bytes[0] = 0;
  r.native_bytes[1] = 1;
  // The id stored in a list must equal its position, since MoveEntry uses an entry's list_id as
  // the index of its list.
  for (uint8_t id = 0; id < kSlotListCount; ++id) {
    r.lists[id] = {kNoTextureSlotEntry, kNoTextureSlotEntry, 0, id, {}};
  }
  r.slot_count = 0;
  r.last_request_stamp = 0;
  r.native_word = 0;
  r.deferred_count = 0;
  core::HeapLockScope lock;
  r.slots = core::HeapNew(kResidencySlotCapacity * 4);
}

void TextureResidencyDestroy() {
  const uint32_t record = *g_texture_residency;
  if (record == 0) return;
  for (uint32_t id = 0; id < kSlotListCount; ++id) {
    uint16_t index = List(record, id).head;
    for (uint32_t steps = 0; index != kNoTextureSlotEntry && steps < kTextureSlotEntryCount; ++steps) {
      // Read before the entry is given back. TextureSlotEntryFree does not unlink, which is why
      // the list is reset as a whole after the walk.
      const uint16_t next = SlotEntry(index).next;
      TextureSlotEntryFree(index);
      index = next;
    }
    TextureSlotList& l = List(record, id);
    l.head = l.tail = kNoTextureSlotEntry;
    l.count = 0;
  }
  {
    core::HeapLockScope lock;
    if (Residency(record).slots != 0u) core::HeapFree(Residency(record).slots);
  }
  core::HeapLockScope lock;
  core::HeapFree(record);
}

// Promotion comes first because it can empty the requested list, which lets RequestPass ask for
// the next entry in the same update. Eviction comes before the streaming step, so an entry that
// has just lost its texture can be wanted again at once.
void TextureResidencyUpdate(uint32_t record) {
  if (*g_texture_slot_table == 0) return;
  Promote(record);
  Evict(record);
  MoveByStreaming(record);
  RequestPass(record);
}

uint16_t TextureSlotPromote(uint32_t record, uint16_t index) {
  TextureResidency& r = Residency(record);
  const uint16_t successor = TextureSlotListUnlink(ResidencyList(record, kSlotListRequested), index);
  TextureSlotListLink(ResidencyList(record, kSlotListResident), index);
  r.resident_count = r.resident_count + 1;
  ForEachBinding(index, [&r](TextureSlot& b) {
    if (b.own == 0u) return;
    const uint32_t own = b.own;
    b.size = TextureMemorySize(GuestRef<TextureRecord>(own).texture);
    b.own = 0;
    // The binding's reference moves into the queue and is not released here, so a frame still
    // drawing the substitute keeps it alive.
    if (r.deferred_count >= kResidencyDeferredCapacity) {
      // No room to wait: the substitute goes now, the binding no longer shows it.
      ORVIX_LOG_REPEATED_ERROR(core::CoreLog(),
                               "TextureSlotPromote: the deferred releases are full ({}); {:#010x} goes now",
                               kResidencyDeferredCapacity, own);
      if (b.resolved == own) b.resolved = 0;
      TextureRecordRelease(own);
      return;
    }
    r.deferred[r.deferred_count] = {own, uint32_t(r.frame_stamp)};
    r.deferred_count = r.deferred_count + 1;
  });
  return successor;
}

// Walks from the tail, where the entries linked longest ago sit. With the initial limit of 4, an
// entry stamped at frame 10 stays through frame 14 and leaves at 15.
void TextureSlotAgeOut(uint32_t record) {
  TextureResidency& r = Residency(record);
  uint16_t index = List(record, kSlotListResident).tail;
  for (uint32_t steps = 0; index != kNoTextureSlotEntry && steps < kTextureSlotEntryCount; ++steps) {
    TextureSlotEntry& e = SlotEntry(index);
    // Saved first, because moving the entry rewrites its previous link.
    const uint16_t previous = e.previous;
    if (r.frame_stamp - e.stamp > r.age_limit) {
      MoveEntry(record, index, kSlotListIdle);
      r.resident_count = r.resident_count - 1;
    }
    index = previous;
  }
}

void GcMarkTextureResidency(uint32_t record) {
  if (!core::GcVisitObject(record)) return;
  TextureResidency& r = Residency(record);
  // The array itself may have moved, so its elements are reached through the address returned
  // here. Values below the plain number limit are not treated as addresses.
  const uint32_t slots = core::GcRelocateField(r.slots);
  if (slots >= core::kGcPlainNumberLimit) {
    const uint32_t count = std::min<uint32_t>(r.slot_count, kResidencySlotCapacity);
    for (uint32_t i = 0; i < count; ++i) {
      // A slot lives inside its owner's record, whose mark takes its fields: relocated only here.
      core::GcRelocateField(GuestRef<orvix::be<uint32_t>>(slots + 4 * i), kCollectorInterior);
    }
  }
  // The substitutes waiting for their release are the residency's own references.
  const uint32_t deferred = std::min<uint32_t>(r.deferred_count, kResidencyDeferredCapacity);
  for (uint32_t i = 0; i < deferred; ++i) {
    const uint32_t t = core::GcRelocateField(r.deferred[i].texture);
    if (t >= core::kGcPlainNumberLimit) GcMarkBlock(t);
  }
}

uint32_t TextureResidencyJob(uint32_t) {
  const uint32_t record = *g_texture_residency;
  const uint32_t clock = *core::g_game_clock;
  if (record == 0) return 0;
  // Without a game clock the old stamp stays and the update still runs.
  if (clock != 0) Residency(record).frame_stamp = uint32_t(GuestRef<core::GameClock>(clock).frame_counter);
  TextureResidencyUpdate(record);
  return 0;
}
TARN_GUEST_FUNCTION(TextureResidencyJob);

uint32_t TextureDeferredReleaseJob(uint32_t) {
  const uint32_t record = *g_texture_residency;
  if (record == 0) return 0;
  TextureResidency& r = Residency(record);
  uint32_t count = std::min<uint32_t>(r.deferred_count, kResidencyDeferredCapacity);
  // Going backwards makes the swap removal work: the last element, moved into the gap, has already
  // been checked. With a wait of 3, a substitute retired at frame 10 is released at frame 14.
  for (uint32_t i = count; i-- > 0;) {
    if (!(r.deferred[i].stamp + kDeferredReleaseFrames < r.frame_stamp)) continue;
    TextureRecordRelease(r.deferred[i].texture);
    r.deferred[i] = r.deferred[count - 1];
    --count;
  }
  r.deferred_count = count;
  return 0;
}
TARN_GUEST_FUNCTION(TextureDeferredReleaseJob);

}  // namespace tarn::render
