// The path step query: what a script learns of one step of an agent's path, on own and occupant
// contours, along outline edges, between paired corner entries and between link steps.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <vector>

#include "game/areas/area_agent.h"
#include "game/areas/area_agent_get_path_step.h"
#include "game/areas/link_tables.h"
#include "game/areas/outline_rebuild.h"
#include "game/areas/path_points.h"
#include "game/objects/game_object.h"
#include "tests/game/areas/area_test_support.h"

namespace tarn::areas {
namespace {

using orvix::be;
using CornerEntry = objects::CountedRecord40Entry;

// A corner entry: its pair's index, the value reported for the pair, its edge tag and its object.
void SetCorner(uint32_t entry, uint16_t pair, uint16_t pair_value, uint16_t tag, uint32_t object) {
  CornerEntry& e = core::GuestRef<CornerEntry>(entry);
  // CornerEntry is a record type shared with other data, so its field names say little here:
  // entry_word carries the pair index, default_state the pair value and current_state the edge
  // tag.
  e.entry_word = pair;
  e.default_state = pair_value;
  e.current_state = tag;
  e.object = object;
}

// Query fills the whole result with this byte first, so a field still reading 0xAB was not
// written. A field written as zero can thus be told from one left alone.
constexpr uint8_t kUntouched = 0xAB;
// The two byte sources get different values, so a contour byte taken from the outline object
// cannot pass for one taken from the occupant's agent.
constexpr uint8_t kOwnByte = 0x5A;
constexpr uint8_t kOccupantFlags = 0x33;

// Guest addresses of one area built by NewArea. The entries are kept here so that a test can take
// one out of the outline object's list and put it back later.
struct Area {
  uint32_t record = 0;
  uint32_t outline_object = 0;  // of contour 0
  std::vector<uint32_t> entries;  // contour 0's corner entries
};

// One agent, one result block and one three-contour area serve every test. A test writes the
// agent's steps with SetSteps and then calls Query; steps and result stay in guest memory between
// calls.
class PathStepQueryTest : public test::AreaTest {
 protected:
  void SetUp() override {
    test::AreaTest::SetUp();
    agent_ = NewZeroed(sizeof(AreaAgent));
    info_ = NewZeroed(sizeof(PathStepInfo));
    // Contour 0 the square, contour 1 a hole whose outline object slot is empty, contour 2 an
    // occupant's footprint.
    area_ = NewArea({test::kSquare4, test::kHole, {{5, 5}, {6, 5}, {6, 6}, {5, 6}}}, 2);
    // The occupant leads to its contour byte through type bits, extension, area_side and the agent
    // found there. The area's single change entry names it, which lets contour 2, the first one
    // past the area's two own contours, be reported as this object.
    occupant_ = NewZeroed(sizeof(objects::GameObject));
    objects::GameObject& o = At<objects::GameObject>(occupant_);
    o.type = objects::ObjectTypeBits::kAreaQuery | objects::ObjectTypeBits::kExtension;
    o.ext = NewZeroed(sizeof(objects::ObjectExtension));
    const uint32_t occupant_agent = NewZeroed(sizeof(AreaAgent));
    At<AreaAgent>(occupant_agent).parameter_byte = kOccupantFlags;
    At<objects::ObjectExtension>(o.ext).area_side = occupant_agent;
    const uint32_t entries = NewZeroed(sizeof(AreaChangeEntry));
    At<AreaChangeEntry>(entries) = {1, occupant_};
    Record(area_.record).change_entries = {entries, 1, 1};
  }

  // An area whose contour 0 has an outline object with one corner entry per vertex (tag 100 + j,
  // pair value 200 + j, no pair), and own_contours object slots in all, the others empty.
  Area NewArea(const std::vector<test::Polygon>& polygons, uint32_t own_contours = 1) {
    // Needs a non-empty first polygon and own_contours of at least 1, because polygons[0] is read
    // and objects[0] is written without a check. With own_contours 2 the slots are
    // {outline_object, 0}, so contour 1 counts as the area's own but has no outline object.
    Area a;
    a.record = NewRecord(polygons);
    a.outline_object = NewZeroed(sizeof(LinkTable));
    LinkTable& t = At<LinkTable>(a.outline_object);
    t.flags = LinkTableBits::kOwnArea;
    t.area_link = a.record;
    t.current_byte = kOwnByte;
    for (uint32_t j = 0; j < polygons[0].size(); ++j) {
      const uint32_t e = NewZeroed(sizeof(CornerEntry));
      // Each vertex gets a corner object of its own. Pair matching compares these objects, so two
      // vertices sharing one would be indistinguishable.
      SetCorner(e, kNoPair, uint16_t(200 + j), uint16_t(100 + j), NewCorner(float(j), 0));
      a.entries.push_back(e);
    }
    SetWords(t.edges, a.entries);
    std::vector<uint32_t> objects(own_contours, 0);
    objects[0] = a.outline_object;
    Record(a.record).link_tables = At<AreaVector>(NewWords(objects));
    return a;
  }
  static PathStep CornerStep(const Area& a, uint32_t vertex) {
    PathStep s{};
    s.kind = kPathCorner;
    s.object = a.outline_object;
    // The vertex is counted through all contours of the area, not within one, so values past the
    // first contour's last vertex reach the hole and the occupant.
    s.second = vertex;
    return s;
  }
  void SetSteps(const std::vector<PathStep>& steps) {
    // Steps lie 32 bytes apart, the stride used again in the next line. One extra zeroed step
    // follows the last, so an empty list still gets a block.
    const uint32_t data = NewZeroed(32 * uint32_t(steps.size()) + 32);
    for (uint32_t i = 0; i < steps.size(); ++i) At<PathStep>(data + 32 * i) = steps[i];
    At<AreaAgent>(agent_).steps = {data, uint16_t(steps.size()), uint16_t(steps.size())};
  }
  const PathStepInfo& Query(uint32_t index, uint32_t agent) {
    // The result refers to the shared info_ block, so the next Query overwrites what an earlier
    // reference shows. Check one result before asking for another.
    std::memset(&At<PathStepInfo>(info_), kUntouched, sizeof(PathStepInfo));
    AreaAgentGetPathStep(agent, index, info_);
    return At<PathStepInfo>(info_);
  }
  const PathStepInfo& Query(uint32_t index) { return Query(index, agent_); }
  static bool Untouched(const void* p, size_t n) {
    const uint8_t* b = static_cast<const uint8_t*>(p);
    for (size_t i = 0; i < n; ++i) {
      if (b[i] != kUntouched) return false;
    }
    return true;
  }
  static bool NormalUntouched(const PathStepInfo& r) { return Untouched(&r.edge_normal, sizeof(r.edge_normal)); }

  uint32_t agent_ = 0, info_ = 0, occupant_ = 0;
  Area area_;
};

// With one step, index 1 is the first one past the end and 0xFFFFFFFF the largest possible; a
// signed comparison would take the latter for -1 and let it through. The null agent comes with an
// index that would otherwise be good.
TEST_F(PathStepQueryTest, AnIndexPastTheStepsOrNoAgentWritesOnlyValid) {
  SetSteps({CornerStep(area_, 1)});
  for (const auto& [index, agent] : {std::pair<uint32_t, bool>{1, true}, {0xFFFFFFFF, true}, {0, false}}) {
    SCOPED_TRACE(index);
    const PathStepInfo& r = Query(index, agent ? agent_ : 0u);
    EXPECT_EQ(r.valid, 0);
    // The valid byte comes first and corner directly after it, so the remaining sizeof - 1 bytes
    // are everything else in the result.
    EXPECT_TRUE(Untouched(&r.corner, sizeof(PathStepInfo) - 1));
  }
}

TEST_F(PathStepQueryTest, APlainStepIsValidWithoutCornerOrEdge) {
  PathStep plain{};
  plain.kind = kPathPlain;
  // Two steps are set so that the queried one has a successor: the missing edge then follows from
  // the step's kind and not from the end of the list.
  SetSteps({plain, plain});
  const PathStepInfo& r = Query(0);
  EXPECT_EQ(r.valid, 1);
  EXPECT_EQ(r.corner, 0);
  EXPECT_EQ(r.edge_flag, 0);
  EXPECT_EQ(r.paired, 0);
  // Eleven bytes from area_object on: the two words area_object and contour, the half word vertex
  // and the single contour_byte.
  EXPECT_TRUE(Untouched(&r.area_object, 4 + 4 + 2 + 1));
  EXPECT_TRUE(NormalUntouched(r));
}

TEST_F(PathStepQueryTest, ACornerNamesItsContourVertexAndContourByte) {
  struct Case {
    const char* name;
    uint32_t vertex;
    uint8_t corner;
    uint32_t contour;  // kOccupant: the occupant object
    uint16_t local;
    std::optional<uint8_t> byte;
  };
  // Marks the occupant's row in the table; the comparison below puts occupant_ in its place.
  constexpr uint32_t kOccupant = 0xFFFFFFFF;
  // Contours 0 and 1 have four vertices each, so vertex 5 is 5 - 4 = 1 in contour 1, and vertex 9
  // is 9 - 8 = 1 in contour 2. The middle row still reports area, contour and vertex although
  // corner is 0.
  const Case cases[] = {
      {"own contour", 1, 1, 0, 1, kOwnByte},
      {"own contour without its outline object", 5, 0, 1, 1, std::nullopt},
      {"an occupant's contour", 9, 1, kOccupant, 1, kOccupantFlags},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetSteps({CornerStep(area_, c.vertex)});
    const PathStepInfo& r = Query(0);
    EXPECT_EQ(r.valid, 1);
    EXPECT_EQ(r.corner, c.corner);
    EXPECT_EQ(r.area_object, area_.outline_object);
    EXPECT_EQ(r.contour, c.contour == kOccupant ? occupant_ : c.contour);
    EXPECT_EQ(r.vertex, c.local);
    if (c.byte) {
      EXPECT_EQ(r.contour_byte, *c.byte);
    } else {
      EXPECT_EQ(r.contour_byte, kUntouched);
    }
    EXPECT_EQ(r.edge_flag, 0);  // the last step reports no edge
    EXPECT_TRUE(NormalUntouched(r));
  }

  // An occupant without an agent gives the contour byte no source.
  At<objects::GameObject>(occupant_).type = 0;
  // Only the type bits were cleared; the extension and its agent are still linked. The query must
  // therefore go by the bits and not by a non-zero ext.
  SetSteps({CornerStep(area_, 9)});
  EXPECT_EQ(Query(0).contour_byte, kUntouched);
}

TEST_F(PathStepQueryTest, TwoCornersAtNeighbouringVerticesReportTheEdgeBetweenThem) {
  // Same shape and vertex numbers as area_, but another outline object, so vertices 1 and 2 look
  // like neighbours unless the objects are compared as well.
  const Area other = NewArea({test::kSquare4});
  struct Case {
    const char* name;
    PathStep next;
    uint32_t missing_entry;  // index of contour 0's entry removed, or 99
    uint8_t flag;
    uint16_t tag;
    std::optional<math::Vec3f> normal;
  };
  PathStep link{};
  link.kind = kPathLink;
  // The tag belongs to the entry where the edge starts in contour order: 1 to 2 uses entry 1 (tag
  // 101), 1 to 0 uses entry 0 (tag 100). So removing entry 1 spoils only the first walk. The
  // normal comes from the contour's own direction, needs no entry, and does not flip when the edge
  // is walked backwards.
  const Case cases[] = {
      // The square runs anticlockwise: the normal points inside, left of the contour's direction.
      {"to the next vertex", CornerStep(area_, 2), 99, 1, 101, math::Vec3f{-1, 0, 0}},
      {"to the previous vertex", CornerStep(area_, 0), 99, 1, 100, math::Vec3f{0, 1, 0}},
      {"to the previous vertex, only its entry", CornerStep(area_, 0), 1, 1, 100, math::Vec3f{0, 1, 0}},
      {"to the next vertex, no entry here", CornerStep(area_, 2), 1, 0, 0, math::Vec3f{-1, 0, 0}},
      {"across the contour", CornerStep(area_, 3), 99, 0, 0, std::nullopt},
      {"at the same vertex", CornerStep(area_, 1), 99, 0, 0, std::nullopt},
      {"in another area", CornerStep(other, 2), 99, 0, 0, std::nullopt},
      {"followed by a link", link, 99, 0, 0, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    core::ShortArray& corners = At<LinkTable>(area_.outline_object).edges;
    // All four slots are written anew for each case, which restores the entry removed by the case
    // before. The index 99 matches no slot and so removes nothing.
    for (uint32_t j = 0; j < 4; ++j) At<be<uint32_t>>(corners.data + 4 * j) = j == c.missing_entry ? 0 : area_.entries[j];
    SetSteps({CornerStep(area_, 1), c.next});
    const PathStepInfo& r = Query(0);
    EXPECT_EQ(r.corner, 1);
    EXPECT_EQ(r.edge_flag, c.flag);
    if (c.flag) {
      EXPECT_EQ(r.edge_tag, c.tag);
    } else {
      EXPECT_TRUE(Untouched(&r.edge_tag, 2));
    }
    EXPECT_EQ(r.paired, 0);
    if (c.normal) {
      EXPECT_EQ(math::Load(r.edge_normal).x, c.normal->x);
      EXPECT_EQ(math::Load(r.edge_normal).y, c.normal->y);
      EXPECT_EQ(math::Load(r.edge_normal).z, 0.0f);
    } else {
      EXPECT_TRUE(NormalUntouched(r));
    }
  }
}

TEST_F(PathStepQueryTest, CornersAtOnePlaceReportNoEdgeDirection) {
  // Vertices 0 and 1 coincide, so the edge between them has length zero and no direction to take a
  // normal from. The tag depends on the entry alone and is still reported.
  const Area a = NewArea({{{0, 0}, {0, 0}, {4, 4}, {0, 4}}});
  SetSteps({CornerStep(a, 0), CornerStep(a, 1)});
  const PathStepInfo& r = Query(0);
  EXPECT_EQ(r.edge_flag, 1);
  EXPECT_TRUE(NormalUntouched(r));
}

TEST_F(PathStepQueryTest, PairedEntriesAreFoundThroughEitherCorner) {
  // Pair list: entry 0 answers corner 2's object, entry 1 corner 1's.
  LinkTable& t = At<LinkTable>(area_.outline_object);
  const uint32_t p0 = NewZeroed(sizeof(CornerEntry)), p1 = NewZeroed(sizeof(CornerEntry));
  // Only the object and the pair value of a list entry matter in this test; 77 and 88 differ so
  // that the reported value shows which entry was used.
  SetCorner(p0, kNoPair, 77, 0, At<CornerEntry>(area_.entries[2]).object);
  SetCorner(p1, kNoPair, 88, 0, At<CornerEntry>(area_.entries[1]).object);
  SetWords(t.links, {p0, p1});
  struct Case {
    const char* name;
    uint16_t pair1, pair2;
    uint8_t paired, side;
    uint16_t value;
  };
  // A pair counts only if the list entry names the corner at the other end. Corner 1 with pair 0
  // reaches p0, which holds corner 2's object: side 1, value 77. Corner 2 with pair 1 reaches p1,
  // which holds corner 1's: side 0, value 88. Corner 1 with pair 1 finds itself and is refused,
  // and 7 and 9 lie past a list of two.
  const Case cases[] = {
      {"through this corner's entry", 0, kNoPair, 1, 1, 77},
      {"through the next corner's entry", kNoPair, 1, 1, 0, 88},
      {"this entry's pair names another corner", 1, kNoPair, 0, 0, 0},
      {"a pair index past the list", 7, 9, 0, 0, 0},
      {"neither entry has a pair", kNoPair, kNoPair, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    At<CornerEntry>(area_.entries[1]).entry_word = c.pair1;
    At<CornerEntry>(area_.entries[2]).entry_word = c.pair2;
    SetSteps({CornerStep(area_, 1), CornerStep(area_, 2)});
    const PathStepInfo& r = Query(0);
    EXPECT_EQ(r.paired, c.paired);
    if (c.paired) {
      EXPECT_EQ(r.paired_side, c.side);
      EXPECT_EQ(r.pair_value, c.value);
    }
  }
}

TEST_F(PathStepQueryTest, LinkStepsOfOneAreaReportTheLowerIndexedEntrysTag) {
  const uint32_t area_object = NewZeroed(sizeof(objects::GameObject));
  const uint32_t elsewhere = NewZeroed(sizeof(objects::GameObject));
  // For a link step, second is the address of the corner entry and tag is the index being
  // compared, while the reported tag sits in the entry. The area is found through the entry's
  // object, in its extension's counted_record.
  auto link = [&](uint16_t index, uint16_t tag, uint32_t in_area) {
    const uint32_t corner = NewCorner(0, 0);
    At<objects::ObjectExtension>(At<objects::GameObject>(corner).ext).counted_record = in_area;
    const uint32_t entry = NewZeroed(sizeof(CornerEntry));
    SetCorner(entry, kNoPair, 0, tag, corner);
    PathStep s{};
    s.kind = kPathLink;
    s.second = entry;
    s.tag = index;
    return s;
  };
  struct Case {
    const char* name;
    PathStep s, t;
    uint8_t flag;
    uint16_t tag;
  };
  // Index 2 against 3 picks tag 11, and 3 against 2 picks 12; on a tie this step is not lower, so
  // the next step's 12 is taken. In the last row both areas are 0 and therefore equal, yet no edge
  // may be reported.
  const Case cases[] = {
      {"this step's index is lower", link(2, 11, area_object), link(3, 12, area_object), 1, 11},
      {"the next step's index is lower", link(3, 11, area_object), link(2, 12, area_object), 1, 12},
      {"equal indices take the next step's", link(2, 11, area_object), link(2, 12, area_object), 1, 12},
      {"different areas", link(2, 11, area_object), link(3, 12, elsewhere), 0, 0},
      {"no area", link(2, 11, 0), link(3, 12, 0), 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetSteps({c.s, c.t});
    const PathStepInfo& r = Query(0);
    // An edge can be reported without a corner, so a reader must not take corner 0 to mean that
    // edge_flag is 0 too.
    EXPECT_EQ(r.corner, 0);
    EXPECT_EQ(r.edge_flag, c.flag);
    if (c.flag) {
      EXPECT_EQ(r.edge_tag, c.tag);
    }
  }
}

}  // namespace
}  // namespace tarn::areas
