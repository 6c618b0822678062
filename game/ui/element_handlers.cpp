/*
 * Offers notifications to vectors of counted handler objects and keeps their references balanced.
 * Each numbered dispatch goes through Walk to ElementHandlerWalk, which copies the entries, holds
 * a reference on each, calls them from newest to oldest until one answers, then lets the
 * references go. Thread-local state shared by nested walks bounds the work: a depth per subject,
 * and a call total that restarts when a walk or scope opens with none running. Pushing consumes
 * the caller's reference, and clearing empties a vector before its entries are released.
 */
#include "game/ui/element_handlers.h"

#include <vector>

#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/ui/element_calls.h"
#include "game/ui/element_child.h"
#include "game/ui/element_list_box.h"
#include "game/ui/element_node.h"
#include "orvix/console/heaps.h"
#include "orvix/console/memory_routines.h"

namespace tarn::ui {

using core::GuestRef;

namespace {

constexpr uint32_t kDeleteSlot = 0;
constexpr uint32_t kFreeFlag = 0x1;

ElementPtrVector& Stack(uint32_t control) { return GuestRef<ElementControl>(control).handlers; }
// A vector without storage (begin 0), or with end before begin, counts as empty. Entries are
// 4-byte addresses, so begin 0x1000 and end 0x100C give 3.
uint32_t Count(const ElementPtrVector& v) { return v.begin != 0 && v.end >= v.begin ? (v.end - v.begin) / 4 : 0; }
// Does no range check: i must be below the vector's count.
uint32_t EntryAt(const ElementPtrVector& v, uint32_t i) { return GuestRef<be<uint32_t>>(v.begin + 4 * i); }

// The controls with dispatches running and how deeply each nests (few at a time; the interface
// runs on one thread).
struct DispatchDepth {
  uint32_t control;
  uint32_t depth;
};
// An entry exists only while its control has a walk running, which keeps the linear searches
// short.
thread_local std::vector<DispatchDepth> t_dispatch_depths;

// The returned reference points into t_dispatch_depths. A nested walk on another control can add
// or remove an entry and invalidate it, so use it before any handler runs.
uint32_t& DepthOf(uint32_t control) {
  for (DispatchDepth& d : t_dispatch_depths) {
    if (d.control == control) return d.depth;
  }
  return t_dispatch_depths.emplace_back(DispatchDepth{control, 0}).depth;
}
// Looks the control up again instead of keeping DepthOf's reference. At depth 0 the last entry is
// moved into the gap, as the order carries no meaning.
void DepthLeave(uint32_t control) {
  for (size_t i = 0; i < t_dispatch_depths.size(); ++i) {
    if (t_dispatch_depths[i].control != control) continue;
    if (--t_dispatch_depths[i].depth == 0) {
      t_dispatch_depths[i] = t_dispatch_depths.back();
      t_dispatch_depths.pop_back();
    }
    return;
  }
}

// The entries a walk calls: in place up to a stack's usual size.
class Snapshot {
 public:
  // The storage is one or the other: 32 entries stay in place, 33 all go to the heap vector.
  explicit Snapshot(uint32_t n) : n_(n) {
    if (n > kInPlace) heap_.resize(n);
  }
  uint32_t& operator[](uint32_t i) { return n_ > kInPlace ? heap_[i] : in_place_[i]; }
  uint32_t size() const { return n_; }

 private:
  static constexpr uint32_t kInPlace = 32;
  uint32_t n_;
  uint32_t in_place_[kInPlace] = {};
  std::vector<uint32_t> heap_;
};

// Whether the handler is still in the vector: at its place when the vector is as the walk found
// it, else anywhere.
bool StillInVector(uint32_t vector, uint32_t holder, uint32_t handler, uint32_t index, uint32_t begin,
                   uint32_t end) {
  // Tested before the vector is read, because a vector its holder no longer names may be gone.
  if (holder != 0 && GuestRef<be<uint32_t>>(holder) != vector) return false;
  const ElementPtrVector& v = GuestRef<ElementPtrVector>(vector);
  // Equal bounds do not prove equal contents: clearing a one-entry vector and pushing another
  // handler restores both, so the place itself is compared.
  if (v.begin == begin && v.end == end) return EntryAt(v, index) == handler;
  for (uint32_t i = 0; i < Count(v); ++i) {
    if (EntryAt(v, i) == handler) return true;
  }
  return false;
}

// The walks running on this thread, the handlers they have called and whether a refusal was
// logged, counted from the outermost walk.
thread_local uint32_t t_open_walks = 0;
thread_local uint32_t t_walk_calls = 0;
thread_local bool t_refusal_logged = false;

// The flag is reset only when an outermost walk or scope starts, so a storm of nested refusals
// gives one line.
void LogRefusalOnce(uint32_t slot, uint32_t subject, const char* why) {
  if (t_refusal_logged) return;
  t_refusal_logged = true;
  ORVIX_LOG_REPEATED_WARN(core::CoreLog(), "Element handlers: dispatch {} on {:08X} refused: {}", slot, subject, why);
}

// The stack is embedded in the control, hence holder 0. The lambdas capture locals by reference,
// which holds because the walk finishes before this returns.
uint32_t Walk(uint32_t control, uint32_t slot, bool with_argument, uint32_t argument) {
  const uint32_t stack = control + uint32_t(offsetof(ElementControl, handlers));
  return with_argument ? ElementHandlerWalkWith(stack, 0, control, slot, [&](uint32_t h) {
    return ElementCallSlot<uint32_t>(h, slot, control, argument);
  })
                       : ElementHandlerWalkWith(stack, 0, control, slot, [&](uint32_t h) {
                           return ElementCallSlot<uint32_t>(h, slot, control);
                         });
}

}  // namespace

// Counts as an open walk without calling anything, so walks started during its life see a non-zero
// count and go on adding to the same total.
ElementHandlerWalkScope::ElementHandlerWalkScope() {
  if (t_open_walks == 0) {
    t_walk_calls = 0;
    t_refusal_logged = false;
  }
  ++t_open_walks;
}

ElementHandlerWalkScope::~ElementHandlerWalkScope() { --t_open_walks; }

uint32_t ElementHandlerWalk(uint32_t vector, uint32_t holder, uint32_t subject, uint32_t slot,
                            ElementHandlerCallFn call, const void* context) {
  // Only an outermost walk resets the total. If the walks so far have called 4000 handlers, 96
  // calls remain for everything nested.
  if (t_open_walks == 0) {
    t_walk_calls = 0;
    t_refusal_logged = false;
  } else if (t_walk_calls >= kHandlerWalkCallLimit) {
    LogRefusalOnce(slot, subject, "the walk called its most handlers");
    return 0;
  }
  uint32_t& depth = DepthOf(subject);
  // With eight walks already open on the subject the ninth is refused. Nothing has been raised
  // yet, so there is nothing to undo.
  if (depth >= kHandlerDispatchDepthLimit) {
    LogRefusalOnce(slot, subject, "nested past the depth bound");
    return 0;
  }
  ++depth;
  ++t_open_walks;
  const ElementPtrVector& v = GuestRef<ElementPtrVector>(vector);
  // v refers to live guest memory that handlers may change, so the starting bounds are copied for
  // StillInVector to compare with.
  const uint32_t begin = v.begin, end = v.end;
  Snapshot entries(Count(v));
  // Every reference is taken before the first call; otherwise one handler could destroy another
  // that is still waiting its turn.
  for (uint32_t i = 0; i < entries.size(); ++i) {
    entries[i] = EntryAt(v, i);
    ElementRefAdd(entries[i]);
  }
  uint32_t taken = 0;
  for (uint32_t i = uint32_t(entries.size()); i-- > 0 && taken == 0;) {
    const uint32_t h = entries[i];
    // Checked at each entry's turn, not up front, since an earlier handler may have cleared the
    // stack or disabled this one.
    if (h == 0 || !StillInVector(vector, holder, h, i, begin, end) || GuestRef<ElementHandler>(h).enabled == 0) continue;
    // Tested again for each entry because walks nested in the previous call spend the same total.
    // Breaking out still reaches the releases and the depth cleanup.
    if (t_walk_calls >= kHandlerWalkCallLimit) {
      LogRefusalOnce(slot, subject, "the walk called its most handlers");
      break;
    }
    ++t_walk_calls;
    // Only the low byte counts: an answer of 0x100 lets the walk go on, 0x101 ends it.
    if ((call(context, h) & 0xFF) != 0) taken = 1;
  }
  // Done while the walk still counts as open, so a dispatch made by a destructor here remains
  // under the same depth and call bounds.
  for (uint32_t i = 0; i < entries.size(); ++i) ElementRefRelease(entries[i]);
  DepthLeave(subject);
  --t_open_walks;
  return taken;
}

void ElementRefAdd(uint32_t object) {
  if (object != 0) GuestRef<ElementHandler>(object).count = GuestRef<ElementHandler>(object).count + 1;
}

void ElementRefRelease(uint32_t object) {
  if (object == 0) return;
  be<uint32_t>& count = GuestRef<ElementHandler>(object).count;
  // Testing before lowering keeps an unsigned count of 0 from wrapping.
  if (count <= 1) {
    ElementCallSlot(object, kDeleteSlot, kFreeFlag);
  } else {
    count = count - 1;
  }
}

// The caller must pass a reference that is already counted: a count of 1 goes to 2 and back to 1,
// now owned by the vector. After a false return the object may have been destroyed.
bool ElementRefVectorPush(uint32_t vector, uint32_t object) {
  const bool grown = ElementVectorGrow(vector, 4, kElementVectorMaxCount, Count(GuestRef<ElementPtrVector>(vector)) + 1);
  if (grown) {
    ElementRefAdd(object);
    ElementPtrVector& v = GuestRef<ElementPtrVector>(vector);
    GuestRef<be<uint32_t>>(v.end) = object;
    v.end = v.end + 4u;
  }
  ElementRefRelease(object);
  return grown;
}

void ElementRefVectorClear(uint32_t vector) {
  // The entries leave the vector before any is released: a destructor may look at it.
  const ElementPtrVector& v = GuestRef<ElementPtrVector>(vector);
  std::vector<uint32_t> entries(Count(v));
  for (uint32_t i = 0; i < entries.size(); ++i) entries[i] = EntryAt(v, i);
  // Keeping begin leaves the storage for later pushes. The loop below runs over the local copy, so
  // a push made by a destructor does not disturb it.
  GuestRef<ElementPtrVector>(vector).end = GuestRef<ElementPtrVector>(vector).begin;
  for (const uint32_t h : entries) ElementRefRelease(h);
}

void ElementRefVectorRelease(uint32_t vector) {
  ElementRefVectorClear(vector);
  ElementPtrVector& v = GuestRef<ElementPtrVector>(vector);
  if (v.begin != 0u) orvix::console::GuestOperatorDelete(v.begin);
  // Zeroing the fields makes a second release find no entries and no storage.
  GuestRef<ElementPtrVector>(vector) = ElementPtrVector{};
}

namespace {
uint32_t StackVector(uint32_t control) { return control + uint32_t(offsetof(ElementControl, handlers)); }
}  // namespace

bool ElementHandlerStackPush(uint32_t control, uint32_t handler) { return ElementRefVectorPush(StackVector(control), handler); }
void ElementHandlerStackClear(uint32_t control) { ElementRefVectorClear(StackVector(control)); }
void ElementHandlerStackRelease(uint32_t control) { ElementRefVectorRelease(StackVector(control)); }

uint32_t ElementHandlerStackCount(uint32_t control) { return Count(Stack(control)); }

// The number is both the class-table slot called on each handler and the one named in the log.
// Slots 6 to 11 pass one value besides the control.
uint32_t ElementHandlerStackDispatch2(uint32_t control) { return Walk(control, 2, false, 0); }
uint32_t ElementHandlerStackDispatch3(uint32_t control) { return Walk(control, 3, false, 0); }
uint32_t ElementHandlerStackDispatch4(uint32_t control) { return Walk(control, 4, false, 0); }
uint32_t ElementHandlerStackDispatch5(uint32_t control) { return Walk(control, 5, false, 0); }
uint32_t ElementHandlerStackDispatch6(uint32_t control, uint32_t input) { return Walk(control, 6, true, input); }
uint32_t ElementHandlerStackDispatch7(uint32_t control, uint32_t input) { return Walk(control, 7, true, input); }
uint32_t ElementHandlerStackDispatch8(uint32_t control, uint32_t input) { return Walk(control, 8, true, input); }
uint32_t ElementHandlerStackDispatch9(uint32_t control, uint32_t input) { return Walk(control, 9, true, input); }
uint32_t ElementHandlerStackDispatch10(uint32_t control, uint32_t value) { return Walk(control, 10, true, value); }
uint32_t ElementHandlerStackDispatch11(uint32_t control, uint32_t input) { return Walk(control, 11, true, input); }
uint32_t ElementHandlerStackDispatch12(uint32_t control) { return Walk(control, 12, false, 0); }
uint32_t ElementHandlerStackDispatch13(uint32_t control) { return Walk(control, 13, false, 0); }

}  // namespace tarn::ui
