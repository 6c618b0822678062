// Merges of areas joined by connections: the merge area list from a chain list, the merged
// record of rows of squares (with a hole), the numbering between area vertices and merged
// vertices both ways, the connections' merge marks, and the merged record's copies of untouched
// contours.
#include "game/areas/merge_lists.h"

#include <gtest/gtest.h>

#include <cmath>

#include "game/areas/outline_append_chain.h"
#include "game/areas/outline_assemble_record.h"
#include "game/areas/outline_entry.h"
#include "game/areas/piece_list_free.h"
#include "tests/game/areas/merge_support.h"

namespace tarn::areas {
namespace {

using test::PieceView;
using test::Polygon;

constexpr float kSide = 4;

// Square k of a row: (4k, 0) to (4k + 4, 4), counter-clockwise from its lower left corner.
Polygon RowSquare(uint32_t k) {
  const float x = kSide * float(k);
  return {{x, 0}, {x + kSide, 0}, {x + kSide, kSide}, {x, kSide}};
}
// A clockwise hole in square k.
Polygon RowHole(uint32_t k) {
  const float x = kSide * float(k);
  return {{x + 1, 1}, {x + 1, 3}, {x + 3, 3}, {x + 3, 1}};
}

class MergeListsTest : public test::MergeTest {
 protected:
  struct Row {
    std::vector<uint32_t> areas, links;  // links[k] joins areas k and k + 1, standing in area k
  };
  // n squares in a row; hole_in names a square with a hole (or none).
  Row NewRow(uint32_t n, int hole_in = -1) {
    Row row;
    for (uint32_t k = 0; k < n; ++k) {
      std::vector<Polygon> polygons = {RowSquare(k)};
      if (int(k) == hole_in) polygons.push_back(RowHole(k));
      row.areas.push_back(PolygonArea(polygons));
    }
    // Square k's right edge is its 1 -> 2; square k + 1 runs the same edge as 3 -> 0.
    for (uint32_t k = 0; k + 1 < n; ++k) row.links.push_back(Join(row.areas[k], 1, 2, row.areas[k + 1], 3, 0));
    return row;
  }
  // A chain list of the connections, flagged as given.
  uint32_t ChainList(const std::vector<uint32_t>& connections, const std::vector<uint8_t>& flags = {}) {
    const uint32_t list = NewVector();
    for (size_t i = 0; i < connections.size(); ++i) {
      const uint32_t e = U32VectorPush64(list);
      EXPECT_NE(e, 0u);
      At<ChainListElement>(e) = {connections[i], flags.empty() ? uint8_t(1) : flags[i], {0, 0, 0}};
    }
    return list;
  }
  std::vector<uint32_t> EntryAreas(uint32_t entries) {
    std::vector<uint32_t> out;
    for (uint32_t i = 0; i < Count(entries); ++i) out.push_back(At<MergeAreaEntry>(Element<MergeAreaEntry>(entries, i)).area);
    return out;
  }

  // The lists and merged record of one merge.
  struct Merge {
    uint32_t chain_list = 0, entries = 0, chains = 0, merged = 0;
  };
  Merge NewMerge(const std::vector<uint32_t>& connections) {
    Merge m;
    m.chain_list = ChainList(connections);
    m.entries = NewVector();
    m.chains = NewVector();
    m.merged = TableRecordCreate();
    return m;
  }
  void Run(const Merge& m) {
    MergeAreasFromChainList(m.entries, m.chain_list);
    MergeChainsCollect(m.chains, m.entries);
    ChainsPickOuter(m.chains);
    OutlineAssembleRecord(m.chains, m.merged, m.entries, 0);
  }
  void Release(const Merge& m) {
    PieceListFree(m.entries);
    PieceGroupVectorFree(m.chains);
    FreeRecordArrays(m.merged);
  }

  // An entry of area whose chains (without runs) replace the touched contours.
  void AddEntry(uint32_t entries, uint32_t area, const std::vector<uint32_t>& touched) {
    const uint32_t entry = OutlineEntryFindOrAdd(entries, area);
    ASSERT_NE(entry, 0u);
    for (uint32_t c : touched) {
      const uint32_t chain = U32VectorPush128(EntryChains(entry));
      ASSERT_NE(chain, 0u);
      At<OutlineChain>(chain).runs = {0, 0, 0};
      At<OutlineChain>(chain).contour = c;
    }
  }
  // target holds exactly the contours of the numbered area: their lengths, vertices, rays and
  // circles.
  void ExpectCopies(uint32_t target, uint32_t area, const std::vector<uint32_t>& contours) {
    std::vector<uint32_t> lengths, vertices;
    std::vector<math::ContourCircle> circles;
    for (uint32_t c : contours) {
      uint32_t start = 0;
      for (uint32_t k = 0; k < c; ++k) start += ContourLength(area, k);
      lengths.push_back(ContourLength(area, c));
      for (uint32_t i = 0; i < ContourLength(area, c); ++i) vertices.push_back(start + i);
      circles.push_back(At<math::ContourCircle>(Outline(area).polygon_circles.data + 12 * c));
    }
    std::vector<uint32_t> got_lengths;
    for (uint32_t c = 0; c < ContourCount(target); ++c) got_lengths.push_back(ContourLength(target, c));
    EXPECT_EQ(got_lengths, lengths);
    ASSERT_EQ(Outline(target).vertices.count, vertices.size());
    ASSERT_EQ(Outline(target).vertex_rays.count, vertices.size());
    for (uint32_t i = 0; i < vertices.size(); ++i) {
      EXPECT_EQ(Vertex(target, i).x, float(vertices[i]));
      EXPECT_EQ(Ray(target, i).x, float(vertices[i]));
    }
    ASSERT_EQ(Outline(target).polygon_circles.count, circles.size()) << "a circle per contour";
    for (uint32_t c = 0; c < circles.size(); ++c) {
      const math::ContourCircle& got = At<math::ContourCircle>(Outline(target).polygon_circles.data + 12 * c);
      EXPECT_EQ(float(got.x), float(circles[c].x));
      EXPECT_EQ(float(got.radius), float(circles[c].radius));
    }
  }

  uint32_t ContourCount(uint32_t outline) { return Outline(outline).polygon_sizes.count; }
  uint32_t ContourLength(uint32_t outline, uint32_t c) { return U16At(Outline(outline).polygon_sizes, c); }
  // The signed area of contour c (counter-clockwise positive).
  double ContourArea(uint32_t outline, uint32_t c) {
    uint32_t start = 0;
    for (uint32_t k = 0; k < c; ++k) start += ContourLength(outline, k);
    const uint32_t n = ContourLength(outline, c);
    double twice = 0;
    for (uint32_t i = 0; i < n; ++i) {
      const math::Vec3f a = Vertex(outline, start + i), b = Vertex(outline, start + (i + 1) % n);
      twice += double(a.x) * b.y - double(b.x) * a.y;
    }
    return twice / 2;
  }
  // Every point of a half-unit grid over and around the row lies in the merged record exactly
  // when it lies in one of the squares and in no hole.
  void ExpectCoversTheRow(uint32_t merged, uint32_t n, int hole_in) {
    for (float y = -0.75f; y < kSide + 1; y += 0.5f) {
      for (float x = -0.75f; x < kSide * float(n) + 1; x += 0.5f) {
        const bool in_row = x > 0 && x < kSide * float(n) && y > 0 && y < kSide;
        const float hx = kSide * float(hole_in);
        const bool in_hole = hole_in >= 0 && x > hx + 1 && x < hx + 3 && y > 1 && y < 3;
        const math::Vec3 p{x, y, 0};
        EXPECT_EQ(TableRecordContainsPoint(merged, &p), in_row && !in_hole ? 1u : 0u) << x << ", " << y;
      }
    }
  }
};

TEST_F(MergeListsTest, EveryFlaggedConnectionEntersBothItsAreas) {
  const Row row = NewRow(3);
  struct Case {
    const char* name;
    std::vector<uint32_t> connections;
    std::vector<uint8_t> flags;
    std::vector<uint32_t> areas;
  };
  const Case cases[] = {
      {"nothing flagged", {row.links[0], row.links[1]}, {0, 0}, {}},
      {"one connection", {row.links[0]}, {1}, {row.areas[0], row.areas[1]}},
      {"an area named twice", {row.links[1], row.links[0]}, {1, 1}, {row.areas[1], row.areas[2], row.areas[0]}},
      {"a missing partner is passed over", {0, row.links[1]}, {1, 1}, {row.areas[1], row.areas[2]}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const uint32_t entries = NewVector();
    MergeAreasFromChainList(entries, ChainList(c.connections, c.flags));
    EXPECT_EQ(EntryAreas(entries), c.areas);
  }
  // A connection whose other side has no area is passed over too.
  At<AreaConnection>(row.links[0]).other_side = 0;
  const uint32_t entries = NewVector();
  MergeAreasFromChainList(entries, ChainList({row.links[0]}));
  EXPECT_EQ(Count(entries), 0u);
}

TEST_F(MergeListsTest, TwoJoinedAreasGiveTheirPiecesOnBothSides) {
  const Row row = NewRow(2);
  const uint32_t a = row.areas[0], b = row.areas[1];
  const uint32_t entries = NewVector();
  MergeAreasFromChainList(entries, ChainList({row.links[0]}));
  ASSERT_EQ(EntryAreas(entries), (std::vector<uint32_t>{a, b}));
  const uint32_t chain_a = Element<OutlineChain>(EntryChains(Element<MergeAreaEntry>(entries, 0)), 0);
  const uint32_t chain_b = Element<OutlineChain>(EntryChains(Element<MergeAreaEntry>(entries, 1)), 0);
  constexpr float F = test::kFirstDirection, S = test::kSecondDirection;
  EXPECT_EQ(ChainPieces(chain_a), (std::vector<PieceView>{{a, 2, 3, S + 2, 3}, {a, 0, 1, 0, F + 1}}));
  EXPECT_EQ(ChainPieces(chain_b), (std::vector<PieceView>{{b, 0, 3, S + 0, F + 3}}));

  // The marks: a's pieces start at the connection's second vertex and end at its first; b's piece
  // starts at its partner's second vertex. A missing partner in the list marks nothing.
  const uint32_t chains = NewVector();
  MergeChainsCollect(chains, entries);
  ChainListMarkPieceEnds(chains, ChainList({0, row.links[0]}));
  const AreaConnection& link = At<AreaConnection>(row.links[0]);
  EXPECT_EQ(link.flags, ConnectionBits::kStandsForPassage | ConnectionBits::kMergeMarkA | ConnectionBits::kMergeMarkB);
  EXPECT_EQ(At<AreaConnection>(link.partner).flags, ConnectionBits::kMergeMarkA);
}

// Rows of two, three and four squares, one with a hole, and chain lists whose order makes the
// collection move an entry up: the merged record is the row.
TEST_F(MergeListsTest, TheMergedRecordCoversTheJoinedAreas) {
  struct Case {
    const char* name;
    uint32_t n;
    int hole_in;
    std::vector<uint32_t> order;  // of the links in the chain list
    std::vector<uint32_t> entry_order;  // the areas' entries after the collection
  };
  const Case cases[] = {
      {"two", 2, -1, {0}, {0, 1}},
      {"three, a hole in the middle", 3, 1, {0, 1}, {0, 1, 2}},
      {"four, the third entry merges after the fourth", 4, 0, {2, 0, 1}, {2, 3, 1, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Row row = NewRow(c.n, c.hole_in);
    std::vector<uint32_t> links;
    for (uint32_t i : c.order) links.push_back(row.links[i]);
    const Merge m = NewMerge(links);
    const std::set<uint32_t> before = BlocksInUse();
    Run(m);
    std::vector<uint32_t> expected_entries;
    for (uint32_t i : c.entry_order) expected_entries.push_back(row.areas[i]);
    EXPECT_EQ(EntryAreas(m.entries), expected_entries);

    const uint32_t holes = c.hole_in >= 0 ? 1 : 0;
    ASSERT_EQ(Count(m.chains), 1u);
    ASSERT_EQ(ContourCount(m.merged), 1 + holes);
    EXPECT_EQ(Outline(m.merged).polygon_circles.count, 1 + holes) << "one circle per contour";
    EXPECT_EQ(Outline(m.merged).vertex_rays.count, Outline(m.merged).vertices.count);
    EXPECT_DOUBLE_EQ(ContourArea(m.merged, 0), double(kSide * kSide) * c.n) << "the outer chain, first";
    if (holes != 0) { EXPECT_DOUBLE_EQ(ContourArea(m.merged, 1), -4.0); }
    ExpectCoversTheRow(m.merged, c.n, c.hole_in);

    Release(m);
    EXPECT_EQ(BlocksInUse(), before) << "no block of the merge is left over";
  }
}

TEST_F(MergeListsTest, MergedVerticesAndTheirOwnersAreInverse) {
  const Row row = NewRow(3, 1);
  const Merge m = NewMerge({row.links[0], row.links[1]});
  Run(m);
  const uint32_t total = Outline(m.merged).vertices.count;
  ASSERT_EQ(total, 4u * 3 + 4);
  std::set<std::pair<uint32_t, uint32_t>> owners;
  for (uint32_t v = 0; v < total; ++v) {
    SCOPED_TRACE(v);
    orvix::be<uint32_t> own = 0xDEAD;
    const uint32_t owner = MergedVertexOwner(m.chains, v, &own, m.merged, m.entries, 0);
    ASSERT_NE(owner, 0u);
    const math::Vec3f a = Vertex(m.merged, v), b = Vertex(owner, own);
    EXPECT_EQ(a.x, b.x);
    EXPECT_EQ(a.y, b.y);
    EXPECT_EQ(MergedVertexOf(m.chains, owner, own, m.merged, m.entries, 1), v);
    owners.insert({owner, own});
  }
  EXPECT_EQ(owners.size(), total) << "every vertex of every area, once";
  // The hole counts only among its own area's contours.
  orvix::be<uint32_t> own = 0;
  EXPECT_EQ(MergedVertexOwner(m.chains, 12, &own, m.merged, m.entries, row.areas[1]), row.areas[1]);
  EXPECT_EQ(uint32_t(own), 4u);
  EXPECT_EQ(MergedVertexOwner(m.chains, 12, &own, m.merged, m.entries, row.areas[0]), 0u);

  // A vertex of the first chain's second piece: the first piece's length plus its offset.
  const uint32_t chain = Element<OutlineChain>(m.chains, 0);
  const std::vector<PieceView> pieces = ChainPieces(chain);
  ASSERT_GE(pieces.size(), 2u);
  EXPECT_EQ(MergedVertexOf(m.chains, pieces[1].area, pieces[1].first + 1, m.merged, m.entries, 1),
            pieces[0].last - pieces[0].first + 1 + 1);
  EXPECT_EQ(MergedVertexOf(m.chains, row.areas[0], 4, m.merged, m.entries, 1), kNoPolygon) << "past its outline";
  EXPECT_EQ(MergedVertexOwner(m.chains, total, &own, m.merged, m.entries, 0), 0u) << "past the merged outline";
  Release(m);
}

// The merged record's copies of an area's contours that no chain replaces.
TEST_F(MergeListsTest, UntouchedContoursAreCopiedWhole) {
  struct Case {
    const char* name;
    std::vector<uint16_t> sizes;
    std::vector<uint32_t> touched;
    std::vector<uint32_t> copied;  // contours of the area in the target, in order
  };
  const Case cases[] = {
      {"the one contour touched", {4}, {0}, {}},
      {"touched 0 and 2 of four", {3, 4, 5, 6}, {0, 2}, {1, 3}},
      {"touched 1 and 3 of four", {3, 4, 5, 6}, {1, 3}, {0, 2}},
      {"none touched", {3, 4}, {}, {0, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const uint32_t area = NumberedArea(c.sizes);
    const uint32_t entries = NewVector();
    AddEntry(entries, area, c.touched);
    const uint32_t target = TableRecordCreate();
    OutlineAssembleRecord(NewVector(), target, entries, 0);
    ExpectCopies(target, area, c.copied);
  }
}

TEST_F(MergeListsTest, AnAreaFilterCopiesOnlyThatAreasContours) {
  const uint32_t a = NumberedArea({3, 4}), b = NumberedArea({5, 6}), c = NumberedArea({3, 3});
  const uint32_t entries = NewVector();
  AddEntry(entries, a, {0});
  AddEntry(entries, b, {1});
  AddEntry(entries, c, {});
  const uint32_t target = TableRecordCreate();
  OutlineAssembleRecord(NewVector(), target, entries, b);
  ExpectCopies(target, b, {0});
  const uint32_t all = TableRecordCreate();
  OutlineAssembleRecord(NewVector(), all, entries, 0);
  EXPECT_EQ(ContourCount(all), 1u + 1 + 2);
}

TEST_F(MergeListsTest, AnAreaWithFewerVerticesThanItsContoursCopiesWhatItHas) {
  const uint32_t area = NumberedArea({4, 6});
  // The lengths say 10 vertices; 3 are left, fewer than the touched contour 0 skips.
  Outline(area).vertices.count = 3;
  Outline(area).vertex_rays.count = 3;
  const uint32_t entries = NewVector();
  AddEntry(entries, area, {0});
  const uint32_t target = TableRecordCreate();
  OutlineAssembleRecord(NewVector(), target, entries, 0);
  EXPECT_EQ(Outline(target).vertices.count, 0u);
  EXPECT_EQ(Outline(target).vertex_rays.count, 0u);
}

}  // namespace
}  // namespace tarn::areas
