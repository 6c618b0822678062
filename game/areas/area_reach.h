// The game objects standing in an area (TableRecord::objects) and the reachability of one area from
// another through connections and through object chains whose far end stands in an area.
#pragma once

#include <cstdint>

#include "bridge/guest_global.h"
#include "orvix/memory/byte_order.h"

namespace tarn::areas {

// The stamp of the running reachability search: an area whose TableRecord::visit_stamp equals it
// has been entered by that search.
extern bridge::PlacedGuestGlobal<orvix::be<uint16_t>> g_area_search_stamp;  // area search stamp

// The object's AreaAgent: its extension's area-side record when the type word has both kAreaQuery
// and kExtension; 0 otherwise.
uint32_t ObjectAreaAgent(uint32_t object);

// The chain record (objects::CountedRecord40) of an object that is a usable chain link, else 0.
uint32_t LinkObjectChain(uint32_t object);
// The object at the chain's other end from object: the last element's when element 0 is object,
// else element 0's; 0 without elements.
uint32_t ChainExitObject(uint32_t chain, uint32_t object);
// The area that the object's agent stands in, or 0.
uint32_t ObjectStandingArea(uint32_t object);
// Adds the object to the area's object list (add non-zero; once only) or takes it out (add 0; the
// last element fills its place). Taking out an object whose agent has its own outline merged first
// withdraws that outline.
void AreaTrackObject(uint32_t area, uint32_t object, uint8_t add);

// The stamp of a record that no search has entered yet.
inline constexpr uint16_t kUnsearchedStamp = 0;

// Starts a new search: the stamp moves on by one, wrapping past kUnsearchedStamp.
void AreaSearchStampAdvance();
// 1 when target can be reached from area through connections and chains within the current search
// (each area is entered once per stamp), else 0. Connections and chain ends without an area are
// passed over.
uint32_t AreaReachable(uint32_t area, uint32_t target);

}  // namespace tarn::areas
