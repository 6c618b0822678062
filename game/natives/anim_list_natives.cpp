/*
 * Two jobs are done on the current object's animation record: joining an extra clip bank to the
 * ones it has, and building the control items of its playback record. Adding a bank never edits
 * the old set; a new one is filled in order and attached at the end. Items are built in steps:
 * NativeAnimItemListsCreate sizes the list, NativeAnimItemListInit gives one item its room for
 * targets, and NativeAnimItemListAdd fills that room one target per call. The per-item natives
 * narrow the index to a byte and reach the item through the bounds check in Item.
 */
#include "game/natives/anim_list_natives.h"

#include <algorithm>

#include "bridge/guest_function.h"
#include "game/characters/playback/anim_record.h"
#include "game/characters/playback/anim_record_ops.h"
#include "game/characters/playback/playback_record.h"
#include "game/core/byte_array.h"
#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/object_directory.h"
#include "game/natives/anim_holder_natives.h"
#include "game/natives/compact_array.h"
#include "game/natives/current_object.h"
#include "game/objects/anim_sets.h"
#include "game/objects/creation/anim_sequences.h"
#include "game/objects/game_object.h"
#include "game/objects/object_services.h"
#include "orvix/log.h"

namespace tarn::natives {

using characters::AnimControlItem;
using characters::AnimControlTarget;
using characters::AnimRecord;
using core::GuestRef;

namespace {

constexpr uint32_t kNoTableId = 0xFFFFFFFF;

// The bank registered under id, 0 when the registry has none or holds another kind there.
uint32_t RegisteredBank(uint32_t id) {
  if (id == kNoTableId) return 0;
  const uint32_t dir = *core::g_object_directory;
  if (dir == 0) return 0;
  const int32_t element = core::DirectoryFindId(dir, id);
  if (element < 0) return 0;
  const core::IdRegistryEntry* e = core::DirectoryEntry(dir, uint32_t(element));
  // The registry holds objects of several kinds under ids, so the type must match before the
  // address may be used as a bank.
  if (e == nullptr || e->type != objects::kAnimSequenceType) {
    ORVIX_LOG_WARN(core::CoreLog(), "NativeAnimHolderAddChainTable: id {:#x} names no bank", id);
    return 0;
  }
  return e->object;
}

void Add(uint32_t set, uint32_t bank) {
  // Skipping 0 lets the caller run the same steps when the id named no bank: the set is still
  // rebuilt, just without an addition.
  if (bank != 0) objects::AnimSetAddSequence(set, bank);
}

characters::AnimCompactList& Items(uint32_t holder) { return GuestRef<AnimRecord>(holder).playback.items; }

// Item i of the record's items list, 0 (logged when asked by a native) past its count.
uint32_t Item(uint32_t holder, uint32_t i, const char* native) {
  const characters::AnimCompactList& items = Items(holder);
  if (items.data == 0 || i >= std::min(items.count, items.capacity)) {
    if (native != nullptr) ORVIX_LOG_WARN(core::CoreLog(), "{}: item {} past the {} items", native, i, items.count);
    return 0;
  }
  return items.data + uint32_t(sizeof(AnimControlItem)) * i;
}

// The code is the kind's value plus the transform shifted up by kControlTransformShift. A kind
// other than 0 or 1 contributes 0, and a mode above 2 adds no transform.
uint8_t TargetCode(uint8_t kind, uint8_t mode) {
  uint8_t code = kind == 0 ? characters::kControlDrivesLink : kind == 1 ? characters::kControlDrivesNodeFloat : 0;
  if (mode == 0) code = uint8_t(code + (characters::kControlAsIs << characters::kControlTransformShift));
  if (mode == 1) code = uint8_t(code + (characters::kControlComplement << characters::kControlTransformShift));
  if (mode == 2) code = uint8_t(code + (characters::kControlNegated << characters::kControlTransformShift));
  return code;
}

}  // namespace

void NativeAnimHolderAddChainTable(uint32_t id, uint32_t position) {
  const uint32_t object = CurrentObject();
  if (object == 0) return;
  const uint32_t type = Object(object).type;
  if (!(type & objects::ObjectTypeBits::kAnimation)) {
    // The bit is added to the existing type word, and this must come before CurrentAnimHolder,
    // which refuses an object without it.
    objects::GameObjectApplyTypeWord(object, type | objects::ObjectTypeBits::kAnimation);
  }
  const uint32_t holder = CurrentAnimHolder();
  if (holder == 0) return;
  const uint32_t t = RegisteredBank(id);
  const uint32_t list = objects::AnimSetCreate();
  // Stopping here leaves the record's bank and bank set as they were, since nothing has been moved
  // yet.
  if (list == 0) {
    ORVIX_LOG_ERROR(core::CoreLog(), "NativeAnimHolderAddChainTable: no heap room for a bank set");
    return;
  }
  const uint8_t at = uint8_t(position);
  bool inserted = false;
  AnimRecord& h = GuestRef<AnimRecord>(holder);
  if (h.bank_set == 0) {
    if (const uint32_t s = h.bank; s != 0) {
      if (at == 0) {
        Add(list, t);
        inserted = true;
      }
      Add(list, s);
      // The old bank joins the new set before the record's reference to it is released. Its word
      // is then cleared, leaving the set as the record's one source of banks.
      objects::RefCounted16ReleaseF(s);
      h.bank = 0;
    }
  } else {
    const objects::AnimSet& l = GuestRef<objects::AnimSet>(h.bank_set);
    const uint32_t n = std::min<uint32_t>(l.sequence_count, objects::kAnimSetSlots);
    for (uint32_t k = 0; k < n; ++k) {
      // The new bank goes in ahead of the old one at that position: A, B, C with position 1
      // becomes A, new, B, C. A position at or past the old count never matches here and is
      // handled by the append after the loop.
      if (k == at) {
        Add(list, t);
        inserted = true;
      }
      Add(list, l.sequences[k]);
    }
  }
  if (!inserted) Add(list, t);
  // Attaching comes last because the loop above still reads the old set through the record.
  characters::AnimRecordSetBankSet(holder, list);
}
TARN_GUEST_FUNCTION(NativeAnimHolderAddChainTable);

void NativeAnimItemListsCreate(uint32_t n) {
  const uint32_t holder = CurrentAnimHolder();
  if (holder == 0) return;
  const uint32_t playback = characters::AnimRecordPlayback(holder);
  // The old items are freed while the list still points to them; initialising first would lose
  // their addresses.
  characters::AnimControlItemsFree(playback);
  const uint32_t list = playback + uint32_t(offsetof(characters::AnimPlaybackRecord, items));
  CompactArrayInit16(list, uint8_t(n));
  characters::AnimCompactList& items = Items(holder);
  // The count never exceeds the room obtained. Only the low byte of n is used, so a request for
  // 300 items asks for 44.
  items.count = std::min(items.capacity, uint8_t(n));
  // Each item starts without targets; its value and fill, which only the item's own set-up gives,
  // start at 0 rather than at what the heap left there.
  for (uint32_t i = 0; i < items.count; ++i) {
    GuestRef<AnimControlItem>(items.data + uint32_t(sizeof(AnimControlItem)) * i) = AnimControlItem{};
  }
}
TARN_GUEST_FUNCTION(NativeAnimItemListsCreate);

void NativeAnimItemListInit(uint32_t i, uint32_t capacity) {
  const uint32_t holder = CurrentAnimHolder();
  if (holder == 0) return;
  const uint32_t at = Item(holder, i & 0xFF, "NativeAnimItemListInit");
  if (at == 0) return;
  const uint32_t targets = at + uint32_t(offsetof(AnimControlItem, targets));
  // The item's previous targets are released before the list is initialised again, so an item can
  // be set up more than once.
  characters::AnimU16ListFree(targets);
  core::ByteArrayInit(targets, uint8_t(capacity));
  AnimControlItem& item = GuestRef<AnimControlItem>(at);
  // The count covers the whole room from the start, while fill tells how many targets have been
  // written.
  item.targets.count = std::min(item.targets.capacity, uint8_t(capacity));
  // Targets not yet written drive nothing (code 0) rather than what the heap left there.
  for (uint32_t k = 0; k < item.targets.capacity; ++k) {
    GuestRef<orvix::be<uint32_t>>(item.targets.data + uint32_t(sizeof(AnimControlTarget)) * k) = 0;
  }
  item.value = characters::kAnimK0;
  item.fill = 0;
}
TARN_GUEST_FUNCTION(NativeAnimItemListInit);

void NativeAnimItemListAdd(uint32_t i, uint32_t kind, uint32_t value, uint32_t mode) {
  const uint32_t holder = CurrentAnimHolder();
  if (holder == 0) return;
  const uint32_t at = Item(holder, i & 0xFF, "NativeAnimItemListAdd");
  if (at == 0) return;
  AnimControlItem& item = GuestRef<AnimControlItem>(at);
  // fill is the write position: with room for 3 and fill 2 the target lands in slot 2 and fill
  // becomes 3, after which the next call is refused. Since fill stays below a byte-sized capacity
  // here, adding 1 cannot wrap.
  const uint8_t p = item.fill;
  if (item.targets.data == 0 || p >= item.targets.capacity) {
    ORVIX_LOG_WARN(core::CoreLog(), "NativeAnimItemListAdd: item {} holds {} targets; target {} refused", i & 0xFF,
                   item.targets.capacity, p);
    return;
  }
  AnimControlTarget& target = GuestRef<AnimControlTarget>(item.targets.data + uint32_t(sizeof(AnimControlTarget)) * p);
  target.index = uint16_t(value);
  target.code = TargetCode(uint8_t(kind), uint8_t(mode));
  item.fill = uint8_t(p + 1);
}
TARN_GUEST_FUNCTION(NativeAnimItemListAdd);

float NativeAnimItemListGetValue(uint32_t i) {
  const uint32_t holder = CurrentAnimHolder();
  if (holder == 0) return characters::kAnimK0;
  const uint32_t at = Item(holder, i & 0xFF, "NativeAnimItemListGetValue");
  // A missing item and an item whose value is 0 give the same answer.
  return at != 0 ? float(GuestRef<AnimControlItem>(at).value) : characters::kAnimK0;
}
TARN_GUEST_FUNCTION(NativeAnimItemListGetValue);

}  // namespace tarn::natives
