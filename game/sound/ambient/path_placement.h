// What a placed record sees of its geometry: the portals of its geometry within its range and in
// sight (kept in the record's cache until its cache words are cleared), and the line between two
// placed records; and the diagnostic dump of a portal to a text file of the logs folder.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bridge/guest_global.h"
#include "orvix/memory/byte_order.h"

namespace tarn::sound {

// Slot 3 of the placed records' and the portals' classes (slot 1 is the update pass's upkeep);
// slot 2 of the portals' is the dump.
inline constexpr uint32_t kPathVisiblePortalsSlot = 3;
inline constexpr uint32_t kPathPortalDumpSlot = 2;

// Fills out with the portals of the geometry of the record's position whose squared distance is
// at most the record's range and whose line to it is clear, in the geometry's order; or, while
// both cache words (state 1 and 2) are set, with the cached list. The list found is cached.
void PathPlacementVisiblePortals(uint32_t placed, uint32_t out);
// LineQueryIsClear between the two records' positions, in a's geometry.
uint32_t PathPlacementLineClear(uint32_t a, uint32_t b);

inline constexpr uint32_t kPathDumpTextSize = 48;
// The dump's texts: the file name pattern (with the sequence number), the open mode and the line.
struct PathPortalDumpTexts {
  uint8_t written;
  char name_pattern[kPathDumpTextSize];
  char mode[4];
  char line[kPathDumpTextSize * 2];
};
extern bridge::PlacedGuestGlobal<PathPortalDumpTexts> g_path_portal_dump_texts;
// The number of the next dump file.
extern bridge::PlacedGuestGlobal<orvix::be<uint32_t>> g_path_portal_dump_number;

// Writes one line (the two geometries, the two values and the ends) to a new file named with the
// next sequence number; a file that cannot be opened gets nothing.
void PathPortalDumpToFile(uint32_t portal);

}  // namespace tarn::sound
