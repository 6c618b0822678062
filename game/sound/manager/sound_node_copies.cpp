/*
 * Builds nodes from bank records and answers questions about the finished nodes. Words are
 * numbered from 1, with the type in word 2. The copy routines check item and slot tables with
 * SoundBlobHolds, then add the blob's base to turn offsets into addresses. Items are rewritten
 * inside the blob, so they may be relocated only once. The queries read words the copies have
 * placed, and those about slots walk the type-6 table through ForEachSlot, which bounds its
 * length.
 */
#include "game/sound/manager/sound_node_copies.h"

#include "game/core/guest_ref.h"
#include "game/sound/api_a/sound_heap.h"
#include "game/sound/core/sound_locks.h"
#include "game/sound/core/sound_play_params.h"
#include "game/sound/manager/sound_node_make.h"
#include "game/sound/output/sound_output_device.h"
#include "game/sound/output/sound_segment_records.h"
#include "game/sound/sound_engine_globals.h"
#include "orvix/log.h"

namespace tarn::sound {

namespace {

using core::GuestRecordOrNull;
using core::GuestRef;

constexpr uint32_t kItemBytes = 8;       // type 1 and 6 items
constexpr uint32_t kType9ItemBytes = 20;
// A slot table longer than this is not walked: no bank has that many channels.
constexpr uint32_t kSoundNodeSlotLimit = 4096;
// Bit 0 of a request's flags: parameters for the whole voice, which the device cannot take.
constexpr uint32_t kSoundWholeVoiceFlag = 1;

SoundBankNode& Node(uint32_t node) { return GuestRef<SoundBankNode>(node); }
const SoundBankNodeRecord& Record(uint32_t record) { return GuestRef<SoundBankNodeRecord>(record); }
be<uint32_t>& Word(uint32_t address) { return GuestRef<be<uint32_t>>(address); }
SoundMgrNodeType6& Type6(uint32_t node) { return GuestRef<SoundMgrNodeType6>(node); }
// The node word (numbered from 1) at a byte offset of a node view.
constexpr uint32_t NodeWordAt(size_t offset) { return uint32_t(offset / 4 + 1); }

// The item words of a type: where the record keeps count and offset, where the node keeps
// address and count.
struct ItemWords {
  // These are word numbers, not values: {27, 28, 25, 26} reads count and offset from record words
  // 27 and 28 and writes address and count to node words 25 and 26.
  uint32_t record_count, record_offset, node_address, node_count;
};

bool Refused(const char* what, uint32_t id, uint32_t offset, uint32_t count, const SoundBlob& blob) {
  ORVIX_LOG_ERROR(orvix::log::core(), "sound node {:08X}: {} {} at {:08X} leave the blob of {} bytes", id, count, what,
                  offset, blob.size);
  SoundSlotFlagSettle(kSoundNodeOutsideBlobCategory);
  // The constant false lets a caller report and refuse in one return statement.
  return false;
}

// Stores the list's address and count in the node, or 0 and 0 when it is refused; relocates
// the words at word_offsets of each item by the blob's address.
template <size_t N>
bool RelocateList(const SoundBankNodeRecord& r, SoundBankNode& n, const ItemWords& w, uint32_t item_bytes,
                  const uint32_t (&word_offsets)[N], const SoundBlob& blob) {
  const uint32_t count = r.word(w.record_count);
  const uint32_t offset = r.word(w.record_offset);
  // Cleared first so that an empty or refused list leaves no earlier address in the node.
  n.word(w.node_address) = 0;
  n.word(w.node_count) = 0;
  if (count == 0) return true;
  if (!SoundBlobHolds(blob, offset, count, item_bytes)) return Refused("items", r.word(1), offset, count, blob);
  const uint32_t items = blob.base + offset;
  n.word(w.node_address) = items;
  n.word(w.node_count) = count;
  for (uint32_t i = 0; i < count; ++i) {
    for (const uint32_t o : word_offsets) {
      be<uint32_t>& word = Word(items + i * item_bytes + o);
      // The offset becomes an address in place: with a base of 0x1000, a stored 0x40 becomes
      // 0x1040. A second pass would add the base again.
      word = word + blob.base;
    }
  }
  return true;
}

void CopyCommon(const SoundBankNodeRecord& r, SoundBankNode& n) {
  n.word(1) = r.word(1);
  n.word(2) = r.word(2);
  // The layouts part here: record words 6, 7 and 8 go to node words 3, 5 and 6, and node word 4 is
  // not written.
  n.word(3) = r.word(6);
  n.word(5) = r.word(7);
  n.word(6) = r.word(8);
}

// The slots of a type-6 node, bounded; visit answers false to stop.
template <typename Visit>
void ForEachSlot(const SoundMgrNodeType6& n, Visit visit) {
  const uint32_t table = n.entries;
  const uint32_t count = n.entry_count;
  // An overlong table is skipped whole, not cut to the limit, so the queries answer as for a node
  // without slots.
  if (count > kSoundNodeSlotLimit) {
    ORVIX_LOG_ERROR(orvix::log::core(), "sound node {:08X}: {} slots are more than {}", uint32_t(n.h.id), count,
                    kSoundNodeSlotLimit);
    return;
  }
  for (uint32_t i = 0; i < count; ++i) {
    const SoundNodeSlot* slot = GuestRecordOrNull<SoundNodeSlot>(table + i * uint32_t(sizeof(SoundNodeSlot)));
    if (slot == nullptr || !visit(*slot)) return;
  }
}

}  // namespace

// The product is taken in 64 bits, since 0x20000000 items of 8 bytes would wrap to 0 in 32.
// Testing the offset first keeps the subtraction from wrapping: in a blob of 100 bytes, offset 96
// leaves 4, so one 8-byte item is refused. The last test ensures that base plus an accepted offset
// cannot wrap either.
bool SoundBlobHolds(const SoundBlob& blob, uint32_t offset, uint32_t count, uint32_t item_size) {
  const uint64_t bytes = uint64_t(count) * item_size;
  return offset <= blob.size && bytes <= blob.size - offset && blob.base <= UINT32_MAX - blob.size;
}

bool SoundNodeRelocateItems(uint32_t record, uint32_t node, const SoundBlob& blob) {
  const SoundLockBScope lock;
  if (!lock) return false;
  const SoundBankNodeRecord& r = Record(record);
  static constexpr uint32_t kFirstWord[] = {0};
  switch (r.word(2)) {
    case 1: return RelocateList(r, Node(node), {27, 28, 25, 26}, kItemBytes, kFirstWord, blob);
    case 6:
      return RelocateList(r, Node(node),
                          {20, 21, NodeWordAt(offsetof(SoundMgrNodeType6, items)),
                           NodeWordAt(offsetof(SoundMgrNodeType6, item_count))},
                          kItemBytes, kFirstWord, blob);
    // Other types have no list to relocate here, which counts as success.
    default: return true;
  }
}

uint32_t SoundNodeType8Copy(uint32_t record, uint32_t node) {
  const SoundLockBScope lock;
  if (!lock) return 0;
  CopyCommon(Record(record), Node(node));
  return 1;
}

uint32_t SoundNodeType9Copy(uint32_t record, uint32_t node, const SoundBlob& blob) {
  const SoundLockBScope lock;
  if (!lock) return 0;
  const SoundBankNodeRecord& r = Record(record);
  SoundBankNode& n = Node(node);
  // Byte offsets within the 20-byte item: its second and fourth words are relocated.
  static constexpr uint32_t kAddressWords[] = {4, 12};
  if (!RelocateList(r, n, {25, 4, 23, 24}, kType9ItemBytes, kAddressWords, blob)) return 0;
  CopyCommon(r, n);
  // Record words 9 to 24 land in node words 7 to 22, just short of words 23 and 24, where
  // RelocateList has already put the item address and count.
  for (uint32_t k = 9; k <= 24; ++k) n.word(k - 2) = r.word(k);
  return 1;
}

// Takes no lock and does not touch the item and slot tables; SoundNodeType6Copy calls it under
// lock B once those are set.
void SoundNodeType6CopyFields(uint32_t record, uint32_t node, uint32_t sample_base, const SoundBlob& blob) {
  const SoundBankNodeRecord& r = Record(record);
  SoundMgrNodeType6& n = Type6(node);
  n.h.id = r.word(1);
  n.h.type = r.word(2);
  n.h.level = int32_t(r.word(6));
  n.word16 = r.word(7);
  n.ready = r.word(10);
  n.kind = r.word(11);
  n.present = r.word(12);
  n.stream_count = uint16_t(r.word(9));
  n.half34 = 0;
  n.word36 = r.word(8);
  const uint32_t placed = r.word(kSoundNodeType6PlacedWord);
  n.segment.stream = placed;
  // A non-zero placed word takes the memory address from the blob and fills stream_offset below;
  // zero takes it from sample_base and leaves stream_offset as it was.
  n.segment.memory = placed != 0 ? blob.base + r.word(19) : sample_base + r.word(kSoundNodeDataOffsetWord);
  if (placed != 0) n.segment.stream_offset = r.word(17);
  n.segment.word12 = r.word(14);
  n.segment.bytes = r.word(15);
  n.segment.frames = r.word(16);
}

uint32_t SoundNodeType6Copy(uint32_t record, uint32_t node, uint32_t sample_base, const SoundBlob& blob) {
  const SoundLockBScope lock;
  if (!lock) return 0;
  const SoundBankNodeRecord& r = Record(record);
  SoundMgrNodeType6& n = Type6(node);
  // This call takes lock B again while it is held here, so the lock has to allow nesting on one
  // thread.
  if (!SoundNodeRelocateItems(record, node, blob)) return 0;
  const uint32_t slots = r.word(9);
  const uint32_t table = r.word(4);
  if (!SoundBlobHolds(blob, table, slots, sizeof(SoundNodeSlot))) {
    // The items were already relocated, so they are withdrawn: a node refused for its slots lists
    // no items.
    n.items = 0;
    n.item_count = 0;
    Refused("slots", r.word(1), table, slots, blob);
    return 0;
  }
  n.entries = blob.base + table;
  n.entry_count = slots;
  SoundNodeType6CopyFields(record, node, sample_base, blob);
  return 1;
}

uint32_t SoundNodeHasVoicePart(uint32_t node) {
  if (node == 0) return 0;
  const SoundBankNode& n = Node(node);
  switch (n.word(2)) {
    // Type 1 answers with its own word, so callers should test for non-zero rather than for 1.
    case 1: return n.word(10);
    case 5: case 6: case 8: case 9: return 1;
    default: return 0;
  }
}

// For type 1 the record lies 68 bytes in, which is word 18 counted from 1. There is no test for a
// zero node, unlike in SoundNodeHasVoicePart.
uint32_t SoundNodeVoiceRecord(uint32_t node) {
  switch (Node(node).word(2)) {
    case 1: return node + 17 * 4;
    case 6: return node + uint32_t(offsetof(SoundMgrNodeType6, segment));
    default: return 0;
  }
}

uint32_t SoundNodeHasTimeline(uint32_t, uint32_t node) {
  const SoundBankNode& n = Node(node);
  switch (n.word(2)) {
    // Word 26 is the item count RelocateList stored, so an empty or refused list means no
    // timeline.
    case 1: return n.word(26) != 0 ? 1 : 0;
    case 5: return 1;
    case 6: return Type6(node).item_count != 0 ? 1 : 0;
    default: return 0;
  }
}

uint32_t SoundNodeKindFlag(uint32_t node) {
  const SoundLockBScope lock;
  if (!lock) return 0;
  const SoundBankNode& n = Node(node);
  switch (n.word(2)) {
    case 1: return n.word(9);
    // Only the low half decides: 0x00030000 gives 1, 0x00030002 gives 0.
    case 5: return (n.word(6) & 0xFFFF) == 0 ? 1 : 0;
    case 6: {
      const SoundLockBScope nested;
      return nested ? uint32_t(Type6(node).kind) : 0;
    }
    default: return 0;
  }
}

uint32_t SoundNodeAnySlotMarked(uint32_t node) {
  const SoundMgrNodeType6& n = Type6(node);
  if (n.h.type != 6) return 0;
  uint32_t marked = 0;
  ForEachSlot(n, [&](const SoundNodeSlot& s) {
    marked = s.marked != 0 ? 1 : 0;
    // Stops at the first marked slot, so that a later unmarked one cannot overwrite the 1.
    return marked == 0;
  });
  return marked;
}

// The result has two meanings. With any slot marked it is the number of marked slots whose channel
// is 1, which can be 0; otherwise it is the largest channel. Slots 1 marked, 2 marked and 1
// unmarked give 1, while 1 and 2 both unmarked give 2. Other node types give 0.
uint32_t SoundNodeType6Value(uint32_t node) {
  const SoundMgrNodeType6& n = Type6(node);
  if (n.h.type == 6 && SoundNodeAnySlotMarked(node) != 0) {
    uint32_t mono_marked = 0;
    ForEachSlot(n, [&](const SoundNodeSlot& s) {
      if (s.marked != 0 && s.channel == 1) ++mono_marked;
      return true;
    });
    return mono_marked;
  }
  uint32_t largest = 0;
  if (n.h.type == 6) {
    ForEachSlot(n, [&](const SoundNodeSlot& s) {
      if (uint32_t(s.channel) > largest) largest = s.channel;
      return true;
    });
  }
  return largest;
}

uint32_t SoundNodeSlotPlayable(uint32_t payload, uint32_t params, uint32_t slot) {
  const uint32_t device = GuestRef<be<uint32_t>>(SoundOutputDeviceSlotAddress());
  if (device == 0 || SoundOutputDeviceAvailable(device) == 0) return 0;
  if ((GuestRef<SoundPlayParams>(params).flags & kSoundWholeVoiceFlag) != 0) return 0;
  // payload is the address of the node's ready field, so stepping back by that field's offset
  // gives the node.
  const SoundMgrNodeType6& n = Type6(payload - uint32_t(offsetof(SoundMgrNodeType6, ready)));
  if (n.present == 0) return 0;
  uint32_t playable = 0;
  uint32_t i = 0;
  ForEachSlot(n, [&](const SoundNodeSlot& s) {
    // i counts the slots visited; an index past the end is never reached, and playable stays 0.
    if (i++ != slot) return true;
    playable = s.channel == 1 && s.marked != 0 ? 1 : 0;
    return false;
  });
  return playable;
}

}  // namespace tarn::sound
