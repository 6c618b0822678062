// The world controller's entry list (WorldController::physics_record: a core::ShortArray of
// entry pointers, a slot may be 0): the entries that script natives and the physics, command-list
// and sound code address by the u16 id each holds at +0. The lookup and the collector's mark.
#pragma once

#include <cstddef>
#include <cstdint>

#include "orvix/memory/byte_order.h"

namespace tarn::objects {

// The fields every entry of the list starts with; the rest belong to its users.
struct WorldEntryHead {
  orvix::be<uint16_t> id;
};
static_assert(sizeof(WorldEntryHead) == 2);

// The first entry in slot order whose id equals the low 16 bits of id, or 0. The first argument
// is not read: the controller comes from its global on every call. No controller, no list or an
// empty list find nothing; no slot past the list's capacity is read.
uint32_t FindGlobalEntryById16(uint32_t ignored, uint32_t id);

// The collector's mark of the controller, before its other fields: the controller's block once,
// then the list word relocated and the list, once, marked with its slots' objects. An already
// marked controller is left as it is, its list included.
void GcMarkWorldEntryList(uint32_t controller);

}  // namespace tarn::objects
