// The object services: applying a type word, the state-flag setter, the linked record's idle test,
// the object's update and the anchored placement.
//
// The type word's groups make and free every part their bits name, handing the parts that other
// subsystems own to those subsystems' routines. The update writes the world box from the part that defines the object's extent
// and hands the new bounds to the physics-side record.
#pragma once

#include <cstdint>

namespace tarn::objects {

// The half-size of the box that the update gives an object that has nothing else to define it; it
// is also the value that the update accessors pass (the update does not read its float).
inline constexpr float kDefaultBoxHalfSize = 0.5f;

// Makes the stored type word wanted (completed by the bits its bits imply), building the parts of
// the bits it gains and tearing down those of the bits it loses, group by group: transform, render
// object, 8-byte record, animation playback record, physics representation, bounds, owner link and
// the extension's parts. The transform record exists while bit 0x1 or 0x2 is set (a matrix with
// 0x2, else a position): the position and the matrix carry over between the forms, a saved half
// starts as the old saved transform or the identity at the origin, and an idle physics body's
// actors, the parts object and the render object follow a replaced record. Callers read
// GameObject::transform afresh. A part the heap has no room for leaves its bits clear, logged (the
// transform: the object keeps its old one).
void GameObjectApplyTypeWord(uint32_t object, uint32_t wanted);
// Where the next object that gets bounds without having had any places its default box.
float BoundsPlacementCoordinate();

// Stores the low 16 bits of flags as the state word, after the rules that exclude bit pairs and
// refuse bits the type word does not allow.
void SetObjectFlags(uint32_t object, uint32_t flags);

// The linked record when the type word has bit 0x80, the record exists and it is not busy (a
// controller representation is busy: its kind byte is not 0); else 0, also for object 0.
uint32_t GetLinkedObjectIfIdle(uint32_t object);

// The object's update after a change. Without state bit 0x10, an object of type bit 0x20000000
// moves its local box to the position (scaled by the axis lengths with state bit 0x100 and a
// scaled matrix); others are left alone. With it, unless the render object is frozen, the world box
// is rebuilt from the render object's meshes, the light, or a cube of kDefaultBoxHalfSize around
// the position (objects whose parts box themselves get the empty box), widened by the parts
// object's box, and the physics-side record takes the new bounds. Bit 0x80000000 of the bounds
// word is set when a box is written from a defining part. An object without a bounds record or a
// transform, or placed at a position that is not finite (logged), is left alone. The float is not
// read.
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
