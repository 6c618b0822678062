// The object services that the transform accessors and the natives build on: applying a type
// word, the state-flag setter, the linked record's idle test and the object's update.
//
// Only the parts that these callers rely on are built here: the transform (type bits 0x1, 0x2 and
// 0x4), the state-flag rules that need no other subsystem, and the updates of the bounds that the
// transform and the local box define. The render objects, loaded records, parts objects, physics
// records and bounds manager come with their subsystems; until then their type bits change only
// the stored type word, and their side effects do not happen.
#pragma once

#include <cstdint>

namespace tarn::objects {

// The half-size of the box that the update gives an object that has nothing else to define it; it
// is also the value that the update accessors pass (the update does not read its float).
inline constexpr float kDefaultBoxHalfSize = 0.5f;

// Makes the stored type word wanted (completed by the bits its bits imply) and builds or tears down
// the transform record for the transform bits that change (an object has one while bit 0x1 or 0x2
// is set: a matrix with 0x2, else a position): the position and the matrix carry over between the
// forms, a saved half starts as the old saved transform or the identity at the origin.
// The transform record may be replaced: callers read GameObject::transform afresh. When the heap has
// no room for the new record the object keeps its transform and transform bits, logged.
void GameObjectApplyTypeWord(uint32_t object, uint32_t wanted);
// Where the next object that gets bounds without having had any places its default box.
float BoundsPlacementCoordinate();

// Stores the low 16 bits of flags as the state word, after the rules that exclude bit pairs and
// refuse bits the type word does not allow.
void SetObjectFlags(uint32_t object, uint32_t flags);

// The linked record when the type word has bit 0x80, the record exists and it is not busy; else 0.
uint32_t GetLinkedObjectIfIdle(uint32_t object);

// The object's update after a change: with state bit 0x10 the world box is rebuilt from what
// defines the object's extent; without it, objects of type bit 0x20000000 move their local box to
// the position. Anything else returns at once. The float is not read.
void GameObjectUpdate(uint32_t object, float unused);

// The shift of an anchored placement along each of its two screen axes, and the height that the
// placement adds.
inline constexpr float kAnchorStep = 0.5f;
inline constexpr float kAnchorHeight = 1.0f;
inline constexpr uint32_t kAnchorCount = 9;

// Places the object by an anchor of a 3 × 3 grid: column anchor % 3 moves x by -step, 0 or +step,
// row anchor / 3 moves y the same way (an anchor past 8 moves neither); the object goes to
// (x, z + height, -y). Its level record takes full weight and its parts object the anchored bits.
void ObjectPlaceAnchored(uint32_t object, float x, float y, float z, uint32_t anchor);

}  // namespace tarn::objects
