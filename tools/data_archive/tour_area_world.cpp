// The tour's own area world: a top-level world whose third part is its area list, the list of one
// area object, and that object, a counted record owning its area record read with its outline.
// The outline's corners carry unit directions into the square (their bisectors), which the natives
// that step off the nearest edge follow.
#include <array>
#include <cstdint>

#include "tools/data_archive/tour_world.h"
#include "tools/level_records/level_record_writer.h"

namespace tarn::tools {

void AddTourAreaWorld(DataArchiveWriter& w) {
  constexpr uint8_t kOwnAreaWithOutline = 0x02 | 0x40;
  constexpr float x = kTourAreaCentre[0], y = kTourAreaCentre[1], h = kTourAreaHalfSize, r = 0.70710678f;
  AreaBlockData area;
  area.area_id = kTourAreaRecordId;
  area.with_outline = true;
  area.outline.vertices = {{x - h, y - h, 0}, {x + h, y - h, 0}, {x + h, y + h, 0}, {x - h, y + h, 0}};
  area.outline.polygon_sizes = {4};
  // Counter-clockwise from the lower left corner, each ray naming the edge that leaves its corner.
  area.outline.rays = {{r, r, 0.0f}, {-r, r, 1.0f}, {-r, -r, 2.0f}, {r, -r, 3.0f}};
  area.lowest = -1.0f;
  area.highest = 3.0f;
  CountedRecordDesc d;
  d.flags = kOwnAreaWithOutline;
  d.area = area;
  d.word = 0;
  d.mask = kTourAreaKinds;
  AddLevelRecord(w, kTourAreaObjectId, kCountedRecordTypeCode, WriteCountedRecord(d));
  const WorldBlock list = WorldEntryVectorBlock({kTourAreaObjectId});
  w.Add(kTourAreaListId, kWorldEntryVectorType, list.ids, list.bytes);
  const WorldBlock header = WorldHeaderBlock(WorldHeaderDesc{.third = kTourAreaListId});
  w.Add(kTourAreaWorldId, kWorldHeaderType, header.ids, header.bytes);
}

}  // namespace tarn::tools
