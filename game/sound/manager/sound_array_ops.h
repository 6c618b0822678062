// The manager's container steps over the engine's growable array (SoundDynArray: capacity, count,
// data, its storage behind a word holding the places allocated) and its ordered tree: element
// access, gap making and appends, a word search, the unsigned-key find, tree positions, and the
// container debug report.
#pragma once

#include <cstdint>

#include "game/sound/sound_engine_globals.h"

namespace tarn::sound {

// The container debug report: logged, no other effect.
void SoundAssertFailed236(const char* message);

// Element index of an array of element_size-byte elements; 0 (reported) for an index at or past
// the count, so that no caller's index reaches past the live elements.
uint32_t SoundArrayAtSized(uint32_t array, uint32_t index, uint32_t element_size);
uint32_t SoundArrayAt4(uint32_t array, uint32_t index);   // words
uint32_t SoundArrayAt16(uint32_t array, uint32_t index);  // four-word records
uint32_t SoundArrayAt32(uint32_t array, uint32_t index);  // SoundObjectItem

// Room for new_count elements with a gap of new_count - count places at position (the elements
// from position on move to the end of the new range, the last first). The count is not changed.
// Growth: exact gives new_count, else max(new_count, capacity + capacity / 2). False, with the old
// storage, capacity and count kept, when the storage cannot be had or position is past the count.
// Without a new block the capacity word keeps its value (kKeep) or records new_count (kRecordWanted).
enum class SoundCapacityRule : uint8_t { kKeep, kRecordWanted };
bool SoundArrayMakeGapSized(uint32_t array, uint32_t new_count, uint32_t position, uint8_t exact,
                            uint32_t element_size, SoundCapacityRule rule = SoundCapacityRule::kKeep);
bool SoundArrayMakeGap16(uint32_t array, uint32_t new_count, uint32_t position, uint8_t exact);
bool SoundArrayMakeGap4(uint32_t array, uint32_t new_count, uint32_t position, uint8_t exact);

// Appends a copy of the four-word element; false (array unchanged) when there is no room.
bool SoundEntryArrayAppend(uint32_t array, uint32_t element);
// Sets the count of a word array: growth reserves exactly and fills with word; false (array
// unchanged) when there is no room. A shrink keeps the storage and capacity.
bool SoundWordArrayResize(uint32_t array, uint32_t new_count, uint32_t word);
// Closes the gap that removing count - new_count words at first leaves: the new_count - first
// words behind the gap move down to first, in ascending order. The count is not changed (the
// caller sets it). Nothing moves unless first <= new_count < count and the array has storage.
void SoundWordArrayCloseGap(uint32_t array, uint32_t new_count, uint32_t first);

// Stores in result the first position in [first, last) whose word equals value, else last.
uint32_t SoundWordFind(uint32_t result, uint32_t first, uint32_t last, uint32_t value);
// The same position, returned.
uint32_t SoundWordFindAt(uint32_t first, uint32_t last, uint32_t value);

// (The unsigned 32-bit find is SoundTreeFindB, manager/sound_manager_services.h.)
// A tree position is a word holding a node (the header for end).
// (The step back is SoundTreeIterPrev, core/sound_containers.h.)
uint32_t SoundTreeIterValue(uint32_t position);  // the node's {key, value}; 0 for a null node

}  // namespace tarn::sound
