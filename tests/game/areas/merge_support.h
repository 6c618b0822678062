// Fixtures of outline merging: areas whose vertices and rays are numbered so that a piece tells
// where each of its vertices and rays came from, connections between them with numbered end
// directions, and readers of the merge records.
#pragma once

#include <set>
#include <vector>

#include "game/areas/area_connections.h"
#include "game/areas/merge_records.h"
#include "tests/game/areas/area_test_support.h"
#include "tests/support/heap_walker.h"

namespace tarn::areas::test {

// A piece as the tests compare it: its area, vertex range and the x of its two rays.
struct PieceView {
  uint32_t area, first, last;
  float first_ray, last_ray;
  bool operator==(const PieceView&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const PieceView& p) {
  return os << "{" << std::hex << p.area << std::dec << " " << p.first << ".." << p.last << " rays " << p.first_ray
            << ", " << p.last_ray << "}";
}

// Ray i of a numbered area has x = i; a connection's first direction has x = 1000 + its first
// vertex and its second 2000 + its second vertex.
inline constexpr float kFirstDirection = 1000, kSecondDirection = 2000;

class MergeTest : public AreaTest {
 protected:

  // An area of contours of the sizes, vertex i at (i, 0) with the ray (i, 0, 0): the numbers
  // of the cut show through.
  uint32_t NumberedArea(const std::vector<uint16_t>& sizes) {
    const uint32_t record = NewArea();
    uint32_t i = 0;
    for (uint16_t size : sizes) {
      for (uint16_t k = 0; k < size; ++k, ++i) PushVertex(record, {float(i), 0, 0}, {float(i), 0, 0});
      EXPECT_TRUE(U16VectorPush(record + uint32_t(offsetof(AreaOutline, polygon_sizes)), size));
    }
    OutlinePolygonCircles(record);
    return record;
  }
  // An area of the polygons with rays (x = vertex index) and circles.
  uint32_t PolygonArea(const std::vector<Polygon>& polygons) {
    const uint32_t record = NewArea();
    uint32_t i = 0;
    for (const Polygon& p : polygons) {
      for (const XY& v : p) PushVertex(record, {v.x, v.y, 0}, {float(i++), 0, 0});
      EXPECT_TRUE(U16VectorPush(record + uint32_t(offsetof(AreaOutline, polygon_sizes)), uint16_t(p.size())));
    }
    OutlinePolygonCircles(record);
    return record;
  }
  // A link table that names area as its own: what a connection's other side points at.
  uint32_t TableOf(uint32_t area) {
    const uint32_t table = NewZeroed(sizeof(LinkTable));
    At<LinkTable>(table).flags = LinkTableBits::kOwnArea;
    At<LinkTable>(table).area_link = area;
    return table;
  }
  // Appends a connection over own_first -> own_second of area to other_first -> other_second
  // of other (0: none).
  uint32_t Connect(uint32_t area, uint16_t own_first, uint16_t own_second, uint32_t other = 0,
                   uint16_t other_first = 0, uint16_t other_second = 0,
                   uint16_t flags = ConnectionBits::kStandsForPassage) {
    EXPECT_LT(Record(area).connection_count, Record(area).connection_capacity) << "the connections would move";
    const uint32_t c = ShortArrayPush448(area + uint32_t(offsetof(TableRecord, connections)));
    EXPECT_NE(c, 0u);
    orvix::console::GuestMemset(c, 0, sizeof(AreaConnection));
    AreaConnection& k = At<AreaConnection>(c);
    k.own_first = own_first;
    k.own_second = own_second;
    k.other_first = other_first;
    k.other_second = other_second;
    k.first_point = {kFirstDirection + own_first, 0, 0};
    k.second_point = {kSecondDirection + own_second, 0, 0};
    k.other_side = other != 0 ? TableOf(other) : 0;
    k.flags = flags;
    k.area = area;
    return c;
  }
  // Connects a's edge a_first -> a_first + 1 with b's edge b_first -> b_first + 1 (both as their
  // own outlines run, so a's first vertex meets b's second): the connection in a stands for the
  // passage, its partner in b does not. Answers a's connection.
  uint32_t Join(uint32_t a, uint16_t a_first, uint16_t a_second, uint32_t b, uint16_t b_first, uint16_t b_second) {
    const uint32_t c = Connect(a, a_first, a_second, b, b_first, b_second);
    Connect(b, b_first, b_second, a, a_first, a_second, 0);
    return c;
  }

  uint32_t NewVector() { return NewZeroed(sizeof(AreaVector)); }
  uint32_t Count(uint32_t vector) { return At<AreaVector>(vector).count; }
  template <typename T>
  uint32_t Element(uint32_t vector, uint32_t i) {
    return At<AreaVector>(vector).data + uint32_t(sizeof(T)) * i;
  }
  uint32_t EntryChains(uint32_t entry) { return entry + uint32_t(offsetof(MergeAreaEntry, chains)); }
  uint32_t RunPieces(uint32_t run) { return run + uint32_t(offsetof(PieceRun, pieces)); }

  std::vector<PieceView> Pieces(uint32_t run) {
    std::vector<PieceView> out;
    for (uint32_t i = 0; i < Count(RunPieces(run)); ++i) {
      const OutlinePiece& p = At<OutlinePiece>(Element<OutlinePiece>(RunPieces(run), i));
      out.push_back({p.area, p.first, p.last, float(p.first_ray.x), float(p.last_ray.x)});
    }
    return out;
  }
  // The pieces of a chain's runs, in order.
  std::vector<PieceView> ChainPieces(uint32_t chain) {
    std::vector<PieceView> out;
    for (uint32_t i = 0; i < Count(chain); ++i) {
      for (const PieceView& p : Pieces(Element<PieceRun>(chain, i))) out.push_back(p);
    }
    return out;
  }
  // The contour words of a vector of chains.
  std::vector<uint32_t> Contours(uint32_t chains) {
    std::vector<uint32_t> out;
    for (uint32_t i = 0; i < Count(chains); ++i) out.push_back(At<OutlineChain>(Element<OutlineChain>(chains, i)).contour);
    return out;
  }

  // The heap blocks in use (not on the fast lists).
  std::set<uint32_t> BlocksInUse() {
    tarn::test::HeapWalk walk;
    EXPECT_TRUE(tarn::test::CheckHeapInvariants(&walk));
    std::set<uint32_t> blocks;
    for (const tarn::test::WalkedBlock& b : walk.blocks) {
      if (b.in_use && !b.fast) blocks.insert(b.address);
    }
    return blocks;
  }

 private:
  // An empty record with room for kConnectionRoom connections: the pieces keep their connections'
  // addresses, so the array must not move.
  static constexpr uint16_t kConnectionRoom = 16;
  uint32_t NewArea() {
    const uint32_t record = TableRecordCreate();
    const uint32_t connections = record + uint32_t(offsetof(TableRecord, connections));
    for (uint16_t i = 0; i < kConnectionRoom; ++i) EXPECT_NE(ShortArrayPush448(connections), 0u);
    Record(record).connection_count = 0;
    return record;
  }
  void PushVertex(uint32_t record, const math::Vec3& vertex, const math::Vec3& ray) {
    EXPECT_TRUE(Vec3VectorPush(record + uint32_t(offsetof(AreaOutline, vertices)), &vertex));
    EXPECT_TRUE(Vec3VectorPush(record + uint32_t(offsetof(AreaOutline, vertex_rays)), &ray));
  }
};

}  // namespace tarn::areas::test
