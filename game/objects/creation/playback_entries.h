// The load and link handlers of the playback manager's two entry kinds that its start-up
// registers. What they build belongs to the creation entries, which are not built yet: each call
// is recorded, the first of each handler logged, and a load makes no object.
#pragma once

#include <cstdint>

namespace tarn::objects {

inline constexpr uint16_t kPlaybackEntryKindA = 0x0474;
inline constexpr uint16_t kPlaybackEntryKindB = 0x0462;

uint32_t EntryLoad0474(uint32_t element, uint32_t argument);
void EntryLink0474(uint32_t object, uint32_t user);
uint32_t EntryLoad0462(uint32_t element, uint32_t argument);
void EntryLink0462(uint32_t object, uint32_t user);

}  // namespace tarn::objects
