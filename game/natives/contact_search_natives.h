// The contact search: which shapes of an object's candidate objects touch its own shapes, one
// touching pair per call. Where it stopped is packed into the ContactCursor it returns; passing
// that back resumes right after the reported pair, and a cursor with kContactEnd means no pair is
// left. The interface natives call ContactSearchNext for an object of their own.
#pragma once

#include <cstdint>

namespace tarn::natives {

// ContactCursor: bits 0-7 candidate, 8-13 candidate shape, 14-19 own shape, 20-25 first own
// shape, then these; bits 30-31 are carried.
inline constexpr uint32_t kContactFound = 0x04000000;    // in an argument: resume at the candidate itself
inline constexpr uint32_t kContactStart = 0x08000000;    // in an argument: start the shape walk afresh
inline constexpr uint32_t kContactEnd = 0x10000000;      // no further pair
inline constexpr uint32_t kContactRestart = 0x20000000;  // walk the candidate's shapes from the first
inline constexpr uint32_t kContactFirstCall = kContactFound | kContactStart;
inline constexpr uint32_t kContactAnyType = 0xFFFFFFFF;
// Shape indices travel in 6 bits: the search looks at the first 64 slots of a shape list.
inline constexpr uint32_t kContactShapeSlots = 64;

// The next touching pair of self's shapes and its candidates' (those that bear shapes and, unless
// mask is kContactAnyType, have every bit of mask in their type word). An object without a
// current extension, shape list or candidate array simply has no pair.
uint32_t ContactSearchNext(uint32_t cursor, uint32_t self, uint32_t mask);

// The search for the current object; the script's further words are not read.
uint32_t NativeFindNextContact(uint32_t cursor);
uint32_t NativeFindNextContactOfType(uint32_t cursor, uint32_t mask);

}  // namespace tarn::natives
