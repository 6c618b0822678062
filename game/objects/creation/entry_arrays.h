// Entry arrays (kind 0x4113): a body definition of the physics side read from the level data, one
// 20-byte variant per entry, each with its actor (16-byte), shape (12-byte) and joint (100-byte)
// items copied field by field into the in-memory byte order. A block that does not hold what its
// counts say is refused before anything is allocated.
#pragma once

#include <cstdint>

namespace tarn::core {
class LoadStream;
}

namespace tarn::objects {

inline constexpr uint16_t kEntryArrayKind = 0x4113;

// The load handler of kind 0x4113: the physics::BodyDefinition of element's block, or 0.
uint32_t EntryArrayLoad(uint32_t element, uint32_t user);
// One entry block into the variant record at entry (its lists allocated by its counts).
void Entry20Read(uint32_t entry, core::LoadStream& s);
// One item at the byte cursor into the item at item.
void Item16Read(uint32_t item, core::LoadStream& s);
void Item12Read(uint32_t item, core::LoadStream& s);
void Item100Read(uint32_t item, core::LoadStream& s);

}  // namespace tarn::objects
