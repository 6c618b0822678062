// The tour's own area worlds. The first is of one area object owning its area record read with its
// outline, whose corners carry unit directions into the square (their bisectors), which the natives
// that step off the nearest edge follow. The second is of two areas side by side whose polygons have
// link tables, with a link record across the side they share.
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

void AddTourLinkAreaWorld(DataArchiveWriter& w) {
  constexpr float x = kTourLinkAreaCentre[0], y = kTourLinkAreaCentre[1], h = kTourLinkAreaHalfSize;
  LinkedAreaWorldDesc d;
  d.world_id = kTourLinkAreaWorldId;
  d.list_id = kTourLinkAreaListId;
  d.kinds = kTourLinkAreaKinds;
  for (uint32_t i = 0; i < 2; ++i) {
    const float cx = x + 2.0f * h * float(i);
    const LinkedPolygonDesc square{
        .table_id = kTourLinkTableIds[i],
        .first_corner_id = kTourLinkCornerIds[i],
        .corners = {{cx - h, y - h, 0}, {cx + h, y - h, 0}, {cx + h, y + h, 0}, {cx - h, y + h, 0}}};
    d.areas.push_back({.object_id = kTourLinkAreaObjectIds[i], .area_id = kTourLinkAreaRecordIds[i],
                       .polygons = {square}, .lowest = -1.0f, .highest = 3.0f});
  }
  d.links.push_back({.id = kTourLinkRecordId, .a = {0, 0, kTourLinkedEdges[0]}, .b = {1, 0, kTourLinkedEdges[1]}});
  AddLinkedAreaWorld(w, d);
}

}  // namespace tarn::tools
