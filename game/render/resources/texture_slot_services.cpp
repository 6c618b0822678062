/*
 * Loads textures and the slots that refer to them from the load stream, and copies, clears and
 * marks those slots. A slot can hold two references: own, for its main texture, and resolved, for
 * the fallback or a copied result, counted only while resolved_held is set. TextureSlotLoad reads
 * the ids, binds one of the two through TextureSlotBindById and, if the main texture was bound,
 * links the slot to a table entry for the fallback. The residency record carries the slot list and
 * counters, and may be absent, so its users test for it.
 */
#include "game/render/resources/texture_slot_services.h"

#include <algorithm>
#include <cstddef>

#include "bridge/guest_function.h"
#include "bridge/guest_stack_frame.h"
#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/heap_collector.h"
#include "game/core/load_stream.h"
#include "game/core/object_directory.h"
#include "game/core/resource_registry.h"
#include "game/math/float_util.h"
#include "game/render/ref_object.h"
#include "game/render/resources/texture.h"
#include "game/render/resources/texture_slot_links.h"
#include "game/render/texture_gpu.h"
#include "game/render/texture_image.h"
#include "game/render/texture_residency.h"
#include "game/render/texture_slot.h"
#include "orvix/console/crt_math.h"

namespace tarn::render {

using core::GuestRef;

bridge::PlacedGuestGlobal<orvix::be<uint32_t>> g_texture_slot_count{"render.texture_slot_count"};

namespace {

inline constexpr uint32_t kAcquireCounted = core::RequestState::kAddReference;
inline constexpr double kLevelLogBase = 2.0;
inline constexpr uint32_t kPackedFormatFirst = 8;  // formats 8 to 12 keep one more level
inline constexpr uint32_t kPackedFormatLast = 12;
inline constexpr uint32_t kCollectorInterior = 1;

uint32_t Field(uint32_t slot, size_t offset) { return slot + uint32_t(offset); }

TextureResidency* Residency() {
  const uint32_t r = *g_texture_residency;
  return r != 0 ? &GuestRef<TextureResidency>(r) : nullptr;
}

void TextureHold(uint32_t texture) {
  if (texture == 0) return;
  orvix::be<uint16_t>& count = GuestRef<TextureRecord>(texture).ref_count;
  count = uint16_t(count + 1);
}

// The directory element of id, or -1 when the id is none or not in the index.
int32_t FindId(uint32_t id) {
  const uint32_t dir = *core::g_object_directory;
  if (id == kNoTextureId || dir == 0) return -1;
  return core::DirectoryFindId(dir, id);
}

// Takes an index FindId has found; the cast would turn its -1 into a huge number, so callers test
// the sign first.
bool ElementLoaded(int32_t element) {
  const core::IdRegistryEntry* e = core::DirectoryEntry(*core::g_object_directory, uint32_t(element));
  return e != nullptr && e->object != 0u;
}

uint8_t Acquire(uint32_t id, uint32_t destination) {
  return uint8_t(core::RegistryAcquireByIdOfKind(id, kTextureResourceType, kAcquireCounted, 0, destination));
}

// The fallback goes to the resolved texture, which then holds its own reference.
void BindFallback(uint32_t slot, uint32_t fallback_id, int32_t fallback_element) {
  if (fallback_element >= 0) {
    Acquire(fallback_id, Field(slot, offsetof(TextureSlot, resolved)));
  } else {
    GuestRef<TextureSlot>(slot).resolved = 0;
  }
  // Set even when there is no texture; the places that release resolved also test it for 0.
  GuestRef<TextureSlot>(slot).resolved_held = 1;
}

void SlotListAppend(uint32_t slot, const char* routine) {
  TextureResidency* r = Residency();
  if (r == nullptr || r->slots == 0u) return;
  // A slot that does not fit still works but is missing from the list, and SlotListRemove later
  // finds nothing to take out.
  if (r->slot_count >= kResidencySlotCapacity) {
    ORVIX_LOG_ERROR(core::CoreLog(), "{}: the slot list is full ({}); {:#010x} is not listed", routine,
                    kResidencySlotCapacity, slot);
    return;
  }
  GuestRef<orvix::be<uint32_t>>(r->slots + 4 * r->slot_count) = slot;
  r->slot_count = r->slot_count + 1;
}

void SlotListRemove(uint32_t slot) {
  TextureResidency* r = Residency();
  if (r == nullptr || r->slots == 0u) return;
  // The clamp keeps the scan inside the array even if the stored count is too high.
  const uint32_t count = std::min<uint32_t>(r->slot_count, kResidencySlotCapacity);
  for (uint32_t i = 0; i < count; ++i) {
    orvix::be<uint32_t>& at = GuestRef<orvix::be<uint32_t>>(r->slots + 4 * i);
    if (at != slot) continue;
    // The last slot fills the gap, so order is not kept: removing B from A, B, C, D leaves A, D,
    // C.
    at = uint32_t(GuestRef<orvix::be<uint32_t>>(r->slots + 4 * (count - 1)));
    r->slot_count = count - 1;
    return;
  }
}

void MarkTextureField(orvix::be<uint32_t>& field) {
  // Relocation comes first, as the mark must go to the block's present address. Values under the
  // limit are plain numbers, not blocks, and are not marked.
  const uint32_t texture = core::GcRelocateField(field);
  if (texture >= core::kGcPlainNumberLimit) GcMarkBlock(texture);
}

}  // namespace

uint32_t TextureLevelLimit(uint32_t width, uint32_t height, uint32_t format) {
  const uint32_t side = std::min(width, height);
  // A side of 0 has no levels to count down: log 0 saturates and L - 2 would wrap.
  if (side == 0) return 1;
  // Dividing the two logs gives log 2 of the smaller side whatever base GuestLog has. For 300 x
  // 200 that is 7.64, cut to 7: format 2 then allows 7 - 2 = 5 levels and format 8 allows 6.
  const float quotient = float(orvix::console::GuestLog(double(side))) / float(orvix::console::GuestLog(kLevelLogBase));
  const int32_t levels = math::TruncateToInt32Saturated(quotient);
  const int32_t keep = format >= kPackedFormatFirst && format <= kPackedFormatLast ? 1 : 2;
  // The comparison is signed because a small side goes below zero: a side of 3 gives 1 - 2 = -1,
  // which becomes 1 here instead of a huge unsigned count.
  return uint32_t(std::max<int32_t>(levels - keep, 1));
}

uint32_t TextureLoadFromStream(uint32_t element) {
  const uint32_t dir = *core::g_object_directory;
  uint32_t size = 0;
  {
    // The length starts at 0, so a missing directory or a fetch that writes nothing counts as an
    // empty entry. The inner block ends the guest frame before the texture is read.
    bridge::GuestStackFrame frame;
    auto length = frame.Local<orvix::be<uint32_t>>();
    *length = 0;
    if (dir != 0) core::RegistryBlockFetch(dir, element, length.address());
    size = *length;
  }
  // An empty entry shares the placeholder, without a reference being added here; the result is 0
  // if PlaceholderTextureGet has not made it.
  if (size == 0) return *g_placeholder_texture;
  return TextureReadFromStream(element, size);
}
TARN_GUEST_FUNCTION(TextureLoadFromStream);

uint32_t TextureReadFromStream(uint32_t element, uint32_t size) {
  core::LoadStream s = core::LoadStream::Open();
  TextureStreamHeader h{};
  // The order and widths of these reads are the stored layout. The levels byte also carries the
  // compressed and extra bits, so it is masked before it is used as a count.
  h.width = s.U16();
  h.height = s.U16();
  h.levels = s.U8();
  h.format = s.U8();
  h.flags = s.U8();
  h.kind = s.U8();
  const uint32_t header = TextureStreamHeader::kSize + ((h.levels & TextureStreamHeader::kHasExtra) ? TextureStreamHeader::kExtraSize : 0);
  if ((h.levels & TextureStreamHeader::kHasExtra) != 0) h.extra = s.U16();
  if (!s.ok() || size < header) {
    ORVIX_LOG_ERROR(core::CoreLog(), "TextureLoadFromStream: element {} is shorter ({} bytes) than its header", element,
                    size);
    // Each way out commits the stream, failures included, so that its position is handed back.
    s.Commit();
    return 0;
  }
  const uint32_t record = core::NewLockedZeroed(kPlainTextureRecordSize);
  if (record == 0) {
    ORVIX_LOG_ERROR(core::CoreLog(), "TextureLoadFromStream: no room for the record of element {}", element);
    s.Commit();
    return 0;
  }
  const uint32_t limit = TextureLevelLimit(h.width, h.height, h.format);
  // The stored count is only an upper bound: 9 levels for a 300 x 200 texture of format 2 are cut
  // to 5.
  const uint32_t levels = std::min<uint32_t>(h.levels & TextureStreamHeader::kLevelMask, limit);
  TextureCreateGpu(record, h.width, h.height, levels, h.format, h.kind, h.extra, kNoTextureId, 0);
  TextureRecord& t = GuestRef<TextureRecord>(record);
  // A loaded texture is a plain record: the kinds that own targets and sub-textures have larger
  // records, which a release would read past this one.
  constexpr uint8_t kLargerKinds = TextureFlags::kTiled | TextureFlags::kRenderTexture;
  if ((h.flags & kLargerKinds) != 0) {
    ORVIX_LOG_ERROR(core::CoreLog(), "TextureLoadFromStream: element {} claims flags {:#04x}; loaded as plain", element,
                    h.flags);
  }
  t.flags = uint8_t(h.flags & ~kLargerKinds);
  if (h.levels & TextureStreamHeader::kCompressed) {
    t.image_flags = uint8_t(t.image_flags | TextureImageFlags::kCompressed);
  } else {
    t.image_flags = uint8_t(t.image_flags & ~TextureImageFlags::kCompressed);
  }
  // The levels end with the entry, and never past the block.
  const uint32_t body = std::min(size - header, s.bytes_left());
  // The start of the levels is noted before the skip; the stream then moves past them and is
  // committed, and TextureImageLoad reads from the noted address.
  const uint32_t at = s.cursor();
  s.Skip(body);
  s.Commit();
  TextureImageLoad(record, at, h.format, body);
  return record;
}

void TextureSlotLoad(uint32_t slot) {
  *g_texture_slot_count = *g_texture_slot_count + 1;
  core::LoadStream s = core::LoadStream::Open();
  // The stream holds a flag byte, the fallback id, the main id and, if the flag is not 0, one more
  // byte.
  const uint8_t has_extra = s.U8();
  const uint32_t fallback = s.Id();
  const uint32_t main = s.Id();
  const uint8_t extra = has_extra != 0 ? s.U8() : 0;
  s.Commit();
  TextureSlot& b = GuestRef<TextureSlot>(slot);
  // The former words are overwritten without a release, so the slot must not hold any references
  // when it is loaded.
  b = {0, 0, 0, 0, kNoTextureSlotEntry, kTextureSlotResetByte, 0, 0};
  const uint8_t bound = TextureSlotBindById(slot, fallback, main);
  if (bound != 0 && FindId(fallback) >= 0 && *g_texture_residency != 0 && *g_texture_slot_table != 0) {
    const uint16_t index = TextureSlotEntryAcquire(*g_texture_residency, fallback);
    // An amount of 0: this link itself does not raise the entry's use count, unlike the one
    // TextureSlotCopy makes.
    if (index != kNoTextureSlotEntry) TextureSlotTableLink(SlotEntryAddress(index), slot, 0);
  }
  if (has_extra != 0) {
    b.reset_byte = extra;
    // The entry keeps one such byte for all its slots, so the slot loaded last decides it.
    if (b.entry_index != kNoTextureSlotEntry && *g_texture_slot_table != 0) SlotEntry(b.entry_index).slot_byte = extra;
  }
  SlotListAppend(slot, "TextureSlotLoad");
}

// Returns 1 when the main texture was requested into own, and 0 otherwise, which tells
// TextureSlotLoad to link no entry. The fallback goes into resolved when there is no main id, no
// residency record or the slot switch is off.
uint8_t TextureSlotBindById(uint32_t slot, uint32_t fallback_id, uint32_t main_id) {
  TextureResidency* r = Residency();
  const int32_t fallback = FindId(fallback_id);
  if (fallback >= 0 && !ElementLoaded(fallback) && r != nullptr) r->fallbacks_waiting = r->fallbacks_waiting + 1;
  if (main_id == kNoTextureId) {
    BindFallback(slot, fallback_id, fallback);
    return 0;
  }
  if (r != nullptr) r->main_requests = r->main_requests + 1;
  if (r == nullptr || r->slot_switch == 0) {
    BindFallback(slot, fallback_id, fallback);
    return 0;
  }
  const int32_t main = FindId(main_id);
  if (main < 0) {
    GuestRef<TextureSlot>(slot).own = 0;
    return 0;
  }
  if (!ElementLoaded(main)) r->main_requests = r->main_requests + 1;
  Acquire(main_id, Field(slot, offsetof(TextureSlot, own)));
  return 1;
}

void TextureSlotCopy(uint32_t destination, uint32_t source) {
  // A slot copied onto itself would release the very textures it is about to take.
  if (destination == source) return;
  const TextureSlot& s = GuestRef<TextureSlot>(source);
  TextureSlot& d = GuestRef<TextureSlot>(destination);
  // A destination still linked or holding its resolved texture would leave a stale chain or leak.
  ObjectSlotReset(destination);
  if (d.resolved_held != 0 && d.resolved != 0u) TextureRecordRelease(d.resolved);
  // With equal textures the destination already has its own reference, so the count stays as it
  // is.
  if (d.own != s.own) {
    if (d.own != 0u) TextureRecordRelease(d.own);
    d.own = uint32_t(s.own);
    TextureHold(d.own);
  }
  // The copy holds its resolved texture itself: the source may be cleared first.
  d.resolved = uint32_t(s.resolved);
  TextureHold(d.resolved);
  d.resolved_held = 1;
  d.next = 0;
  d.entry_index = kNoTextureSlotEntry;
  if (s.entry_index != kNoTextureSlotEntry && *g_texture_slot_table != 0) {
    // The copy is a further user of the entry and adds one to its count, which its unlinking takes
    // off again.
    TextureSlotTableLink(SlotEntryAddress(s.entry_index), destination, 1);
  }
  SlotListAppend(destination, "TextureSlotCopy");
}

void TextureSlotClear(uint32_t slot) {
  ObjectSlotReset(slot);
  TextureSlot& b = GuestRef<TextureSlot>(slot);
  // Without the held mark the reference belongs to someone else and must not be released here. The
  // own texture needs no such mark, since a slot that names one holds it.
  if (b.resolved_held != 0 && b.resolved != 0u) TextureRecordRelease(b.resolved);
  b.resolved_held = 0;
  if (b.own != 0u) {
    TextureRecordRelease(b.own);
    b.own = 0;
  }
  b.resolved = 0;
  *g_texture_slot_count = *g_texture_slot_count - 1;
  // Leaves the list too, so that the list does not keep the address of a cleared slot.
  SlotListRemove(slot);
}

void GcMarkTextureSlot(uint32_t slot) {
  TextureSlot& b = GuestRef<TextureSlot>(slot);
  // The three texture words are updated and their blocks marked; next below is updated but not
  // marked.
  MarkTextureField(b.own);
  MarkTextureField(b.resolved);
  MarkTextureField(b.fallback);
  // The next slot lives inside another record.
  core::GcRelocateField(b.next, kCollectorInterior);
}

}  // namespace tarn::render
