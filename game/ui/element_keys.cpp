/*
 * Plays an element as a keyframe timeline: the element owns a target and a list of key records in
 * frame order, and a time is turned into the key in force. ElementSetTime and ElementAdvance both
 * go through ElementApplyTime, which finds that key, stores its index in the packed state word,
 * drives the target's current part and runs the key's actions; the time then goes on to the
 * target. The search stops at the first later key, so it depends on the order that
 * ElementElementListInsertSorted keeps. Objects are named by 32-bit guest addresses, with 0 for
 * none.
 */
#include "game/ui/element_binary_records.h"
#include "game/ui/element_keys.h"

#include "bridge/guest_stack_frame.h"
#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/ui/element_draw_state.h"
#include "game/ui/element_ease.h"
#include "game/ui/element_parts.h"
#include "game/ui/element_actions.h"
#include "game/ui/element_calls.h"
#include "game/ui/element_draw.h"
#include "game/ui/element_child.h"
#include "game/ui/element_list_box.h"
#include "game/ui/element_node.h"
#include "game/ui/element_owner.h"
#include "orvix/console/heaps.h"
#include "orvix/console/memory_routines.h"
#include "orvix/registration/guest_function.h"

namespace tarn::ui {

using core::GuestRef;

bridge::PlacedGuestGlobal<ElementClassTable> g_element_table{"ui.element_table"};

namespace {

constexpr uint32_t kFreeFlag = 0x1;
// Handed to the delete slots of the target and the key records; it is the same bit that
// ElementDeletingDtor tests before it frees the memory.
constexpr uint32_t kDestroyFlags = 1;

ElementChildLink& Element(uint32_t element) { return GuestRef<ElementChildLink>(element); }
// Guest pointers take 4 bytes: begin 0x1000 and end 0x100C count 3. A vector without storage, or
// with its end before its begin, counts as empty.
uint32_t Count(const ElementPtrVector& v) { return v.begin != 0 && v.end >= v.begin ? (v.end - v.begin) / 4 : 0; }

// The element's key list, made empty when it has none; 0 when it cannot be had.
uint32_t KeyList(uint32_t element) {
  if (const uint32_t list = Element(element).entries; list != 0) return list;
  const uint32_t list = MallocThunk(sizeof(ElementPtrVector));
  if (list == 0) return 0;
  // Cleared before the element points to it: zero fields are what Count and the capacity test read
  // as no storage.
  GuestRef<ElementPtrVector>(list) = ElementPtrVector{};
  Element(element).entries = list;
  return list;
}

}  // namespace

uint32_t ElementCtor(uint32_t element, uint32_t target) {
  ElementChildLink& e = Element(element);
  e.class_table = g_element_table.address();
  e.name_id = 0;
  e.target = target;
  e.entries = 0;
  e.listener = 0;
  // Bits 0 to 16 survive from what the memory already held. The index starts at 0, not at
  // kElementKeyIndexNone, so a first ElementApplyTime that lands on key 0 sees no change and runs
  // no actions unless ElementSetIndexNone came before.
  e.step_word = e.step_word & kElementStateKept;
  e.state = uint8_t(e.state | kElementVisible);
  return element;
}

void ElementDtor(uint32_t element) {
  ElementChildLink& e = Element(element);
  e.class_table = g_element_table.address();
  if (const uint32_t target = e.target; target != 0) ElementCallSlot(target, kTargetSlotDelete, kDestroyFlags);
  Element(element).target = 0;
  if (const uint32_t list = Element(element).entries; list != 0) {
    // The records go first, then the pointer storage, then the vector itself, because each is
    // reached through the next.
    for (uint32_t i = 0; i < Count(GuestRef<ElementPtrVector>(list)); ++i) {
      const uint32_t record = GuestRef<be<uint32_t>>(GuestRef<ElementPtrVector>(list).begin + 4 * i);
      if (record != 0) ElementCallSlot(record, 0, kDestroyFlags);
    }
    ElementPtrVector& v = GuestRef<ElementPtrVector>(list);
    if (v.begin != 0u) orvix::console::GuestOperatorDelete(v.begin);
    v = ElementPtrVector{};
    orvix::console::GuestOperatorDelete(list);
    Element(element).entries = 0;
  }
  ElementDropListeners(element);
  ElementBaseInit(element);
}

uint32_t ElementDeletingDtor(uint32_t element, uint32_t flags) {
  ElementDtor(element);
  // Without the flag the caller keeps the storage. After the free, the returned address must not
  // be read through.
  if (flags & kFreeFlag) orvix::console::GuestOperatorDelete(element);
  return element;
}
TARN_GUEST_FUNCTION(ElementDeletingDtor);

void ElementTablesStaticInit() {
  g_element_table->slots[kLinkSlotDelete] = TARN_GUEST_ADDRESS(ElementDeletingDtor);
  g_element_table->slots[kClassSlotAccept] = TARN_GUEST_ADDRESS(ElementAcceptVisitorE);
}
TARN_GUEST_FUNCTION(ElementTablesStaticInit);

// The cast to signed makes the shift carry the sign down: a word of 0xFFE00000 gives -2.
int32_t ElementKeyIndex(uint32_t element) { return int32_t(uint32_t(Element(element).step_word)) >> kElementKeyIndexShift; }

int32_t ElementDrawMode(uint32_t element) {
  // Shifting left by 12 drops the key index and puts bit 19 at the sign; shifting back by 29
  // leaves three signed bits. 0x000E0000 becomes 0xE0000000 and then -1.
  return int32_t(uint32_t(Element(element).step_word) << (31 - kElementKeyIndexShift + 1)) >> 29;
}

void ElementSetKeyIndex(uint32_t element, int32_t index) {
  ElementChildLink& e = Element(element);
  // The low 20 bits, draw mode included, stay as they are. Index bits above the twelfth are lost
  // without notice, so a caller with a large index has to read it back, as ElementApplyTime does.
  e.step_word = (uint32_t(index) << kElementKeyIndexShift) | (e.step_word & ((1u << kElementKeyIndexShift) - 1));
}

void ElementSetIndexNone(uint32_t element) { ElementSetKeyIndex(element, kElementKeyIndexNone); }

bool ElementElementListReserve(uint32_t element, uint32_t count) {
  // Even a count of 0 gives the element an empty list, and a list made here stays when the storage
  // below cannot be had.
  const uint32_t list = KeyList(element);
  if (list == 0) return false;
  ElementPtrVector& v = GuestRef<ElementPtrVector>(list);
  const uint32_t capacity = v.begin != 0 && v.storage_end >= v.begin ? (v.storage_end - v.begin) / 4 : 0;
  if (count <= capacity) return true;
  if (count > kElementVectorMaxCount) {
    ElementRaiseError();
    return false;
  }
  // The new block is obtained before the old one is given up, so a failed allocation leaves the
  // keys untouched. Here count is above the capacity, so the existing pointers fit.
  const uint32_t storage = MallocThunk(count * 4);
  if (storage == 0) return false;
  const uint32_t n = Count(v);
  if (n != 0) orvix::console::GuestMemmove(storage, v.begin, n * 4);
  if (v.begin != 0u) orvix::console::GuestOperatorDelete(v.begin);
  ElementPtrVector& w = GuestRef<ElementPtrVector>(list);
  w.begin = storage;
  w.end = storage + n * 4;
  w.storage_end = storage + count * 4;
  return true;
}

bool ElementElementListInsertSorted(uint32_t element, uint32_t record) {
  const uint32_t list = KeyList(element);
  if (list == 0) return false;
  const int32_t frame = ElementKeyFrame(GuestRef<ElementChildEntry>(record).key_word);
  const uint32_t n = Count(GuestRef<ElementPtrVector>(list));
  if (!ElementVectorGrow(list, 4, kElementVectorMaxCount, n + 1)) return false;
  // Taken after the growth, which can replace the storage; an earlier begin could be stale.
  ElementPtrVector& v = GuestRef<ElementPtrVector>(list);
  uint32_t at = 0;
  // Stops at the first record with a greater frame, so equal frames keep their order of insertion:
  // frame 10 into 0, 10, 10, 20 goes to position 3.
  while (at < n) {
    const uint32_t r = GuestRef<be<uint32_t>>(v.begin + 4 * at);
    if (r != 0 && ElementKeyFrame(GuestRef<ElementChildEntry>(r).key_word) > frame) break;
    ++at;
  }
  const uint32_t slot = v.begin + 4 * at;
  if (at < n) orvix::console::GuestMemmove(slot + 4, slot, (n - at) * 4);
  GuestRef<be<uint32_t>>(slot) = record;
  v.end = v.end + 4u;
  return true;
}

int32_t ElementFindKeyIndex(uint32_t element, float time, float scale) {
  const uint32_t list = Element(element).entries;
  if (list == 0) return -1;
  const ElementPtrVector& v = GuestRef<ElementPtrVector>(list);
  const uint32_t n = Count(v);
  if (n == 0) return -1;
  // With scale 0.05 and frames 0, 10 and 20 the keys lie at 0, 0.5 and 1.0; time 0.7 stops at i =
  // 2 and gives 1. Of several keys at one frame the last is chosen.
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t r = GuestRef<be<uint32_t>>(v.begin + 4 * i);
    const float key_time = float(ElementKeyFrame(GuestRef<ElementChildEntry>(r).key_word)) * scale;
    if (time < key_time) return int32_t(i) - 1;
  }
  return int32_t(n) - 1;
}

uint32_t ElementRecordActionCount(uint32_t record) {
  const uint32_t actions = GuestRef<ElementChildEntry>(record).actions;
  return actions != 0 ? Count(GuestRef<ElementPtrVector>(actions)) : 0;
}

namespace {

uint32_t KeyAt(uint32_t element, uint32_t i) {
  return GuestRef<be<uint32_t>>(GuestRef<ElementPtrVector>(Element(element).entries).begin + 4 * i);
}
float KeyTime(uint32_t record, float scale) { return float(ElementKeyFrame(GuestRef<ElementChildEntry>(record).key_word)) * scale; }
int32_t KeyEase(uint32_t record) {
  // The curve is the signed four-bit field just below bit kChildIdShift; the left shift removes
  // the bits above it, the right shift those below.
  return int32_t(uint32_t(GuestRef<ElementChildEntry>(record).key_word) << (31 - kChildIdShift + 1)) >> 28;
}

}  // namespace

void ElementApplyTime(uint32_t element, float time, int32_t rate, bool run_actions) {
  const uint32_t list = Element(element).entries;
  if (list == 0) return;
  const int32_t old = ElementKeyIndex(element);
  const float scale = float(rate) * kElementFrameDuration;
  const int32_t i = ElementFindKeyIndex(element, time, scale);
  // Stored even when it is -1, so going back before the first key and reaching it again counts as
  // a change.
  ElementSetKeyIndex(element, i);
  const int32_t index = ElementKeyIndex(element);
  if (index == -1) return;
  // The field holds -2048 to 2047: key 2048 reads back as -2048 and is not applied.
  if (index != i) {
    // A list longer than the index field holds: the key cannot be told apart from another.
    ORVIX_LOG_WARN(core::CoreLog(), "Element {:08X}: key {} past the key index field", element, i);
    return;
  }
  const uint32_t n = Count(GuestRef<ElementPtrVector>(list));
  const uint32_t key = KeyAt(element, uint32_t(i));
  const uint32_t target = Element(element).target;
  const uint32_t part = target != 0 ? uint32_t(GuestRef<be<uint32_t>>(target + 4)) : 0;
  if (part != 0) {
    const uint32_t next = uint32_t(i) + 1 < n ? KeyAt(element, uint32_t(i) + 1) : 0;
    // The curve belongs to the key being approached, not to the one in force.
    if (next != 0 && KeyEase(next) != 0) {
      bridge::GuestStackFrame frame;
      const uint32_t tween = frame.Local<ElementTweenRecord>().address();
      const float t0 = KeyTime(key, scale), t1 = KeyTime(next, scale);
      // The first two values are the span and the time already spent in it: between keys at 0.5
      // and 1.0, time 0.7 gives 0.5 and 0.2.
      GuestRef<ElementTweenRecord>(tween) = ElementTweenRecord{t1 - t0, time - t0, KeyEase(next), 1u,
                                                               GuestRef<ElementChildEntry>(key).drawable,
                                                               GuestRef<ElementChildEntry>(next).drawable};
      ElementCallSlot(part, kPartSlotTween, tween, uint32_t{1});
    } else {
      // Without a curve, or on the last key, the part takes the key's own drawable, again on every
      // call and not just when the key changes.
      ElementCallSlot(part, kPartSlotCopy, uint32_t(GuestRef<ElementChildEntry>(key).drawable));
    }
  }
  // Only the key landed on runs its actions: a jump from key 1 to key 4 passes over those of 2 and
  // 3. A move backwards to another key counts too.
  if (ElementKeyIndex(element) == old || !run_actions) return;
  for (uint32_t j = 0; j < ElementRecordActionCount(key); ++j) {
    const uint32_t action = GuestRef<be<uint32_t>>(GuestRef<ElementPtrVector>(GuestRef<ElementChildEntry>(key).actions).begin + 4 * j);
    if (action != 0) ElementActionRun(action);
  }
}

void ElementSetTime(uint32_t element, float time, int32_t rate, bool run_actions) {
  ElementApplyTime(element, time, rate, run_actions);
  // The target is fetched after the actions have run, and gets the time even when the element has
  // no keys.
  if (const uint32_t target = Element(element).target; target != 0) ElementCallSlot(target, kTargetSlotClock, time);
}

void ElementAdvance(uint32_t element, float time, float dt, int32_t rate, bool run_actions) {
  // dt takes no part in choosing the key: time is the moment to show, and dt is only passed on to
  // the target.
  ElementApplyTime(element, time, rate, run_actions);
  if (const uint32_t target = Element(element).target; target != 0) ElementCallSlot(target, kTargetSlotAdvance, time, dt);
}

}  // namespace tarn::ui
