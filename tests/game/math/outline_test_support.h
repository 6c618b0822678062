// Outline blocks in guest memory for the outline tests, built from host contours.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "game/math/outline.h"
#include "tests/game/math/geometry_test_support.h"

namespace tarn::math::test {

// A vertex as tests write it: z is 0 unless given.
struct Vertex {
  float x, y, z = 0;
  operator Vec3f() const { return {x, y, z}; }
};
using Contour = std::vector<Vertex>;

struct OutlineOptions {
  std::vector<Vec3f> directions = {};     // per-vertex records, when not empty
  std::vector<uint32_t> status = {};      // first words of the status table, when not empty
  uint32_t status_first = 0;
};

class OutlineMemoryTest : public GeometryMemoryTest {
 protected:
  // Lays the contours end to end in one vertex array, with a parallel array of sizes to tell them
  // apart. Contours of 4 and 3 points give contour_count 2, vertex_count 7 and sizes {4, 3}, so
  // the second contour starts at vertex 4.
  OutlineInfo* MakeOutline(const std::vector<Contour>& contours, const OutlineOptions& options = {}) {
    uint32_t total = 0;
    for (const Contour& c : contours) total += uint32_t(c.size());
    OutlineInfo* info = NewArray<OutlineInfo>(1);
    info->contour_count = uint16_t(contours.size());
    // The total is cut to 16 bits, so a test must keep it at 65535 or less.
    info->vertex_count = uint16_t(total);
    // At least one element is allocated, so an outline without vertices still has an array to take
    // the address of.
    Vec3* vertices = NewArray<Vec3>(std::max(total, 1u));
    auto* sizes = NewArray<orvix::be<uint16_t>>(std::max(uint32_t(contours.size()), 1u));
    uint32_t i = 0;
    for (size_t c = 0; c < contours.size(); ++c) {
      sizes[c] = uint16_t(contours[c].size());
      for (const Vertex& v : contours[c]) Store(vertices[i++], v);
    }
    info->vertices = AddressOf(vertices);
    info->contour_sizes = AddressOf(sizes);
    // One record per vertex is up to the caller: the length is not compared with the vertex total.
    if (!options.directions.empty()) {
      Vec3* records = NewArray<Vec3>(uint32_t(options.directions.size()));
      for (size_t k = 0; k < options.directions.size(); ++k) Store(records[k], options.directions[k]);
      info->vertex_records = AddressOf(records);
    }
    if (!options.status.empty()) {
      OutlineContourStatus* table = NewArray<OutlineContourStatus>(uint32_t(options.status.size()));
      for (size_t k = 0; k < options.status.size(); ++k) table[k].state = options.status[k];
      info->status_table = AddressOf(table);
      info->status_first = options.status_first;
    }
    return info;
  }

};

// The points run counterclockwise seen from +z, and the first is not repeated at the end.
inline const Contour kUnitSquare = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};

}  // namespace tarn::math::test
