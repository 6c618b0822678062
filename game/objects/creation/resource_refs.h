// References by id to loaded resources: a game object's reference to a parameter record (kind
// 0x40C5) or an entry array (kind 0x4113), whose layout follows the kind that the directory gives
// the id; and the deferred completion that turns a variant set (kind 0x0DF4) resolved into an
// object's owner link into a reference slot holding the set's current element.
#pragma once

#include <cstddef>
#include <cstdint>

#include "orvix/memory/byte_order.h"

namespace tarn::core {
class LoadStream;
}

namespace tarn::objects {

using orvix::be;

struct RefKind {
  static constexpr uint8_t kEntryArray = 0;
  static constexpr uint8_t kParam = 1;
};

struct ParamRef {
  uint8_t kind;  // RefKind::kParam
  uint8_t unset1[3];
  be<float> value;        // the game data's zero
  be<uint32_t> resource;  // ParamRecord, bound by id
};
static_assert(offsetof(ParamRef, value) == 4 && offsetof(ParamRef, resource) == 8 && sizeof(ParamRef) == 12);

struct EntryArrayRef {
  uint8_t kind;  // RefKind::kEntryArray
  uint8_t unset1[3];
  be<uint32_t> zero_record;  // physics::ZeroRecord12Create
  uint8_t byte8;             // 0
  uint8_t byte9;             // 1
  uint8_t unset10[2];
  be<uint32_t> words12[3];   // 0
  uint8_t byte24;            // 0
  uint8_t unset25;
  be<uint16_t> index;        // kNoRefIndex
  be<uint32_t> words28[3];   // 0
  be<uint32_t> resource;     // physics::BodyDefinition, bound by id
  be<uint32_t> words44[2];   // 0
  // physics::PhysicsBodyFlags: the rebuild asked for, so that the first step completion builds the
  // body's slots as it builds a released body's.
  uint8_t flags;
  uint8_t unset53[3];
};
static_assert(offsetof(EntryArrayRef, zero_record) == 4 && offsetof(EntryArrayRef, byte9) == 9);
static_assert(offsetof(EntryArrayRef, words12) == 12 && offsetof(EntryArrayRef, byte24) == 24);
static_assert(offsetof(EntryArrayRef, index) == 26 && offsetof(EntryArrayRef, words28) == 28);
static_assert(offsetof(EntryArrayRef, resource) == 40 && offsetof(EntryArrayRef, words44) == 44);
static_assert(offsetof(EntryArrayRef, flags) == 52);
static_assert(sizeof(EntryArrayRef) == 56);
inline constexpr uint16_t kNoRefIndex = 0xFFFF;

// Reads an id at the stream's id cursor and builds the reference its kind calls for, holding one
// count of the resource (bound now or when it arrives); 0 for no id, an id the directory does not
// know, or one of another kind.
uint32_t ResourceRefCreate(core::LoadStream& s, uint32_t owner);
// The deferred call of an object whose owner link (at target) the registry resolved to the
// variant set of id: the link becomes a RefSlot holding the set, its value the set's current
// element (0 past its elements). An id of another kind, or nothing resolved, leaves the link.
void DeferredRefComplete(uint32_t object, uint32_t unused, uint32_t target, uint32_t id);
// Does nothing.
void EmptyRoutine();

}  // namespace tarn::objects
