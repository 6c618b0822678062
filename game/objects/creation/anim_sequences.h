// The animation sequence records of the level data as the registry builds them: a sequence part
// (type 0x474, AnimSequencePart) is a chain of clip steps whose clips are held only while one of
// the world sections it belongs to is loaded; a sequence (type 0x462, AnimSequence) lists parts.
// Both are counted records whose refresh runs when an already built record is acquired again.
#pragma once

#include <cstdint>

namespace tarn::objects {

inline constexpr uint16_t kAnimSequencePartType = 0x0474;
inline constexpr uint16_t kAnimSequenceType = 0x0462;
inline constexpr uint16_t kAnimSetType = 0x044C;

// The creation routine of type 0x474: u8 n, u8 the byte kept at +5, 6 bytes skipped, the two
// section mask words, then per step its repeat count, step byte, next index and a skipped byte;
// the n clip ids on the id cursor. An active part acquires its clips with the context word and
// measures itself once they are all in. A step count the block cannot hold refuses the record (0).
uint32_t AnimSequenceLoad(uint32_t node, uint32_t context);
// The re-acquire routine of type 0x474: acquires or releases the clips when the part's sections
// come into or go out of the world's loaded sections; nothing while that stays the same.
void AnimSequenceRefresh(uint32_t part, uint32_t context);
// The deferred call that runs once every clip of an activation is in: the part's total frame
// count (characters::AnimChainTotalLength).
void AnimSequenceComplete(uint32_t part, uint32_t node, uint32_t, uint32_t);
// The creation routine of type 0x462: u8 n, u8 the byte kept at +5, u16 the value at +2; n part
// ids (all ones: none) acquired with the sequence as context word.
uint32_t AnimSequenceSetLoad(uint32_t node, uint32_t context);
// The re-acquire routine of type 0x462: AnimSequenceRefresh (part, seq) for every part it holds;
// context is not passed on.
void AnimSequenceSetRefresh(uint32_t seq, uint32_t context);
// A game object's animation holder: the next id binds a sequence (holder +0) or a set (+4) by its
// entry's type, anything else nothing; the holder's bytes 76 to 78 are cleared.
void ObjectLinkRead(uint32_t holder, uint32_t object);

}  // namespace tarn::objects
