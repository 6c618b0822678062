// What the natives share: the script's current object, and the steps that natives which move or
// reshape it run on it.
//
// Natives are guest routines that the script VM calls by their index in its native table, with the
// script's arguments in source order and their result narrowed to the declared width; truth results
// are 1 or 0. The current object is the ScriptVm's target object, read afresh on every call. A native
// that finds no current object changes nothing and gives 0.
#pragma once

#include <cstdint>

#include "game/core/guest_ref.h"
#include "game/math/types.h"
#include "game/objects/game_object.h"

namespace tarn::natives {

// Image constants of the one role and of the small tolerance that natives compare magnitudes with
// (by bit pattern).
inline constexpr float kOne = 1.0f;
inline constexpr float kVectorTolerance = 1.0e-6f;

inline objects::GameObject& Object(uint32_t object) { return core::GuestRef<objects::GameObject>(object); }
inline math::Vec3& VecAt(uint32_t address) { return core::GuestRef<math::Vec3>(address); }

// The length of (x, y, z) as the natives compute it: y·y first, then x and z by fused
// multiply-adds, and an exact square root.
float FusedLength(float x, float y, float z);

// The position of an object that a script named: false for a word that is no readable object or
// whose transform record cannot be read.
bool ObjectPositionRead(uint32_t object, math::Vec3f& out);

// The current GameObject, or 0 when the script has none or its record and parts (transform,
// extension, bounds record) are not all writable guest memory (refused, logged).
uint32_t CurrentObject();
// The VM's target word as it stands, for natives that only hand it on and read nothing through it.
uint32_t CurrentObjectWord();

// A GameObject a script named: the object when it is a live object (objects::GameObjectIsLive)
// whose record and parts are readable guest memory; 0 for 0, and 0 with RefuseScriptAddress's log
// line for anything else.
uint32_t ScriptObjectOrZero(const char* native, uint32_t object);
// The same for a native that follows the object's deeper records and its children (a copy): the
// whole tree reachable (objects::GameObjectTreeReachable).
uint32_t ScriptObjectTreeOrZero(const char* native, uint32_t object);

// The object's child list (component record +36), 0 when it has none; its child count, and child i
// (which the caller keeps below the count).
uint32_t ObjectChildTable(uint32_t object);
uint32_t ObjectChildCount(uint32_t list);
uint32_t ObjectChildAt(uint32_t list, uint32_t index);

// Sets the linked record's moved byte to mark when the object has an idle linked record; a mark of
// 0 does nothing.
void ObjectMarkLinkedRecord(uint32_t object, uint8_t mark);

// Updates an object that has a bounds box and no update pending or always due, with the update
// request raised around the update and cleared afterwards.
void ObjectRefreshIfUnmarked(uint32_t object);

}  // namespace tarn::natives
