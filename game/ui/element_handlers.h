// A control's handler stack: counted references to handler objects, newest last, and the twelve
// dispatch operations that offer one notification to them newest first until one takes it.
//
// A walk calls the entries present when it started, each held by a counted reference until the
// walk ends: a handler pushed during the walk is not called by it, an entry cleared from the stack
// before its turn is skipped, and a handler whose last stack reference goes during the walk is
// destroyed once the walk is over. Dispatches nest on one control at most
// kHandlerDispatchDepthLimit deep, and an outermost walk with the walks it starts calls at most
// kHandlerWalkCallLimit handlers (handlers that dispatch again would otherwise call n^8 of them):
// a dispatch past either bound takes nothing (false), logged once per outermost walk.
#pragma once

#include <cstddef>
#include <cstdint>

#include "orvix/memory/byte_order.h"

namespace tarn::ui {

using orvix::be;

struct ElementHandler {
  be<uint32_t> class_table;  // slot 0 deleting destructor, slot N NotifyN
  be<uint32_t> count;        // IntrusiveRefCounted
  uint8_t enabled;           // 0: skipped by every walk
  uint8_t padding9[3];
};
static_assert(offsetof(ElementHandler, count) == 4 && offsetof(ElementHandler, enabled) == 8);
static_assert(sizeof(ElementHandler) == 12);

inline constexpr uint32_t kHandlerDispatchDepthLimit = 8;
inline constexpr uint32_t kHandlerWalkCallLimit = 4096;

// Counted references: adding one raises the count; releasing one at a count of 0 or 1 destroys the
// object through its deleting destructor (flags 1), else lowers the count. 0 is no object.
void ElementRefAdd(uint32_t object);
void ElementRefRelease(uint32_t object);

// A vector of counted references (ElementPtrVector at vector): push appends a copy of the reference
// and releases the by-value one (false, only that released, when the vector cannot grow); clear
// empties it and then releases each entry, keeping the storage; release also frees the storage.
bool ElementRefVectorPush(uint32_t vector, uint32_t object);
void ElementRefVectorClear(uint32_t vector);
void ElementRefVectorRelease(uint32_t vector);
// The control's handler stack is such a vector. Appends a copy of the reference and releases the by-value one; false (only the by-value
// reference released) when the stack cannot grow.
bool ElementHandlerStackPush(uint32_t control, uint32_t handler);
// Removes every entry and releases its reference; the storage stays.
void ElementHandlerStackClear(uint32_t control);
// The control's destruction: the entries released and the storage freed.
void ElementHandlerStackRelease(uint32_t control);
uint32_t ElementHandlerStackCount(uint32_t control);

// The one walk of every vector of counted handler-shaped objects (a control's handler stack, a
// container's handlers, an element's draw listeners): newest first, enabled entries only, until a
// call answers a non-zero low byte (1, else 0). subject is whose vector it is: nesting is bounded
// per subject; slot only names the walk in the log. A vector held through a pointer field (holder,
// 0 for an embedded vector) may go during the walk: once the field no longer names it, the rest of
// the walk is skipped.
using ElementHandlerCallFn = uint32_t (*)(const void* context, uint32_t handler);
uint32_t ElementHandlerWalk(uint32_t vector, uint32_t holder, uint32_t subject, uint32_t slot,
                            ElementHandlerCallFn call, const void* context);
// Opens one budget for every walk run while it lives (the walks of a layer stack operation and all
// the game code its notifications run): together they call at most kHandlerWalkCallLimit
// handlers, and once that is spent a further walk is refused at once.
class ElementHandlerWalkScope {
 public:
  ElementHandlerWalkScope();
  ~ElementHandlerWalkScope();
  ElementHandlerWalkScope(const ElementHandlerWalkScope&) = delete;
  ElementHandlerWalkScope& operator=(const ElementHandlerWalkScope&) = delete;
};
template <typename F>
uint32_t ElementHandlerWalkWith(uint32_t vector, uint32_t holder, uint32_t subject, uint32_t slot, const F& f) {
  return ElementHandlerWalk(
      vector, holder, subject, slot,
      [](const void* c, uint32_t h) -> uint32_t { return (*static_cast<const F*>(c))(h); }, &f);
}

// Enter, Leave, Activate, ActivateAlternate, the two input operations, press, release, the
// forwarded value, move, pointer enter and pointer leave.
uint32_t ElementHandlerStackDispatch2(uint32_t control);
uint32_t ElementHandlerStackDispatch3(uint32_t control);
uint32_t ElementHandlerStackDispatch4(uint32_t control);
uint32_t ElementHandlerStackDispatch5(uint32_t control);
uint32_t ElementHandlerStackDispatch6(uint32_t control, uint32_t input);
uint32_t ElementHandlerStackDispatch7(uint32_t control, uint32_t input);
uint32_t ElementHandlerStackDispatch8(uint32_t control, uint32_t input);
uint32_t ElementHandlerStackDispatch9(uint32_t control, uint32_t input);
uint32_t ElementHandlerStackDispatch10(uint32_t control, uint32_t value);
uint32_t ElementHandlerStackDispatch11(uint32_t control, uint32_t input);
uint32_t ElementHandlerStackDispatch12(uint32_t control);
uint32_t ElementHandlerStackDispatch13(uint32_t control);

}  // namespace tarn::ui
