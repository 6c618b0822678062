// The tour's own area world, of one area object owning its area record read with its outline. The
// outline's corners carry unit directions into the square (their bisectors), which the natives
// that step off the nearest edge follow.
#include <array>
#include <cstdint>

#include "tools/data_archive/sample_archive.h"
#include "tools/data_archive/tour_world.h"

namespace tarn::tools {

void AddTourAreaWorld(DataArchiveWriter& w) {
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
  AddOwnAreaWorld(w, {.world_id = kTourAreaWorldId, .list_id = kTourAreaListId, .object_id = kTourAreaObjectId,
                       .area = area, .kinds = kTourAreaKinds, .entries = {}});
}

}  // namespace tarn::tools
