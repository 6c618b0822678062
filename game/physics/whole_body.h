// Operations on a game object's physics body as a whole, for the script natives: on the actors,
// shapes and joints of its current variant. Changes are posted through the command list; only
// the joint releases of BodyDetachActor call the kit scene at once.
#pragma once

#include <cstdint>

namespace tarn::physics {

// Values of the game's data that BodyDetachActor writes into the node matrix it resets.
inline constexpr float kDetachNodeDiagonal = 1.0f;  // the 3 x 3 block's diagonal
inline constexpr float kDetachNodeCorner = 1.0f;    // the matrix's last element

inline constexpr uint32_t kNoPieceValue = 0xFFFFFFFF;

// Command 26 for every actor with a kit actor: mass total / actor count, inertia (m, m, m).
void BodySetTotalMass(uint32_t body, float total);
// Command 43 {record, on} for every non-null actor slot, then for the body's extra actor record.
void BodySetCollision(uint32_t body, uint8_t on);
// Command 41 (on) or 42 with the first and then the second frozen-rotation flag, per kit actor.
void BodyFreezeRotation(uint32_t body, uint32_t on);
// Takes actor slot index out of the body: collision off, asleep, kinematic, every live joint that
// holds it released at once. With keep 0 the node its piece follows is reset to its rest rotation.
// An index past the variant's actors, or a piece node past the object's pose, is left alone.
void BodyDetachActor(uint32_t body, uint32_t object, uint32_t index, uint8_t keep);
// Command 52 for every ordered pair of distinct tagged shapes of actors a and b.
void BodySetPairCollision(uint32_t body, uint32_t object, uint8_t a, uint8_t b, uint8_t on);
// out := (the joint's state, the slot of its first actor, the slot of its second actor) as floats;
// the fallback constant where none answers.
void BodyJointQuery(uint32_t body, uint8_t index, uint32_t out);
// The 16-bit value of element of the piece (tagged shape) or owner element (untagged shape) behind
// shape slot index; kNoPieceValue when there is none.
uint32_t ShapeSlotPieceValue(uint32_t body, uint8_t index, uint32_t element, uint16_t record_index);

}  // namespace tarn::physics
