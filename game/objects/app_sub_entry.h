// The collector's mark of a 16-byte sub-entry of the world controller's 32-byte entries, until the
// sub-entry's own fields are known to the object services.
#pragma once

#include <cstdint>

namespace tarn::objects {

inline constexpr uint32_t kAppSubEntryBytes = 16;

// Leaves the sub-entry as it is: nothing is kept alive through it.
void GcMarkAppSubEntry(uint32_t sub_entry);

}  // namespace tarn::objects
