// The area record: planar polygons over a height range (an AreaOutline), followed by the area's own
// fields, among them the derived outline whose polygons the planar tests use. This file holds the
// records, their creation, initialisation and release, the info block that hands an outline to the
// math library's outline tests, the polygon lookup by vertex index and the point tests on a record.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/areas/table_record_links.h"
#include "game/math/outline.h"
#include "game/math/types.h"
#include "orvix/memory/byte_order.h"

namespace tarn::areas {

// {data, capacity, count}, counts in elements.
struct AreaVector {
  orvix::be<uint32_t> data;
  orvix::be<uint32_t> capacity;
  orvix::be<uint32_t> count;
};
static_assert(sizeof(AreaVector) == 12);

struct AreaOutline {
  orvix::be<float> min_height;
  orvix::be<float> max_height;
  AreaVector vertices;       // Vec3
  AreaVector polygon_sizes;  // u16 vertices per polygon; polygon 0 the outer boundary
  AreaVector index_list;     // u16
  AreaVector vertex_rays;    // Vec3 per vertex, x and y a planar direction (the edge normals)
  AreaVector ray_edges;      // u16 per vertex
  AreaVector polygon_circles;  // math::ContourCircle per polygon
  orvix::be<uint32_t> change_table;  // a derived outline's change entries, not owned
  orvix::be<uint32_t> change_first;  // the polygon of the change table's entry 0
};
static_assert(offsetof(AreaOutline, vertices) == 8 && offsetof(AreaOutline, polygon_sizes) == 20 &&
              offsetof(AreaOutline, vertex_rays) == 44 && offsetof(AreaOutline, polygon_circles) == 68 &&
              offsetof(AreaOutline, change_table) == 80 && offsetof(AreaOutline, change_first) == 84);
static_assert(sizeof(AreaOutline) == 88);

// An occupant of the area: the change entry of the polygon that its object added to the derived
// outline.
struct AreaChangeEntry {
  orvix::be<uint32_t> state;
  orvix::be<uint32_t> object;
};
static_assert(sizeof(AreaChangeEntry) == 8);

struct TableRecord {
  AreaOutline outline;
  orvix::be<uint32_t> objects;  // game objects, one per own polygon
  orvix::be<uint16_t> object_capacity;
  orvix::be<uint16_t> object_count;
  orvix::be<uint16_t> area_id;  // from the level data; the flag queries match it as the area flags
  uint8_t padding98[2];
  orvix::be<uint32_t> reference100;
  AreaVector link_tables;
  orvix::be<uint32_t> derived;  // the AreaOutline the planar tests use; 0 means the record itself
  uint8_t queued;
  // Set by an outline rebuild that left an outline object out: the own contours are then numbered
  // by the outline objects' outline_contour, no longer by their places among the link tables.
  uint8_t contours_renumbered;
  uint8_t padding122[2];
  AreaVector change_entries;  // AreaChangeEntry
  orvix::be<uint32_t> connections;
  orvix::be<uint16_t> connection_capacity;
  orvix::be<uint16_t> connection_count;
  orvix::be<uint16_t> visit_stamp;
  uint8_t padding146[2];
};
static_assert(offsetof(TableRecord, objects) == 88 && offsetof(TableRecord, object_count) == 94 &&
              offsetof(TableRecord, area_id) == 96 && offsetof(TableRecord, link_tables) == 104 &&
              offsetof(TableRecord, derived) == 116 && offsetof(TableRecord, queued) == 120 &&
              offsetof(TableRecord, contours_renumbered) == 121 &&
              offsetof(TableRecord, change_entries) == 124 && offsetof(TableRecord, connections) == 136 &&
              offsetof(TableRecord, visit_stamp) == 144);
static_assert(sizeof(TableRecord) == 148);

// FindCumulativeIndex's answer for a vertex past every polygon.
inline constexpr uint32_t kNoPolygon = 0xFFFF;

// {data, capacity, count} of u16 vertex indices.
using IndexVector = AreaVector;

// Whether an info block carries an outline's change table (the segment tests then pass over the
// polygons whose entry has state 2).
enum class ChangeTable : uint8_t { kWith = 0, kWithout = 1 };


// A stand-alone outline in the game heap, initialised empty (0 when the heap has no room), and its
// release with its arrays.
uint32_t OutlineCreate();
void OutlineDestroy(uint32_t outline);
// An empty area record (0 when the heap has no room): no vertices or polygons, no area id
// (0xFFFF), derived outline the record itself.
uint32_t TableRecordCreate();
// Initialises the AreaOutline at outline (a record's or one embedded elsewhere): its six arrays
// empty, the vertex arrays reserved for vertex_capacity and the polygon arrays for
// polygon_capacity, no change table, the starting height range. Nothing from +88 on is touched. A
// reservation the heap refuses leaves its array without storage (logged).
void TableRecordInit(uint32_t outline, uint16_t vertex_capacity, uint16_t polygon_capacity);
// Frees the six arrays of the AreaOutline at outline and zeroes their headers and the change table
// words; the height range and everything from +88 on stay. Harmless on empty arrays.
void FreeRecordArrays(uint32_t outline);
// Empties the record before its owner frees it: takes it out of its members' and occupants' agents
// and out of the refresh queue, marks the members' agents for a new area, frees its lists, its
// outline arrays, its separate derived outline, and drops its attached record.
void TableRecordRelease(uint32_t record);

// Fills info from outline: counts (low 16 bits), vertices, polygon sizes, vertex rays, polygon
// circles, and the change table and its first polygon when asked for (0 otherwise).
void TableRecordGetInfo(uint32_t outline, math::OutlineInfo* info, ChangeTable change_table);
// The polygon of outline that holds vertex v, *first its first vertex; kNoPolygon, with *first the
// total of the polygon sizes, when v lies past them.
uint32_t FindCumulativeIndex(uint32_t outline, uint32_t v, orvix::be<uint32_t>* first);
// 1 when point's z lies in the record's height range (both ends included; NaN outside) and its x
// and y inside the polygons of the derived outline.
uint32_t TableRecordContainsPoint(uint32_t record, const math::Vec3* point);
// The same over the derived outline's first polygon only: points in its holes are inside.
uint32_t TableRecordContainsPointOuter(uint32_t record, const math::Vec3* point);

}  // namespace tarn::areas
