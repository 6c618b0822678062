// The collector's mark of a 16-byte sub-entry of the world controller's 32-byte entries, until the
// sub-entry's own fields are known to the object services.
#pragma once

#include <cstdint>

namespace tarn::objects {

inline constexpr uint32_t kAppSubEntryBytes = 16;

// Records its call; the sub-entry holds nothing the collector follows yet.
void GcMarkAppSubEntry(uint32_t sub_entry);

}  // namespace tarn::objects
