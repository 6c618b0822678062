/*
 * Checks the list of walls seen from a centre within a radius, and the outline of free space made
 * from that list. WallSpanListBuild turns contours into entries sorted by angle from −π, with
 * points relative to the centre and flags for a span that ends or starts there;
 * WallSpanListToOutline turns these into vertices in world coordinates. Small scenes are compared
 * with worked entries and points, and full or malformed lists with their bounds. Random scenes are
 * compared with CastRay, a separate ray cast in double precision, while ListWall reads the list's
 * own answer for the same direction.
 */
#include "game/math/wall_span.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

#include "game/math/outline.h"
#include "game/math/trig.h"
#include "game/math/wall_span_outline.h"
#include "tests/game/math/outline_test_support.h"

namespace tarn::math {
namespace {

// A list entry in plain floats, used both for results and for expected rows. In a row the end flag
// comes before the start flag: {…, 1, 0} closes a span, {…, 0, 1} opens one, and {…, 1, 1} is a
// joint where one wall passes into the next.
struct Entry {
  float x, y, angle, distance;
  uint8_t end, start;
};

// Counter-clockwise, so the inside of the room lies on the left of its edges. The obstacle runs
// the other way round, which puts the free space on the left of its edges too.
const test::Contour kRoom = {{-2, -2}, {2, -2}, {2, 2}, {-2, 2}};
const test::Contour kObstacle = {{1, -0.5f}, {1, 0.5f}, {2, 0.5f}, {2, -0.5f}};  // clockwise

class MathWallSpanTest : public test::OutlineMemoryTest {
 protected:
  WallSpanList* Build(const std::vector<test::Contour>& contours, const Vec3f& centre, float radius) {
    WallSpanList* list = NewArray<WallSpanList>(1);
    WallSpanListBuild(list, MakeOutline(contours), Point(centre), radius);
    return list;
  }
  static std::vector<Entry> Entries(const WallSpanList& list) {
    std::vector<Entry> out;
    for (uint32_t i = 0; i < list.count; ++i) {
      const WallSpanEntry& e = list.entries[i];
      out.push_back({e.point.x, e.point.y, e.angle, e.distance, e.end, e.start});
    }
    return out;
  }
};

// The distance is checked against the length of the expected point, not against the row's own
// distance field, so rows may leave that field at 0. A size mismatch returns from this helper
// before anything is indexed, but the calling test goes on.
void ExpectEntries(const std::vector<Entry>& got, const std::vector<Entry>& want) {
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_NEAR(got[i].x, want[i].x, 1e-5) << "entry " << i;
    EXPECT_NEAR(got[i].y, want[i].y, 1e-5) << "entry " << i;
    EXPECT_NEAR(got[i].angle, want[i].angle, 1e-4) << "entry " << i;
    EXPECT_NEAR(got[i].distance, std::hypot(want[i].x, want[i].y), 1e-5) << "entry " << i;
    EXPECT_EQ(got[i].end, want[i].end) << "entry " << i;
    EXPECT_EQ(got[i].start, want[i].start) << "entry " << i;
  }
}

constexpr float kCorner = 2.35619449f;  // 3π/4

// The corners are 2.83 from the centre, inside the radius of 3, so the walls stay whole. The
// closing edge from (−2, 2) to (−2, −2) crosses the −x axis, where angles jump from π to −π, and
// is cut at (−2, 0). The two pieces still meet there, so one entry at −π carries both flags and no
// second one appears at π.
TEST_F(MathWallSpanTest, SquareRoom) {
  const WallSpanList* list = Build({kRoom}, {0, 0, 0}, 3);
  EXPECT_EQ(float(list->radius_sq), 9.0f);
  ExpectEntries(Entries(*list), {{-2, 0, -kPi, 0, 1, 1},
                                 {-2, -2, -kCorner, 0, 1, 1},
                                 {2, -2, -kCorner / 3, 0, 1, 1},
                                 {2, 2, kCorner / 3, 0, 1, 1},
                                 {-2, 2, kCorner, 0, 1, 1}});
  EXPECT_EQ(float(list->entries[0].angle), -kPi) << "the joint where the closing edge was split";
  EXPECT_EQ(Build({kRoom}, {0, 0, 0}, 1)->count, 0u) << "no edge reaches the disc";
}

TEST_F(MathWallSpanTest, RoomWithObstacle) {
  // The angle of the obstacle's near corner (1, 0.5), about 0.464. The ray through that corner
  // reaches the wall x = 2 at y = 1, so the room wall is hidden between (2, −1) and (2, 1). At
  // each edge of the shadow two entries share an angle, and the one that ends a span comes before
  // the one that starts the next.
  const float a = std::atan2(0.5f, 1.0f);
  ExpectEntries(Entries(*Build({kRoom, kObstacle}, {0, 0, 0}, 3)), {{-2, 0, -kPi, 0, 1, 1},
                                                                    {-2, -2, -kCorner, 0, 1, 1},
                                                                    {2, -2, -kCorner / 3, 0, 1, 1},
                                                                    {2, -1, -a, 0, 1, 0},
                                                                    {1, -0.5f, -a, 0, 0, 1},
                                                                    {1, 0.5f, a, 0, 1, 0},
                                                                    {2, 1, a, 0, 0, 1},
                                                                    {2, 2, kCorner / 3, 0, 1, 1},
                                                                    {-2, 2, kCorner, 0, 1, 1}});
}

TEST_F(MathWallSpanTest, CentreOnAWallAlongX) {
  // The room's floor runs through the centre, along +x: it is split at the centre.
  const WallSpanList* list = Build({kRoom}, {0, -2, 0}, 3);
  // Points are relative to the centre, so the floor lies on y = 0 here and its split point is the
  // origin, where a division by the distance would give NaN.
  const std::vector<Entry> entries = Entries(*list);
  ASSERT_FALSE(entries.empty());
  for (const Entry& e : entries) {
    EXPECT_FALSE(std::isnan(e.x) || std::isnan(e.y) || std::isnan(e.angle) || std::isnan(e.distance));
  }
  EXPECT_EQ(entries.front().angle, -kPi);
  EXPECT_EQ(entries.front().distance, 0.0f) << "the floor seen from on it";
  EXPECT_EQ(entries.front().start, 1);

  OutlineInfo* out = NewArray<OutlineInfo>(1);
  Vec3* vertices = NewArray<Vec3>(400);
  // The caller supplies both arrays before the call; the last argument is the number of vertices
  // the first one has room for.
  out->vertices = AddressOf(vertices);
  out->contour_sizes = AddressOf(NewArray<orvix::be<uint16_t>>(1));
  WallSpanListToOutline(list, out, 400);
  // The first contour size is the number of vertices written, which bounds the loop below.
  const uint32_t n = memory().At<orvix::be<uint16_t>>(out->contour_sizes)->get();
  ASSERT_GT(n, 0u);
  for (uint32_t i = 0; i < n; ++i) {
    EXPECT_FALSE(std::isnan(float(vertices[i].x)) || std::isnan(float(vertices[i].y))) << "vertex " << i;
  }
  // The outline is in world coordinates: the floor is at y = −2, so (0, −1) is one unit above it
  // and (0, −2.5) half a unit below.
  EXPECT_EQ(OutlineContainsPoint(out, Point(0, -1)), 1u) << "the room above the floor is seen";
  EXPECT_EQ(OutlineContainsPoint(out, Point(0, -2.5f)), 0u) << "nothing below it";
}

TEST_F(MathWallSpanTest, CentreOnACornerOfARoom) {
  // The walls from and to the corner run through the centre: a later wall seen in their direction
  // meets them at the centre, never at 0/0; and a wall met in the direction of an entry at the
  // centre is met in that entry's angle.
  struct Case {
    const char* what;
    test::Contour room;
    Vec3f centre;
    float radius;
  };
  // The corner at the centre is the last vertex in the first case, the first vertex in the second
  // and a middle one in the third, so the walls meeting there are reached at different points of
  // the walk round the contour.
  const Case cases[] = {
      {"a quadrilateral", {{1, -2.5f}, {2.5f, -2.5f}, {0, 0.25f}, {0, 0}}, {0, 0, 0}, 2.6f},
      {"an octagon",
       {{-1.75f, -0.75f}, {-1.75f, -1}, {-1.25f, -1.5f}, {0.75f, -1.75f}, {1.5f, -1.25f}, {1.75f, -1}, {1, 1.75f},
        {-1, 1.75f}},
       {-1.75f, -0.75f, 0},
       4.3f},
      {"a stair whose wall runs on straight past the corner",
       {{1.5f, 1.5f}, {-1.5f, 1.5f}, {-1.75f, 1}, {-1.75f, 0.75f}, {-2, 0.75f}, {-2, 0.5f}, {-2, 0.25f}},
       {-2, 0.75f, 0},
       3.2f},
  };
  for (const Case& c : cases) {
    const WallSpanList* list = Build({c.room}, c.centre, c.radius);
    for (const Entry& e : Entries(*list)) {
      EXPECT_FALSE(std::isnan(e.x) || std::isnan(e.y) || std::isnan(e.angle) || std::isnan(e.distance)) << c.what;
    }
    // The outline is built as well, because a NaN could also arise while the spans are turned into
    // vertices.
    OutlineInfo* out = NewArray<OutlineInfo>(1);
    Vec3* vertices = NewArray<Vec3>(400);
    out->vertices = AddressOf(vertices);
    out->contour_sizes = AddressOf(NewArray<orvix::be<uint16_t>>(1));
    WallSpanListToOutline(list, out, 400);
    const uint32_t n = memory().At<orvix::be<uint16_t>>(out->contour_sizes)->get();
    for (uint32_t i = 0; i < n; ++i) {
      EXPECT_FALSE(std::isnan(float(vertices[i].x)) || std::isnan(float(vertices[i].y))) << c.what << ", vertex " << i;
    }
  }
}

TEST_F(MathWallSpanTest, ClipToCircle) {
  // Just the centre and the radius fields are filled in, as this step needs no entries.
  WallSpanList* list = NewArray<WallSpanList>(1);
  Store(list->centre, {10, 20, 0});
  list->radius = 2;
  list->radius_sq = 4;
  Vec3 *out_a = Point(0, 0, 0), *out_b = Point(0, 0, 0);
  // Relative to the centre the piece runs from (−5, 1) to (5, 1) and meets the circle at x = ±√(4
  // − 1). Its z rises from 0 to 10 over those ten units, so at x = −√3 it is 5 − √3.
  EXPECT_EQ(WallSpanClipToCircle(list, out_a, out_b, Point(5, 21, 0), Point(15, 21, 10)), 1u);
  EXPECT_NEAR(out_a->x, -std::sqrt(3.0), 1e-6);
  EXPECT_EQ(float(out_a->y), 1.0f);
  EXPECT_NEAR(out_a->z, 5 - std::sqrt(3.0), 1e-5) << "z interpolated";
  EXPECT_NEAR(out_b->x, std::sqrt(3.0), 1e-6);
  EXPECT_EQ(WallSpanClipToCircle(list, out_a, out_b, Point(11, 20, 1), Point(10, 21, 2)), 1u) << "inside: kept";
  EXPECT_EQ(test::Floats(*out_a), (std::vector<float>{1, 0, 1}));
  EXPECT_EQ(test::Floats(*out_b), (std::vector<float>{0, 1, 2}));
  // The line is exactly one radius above the centre, so both crossings fall together and no piece
  // of any length is left.
  EXPECT_EQ(WallSpanClipToCircle(list, out_a, out_b, Point(5, 22, 0), Point(15, 22, 0)), 0u) << "touching";
  EXPECT_EQ(WallSpanClipToCircle(list, out_a, out_b, Point(5, 23, 0), Point(15, 23, 0)), 0u) << "missing";
  // The line crosses the circle at x = ±2 relative to the centre, but the piece covers 3 to 5.
  EXPECT_EQ(WallSpanClipToCircle(list, out_a, out_b, Point(13, 20, 0), Point(15, 20, 0)), 0u) << "the line meets it, the piece not";
  // The outputs change even when the result is 0, so a caller must look at the result before using
  // them.
  EXPECT_EQ(test::Floats(*out_a), (std::vector<float>{3, 0, 0})) << "the relative ends are written anyway";
}

TEST_F(MathWallSpanTest, SpansFromASegment) {
  WallSpanList* spans = NewArray<WallSpanList>(1);
  // Seen from the origin the ends lie at ∓π/4, and the span opens at the smaller angle.
  WallSpanFromSegment(spans, Point(1, -1, 0), Point(1, 1, 0));
  ExpectEntries(Entries(*spans), {{1, -1, -0.785398f, 0, 0, 1}, {1, 1, 0.785398f, 0, 1, 0}});
  // Behind the centre the piece is split on the −x axis: [−π, b] and [a, π].
  WallSpanFromSegment(spans, Point(-1, 1, 4), Point(-1, -3, 0));
  // The same list is filled again and holds these four entries alone. The piece below the axis
  // comes first although the segment starts above it, because entries are ordered by angle.
  ExpectEntries(Entries(*spans), {{-1, 0, -kPi, 0, 0, 1},
                                  {-1, -3, std::atan2(-3.0f, -1.0f), 0, 1, 0},
                                  {-1, 1, 3 * 0.785398f, 0, 0, 1},
                                  {-1, 0, kPi, 0, 1, 0}});
  // The segment falls from y = 1 to y = −3 and crosses the axis after a quarter of its length, so
  // z is 4 − 4/4 = 3.
  EXPECT_EQ(float(spans->entries[0].point.z), 3.0f) << "the split point's z";
}

TEST_F(MathWallSpanTest, FullListDropsFurtherPairs) {
  WallSpanList* list = NewArray<WallSpanList>(1);
  list->count = 0;
  WallSpanEntry e1{}, e2{};
  e1.angle = 1;
  e2.angle = 2;
  // Two entries per call, so 64 calls fill the 128 places exactly.
  for (int i = 0; i < 64; ++i) WallSpanListInsertPair(list, 0, &e1, &e2);
  EXPECT_EQ(uint32_t(list->count), kWallSpanCapacity);
  // A different angle makes a wrongly inserted pair visible: entry 0 would then hold 5 instead of
  // 1.
  e1.angle = 5;
  WallSpanListInsertPair(list, 0, &e1, &e2);
  EXPECT_EQ(uint32_t(list->count), kWallSpanCapacity);
  EXPECT_EQ(float(list->entries[0].angle), 1.0f);
  // A round room of 200 walls: 64 pairs fit, the rest are lost; joined they leave 65 entries.
  test::Contour many;
  for (int i = 0; i < 200; ++i) {
    // The walls are 3 from the centre and the radius below is 5, so clipping removes none of them
    // and the capacity alone sets the limit.
    const double t = 2 * M_PI * i / 200;
    many.push_back({float(3 * std::cos(t)), float(3 * std::sin(t))});
  }
  const WallSpanList* full = Build({many}, {0, 0, 0}, 5);
  // A run of 64 neighbouring walls has 63 inner joints and two free ends, which makes 65 entries.
  EXPECT_EQ(uint32_t(full->count), 65u);
  for (uint32_t i = 1; i < full->count; ++i)
    EXPECT_LE(float(full->entries[i - 1].angle), float(full->entries[i].angle)) << i;
}


TEST_F(MathWallSpanTest, AFullListKeepsItsWallsWhenANearerOneArrives) {
  // 64 spans of a wall at distance 5, with gaps between them; a nearer new wall inside, over the
  // start or over the end of span 40 wins there but finds no room: the existing walls stay whole.
  constexpr uint32_t kSpans = kWallSpanCapacity / 2;
  // One slot of the circle per span, about 0.098 rad. A span covers its slot from 0.1 to 0.9,
  // which leaves gaps of 0.2 slots and keeps the last span short of π.
  const float step = kTwoPi / kSpans;
  const auto at = [&](float angle, float r) { return Vec3f{r * std::cos(angle), r * std::sin(angle), 0}; };
  // The same formula as in make_list for i = 40, so that the cases can be placed against the ends
  // of that span.
  const float s40 = -kPi + (40 + 0.1f) * step, e40 = -kPi + (40 + 0.9f) * step;
  struct Case {
    const char* what;
    float from, to;
  };
  const Case cases[] = {
      {"inside the span", s40 + 0.2f * step, e40 - 0.2f * step},
      {"over its start", s40 - 0.1f * step, s40 + 0.4f * step},
      {"over its end", e40 - 0.4f * step, e40 + 0.1f * step},
  };
  // Builds the far wall by hand, entry by entry, so the number of free places is known exactly.
  const auto make_list = [&](uint32_t spans) {
    WallSpanList* list = NewArray<WallSpanList>(1);
    Store(list->centre, {0, 0, 0});
    list->radius = 10;
    list->radius_sq = 100;
    for (uint32_t i = 0; i < spans; ++i) {
      const float from = -kPi + (float(i) + 0.1f) * step, to = -kPi + (float(i) + 0.9f) * step;
      for (int k = 0; k < 2; ++k) {
        WallSpanEntry& e = list->entries[2 * i + k];
        const Vec3f p = at(k == 0 ? from : to, 5);
        Store(e.point, p);
        // Angle and distance are taken from the stored point rather than from the wanted angle, so
        // an entry agrees with its own rounded coordinates.
        e.angle = std::atan2(p.y, p.x);
        e.distance = std::hypot(p.x, p.y);
        e.start = k == 0;
        e.end = k == 1;
      }
    }
    list->count = 2 * spans;
    return list;
  };
  for (const Case& c : cases) {
    WallSpanList* full = make_list(kSpans);
    std::vector<uint8_t> before(sizeof(WallSpanList));
    // The snapshot takes in the whole list, so even a change that leaves the count alone, such as
    // a shortened span 40, is caught.
    std::memcpy(before.data(), full, sizeof(WallSpanList));
    // The new wall is at distance 2, in front of the one at 5. Putting it inside span 40 would
    // turn one span into three and need two more pairs.
    WallSpanListAddEdge(full, Point(at(c.from, 2)), Point(at(c.to, 2)));
    EXPECT_EQ(std::memcmp(before.data(), full, sizeof(WallSpanList)), 0) << c.what;
    // With room for two more pairs the nearer wall goes in.
    WallSpanList* roomy = make_list(kSpans - 2);
    // Here 62 spans leave four entries free, and span 40 is still among them, so the same three
    // cases apply.
    WallSpanListAddEdge(roomy, Point(at(c.from, 2)), Point(at(c.to, 2)));
    const std::vector<Entry> entries = Entries(*roomy);
    // The far wall's entries are at distance 5, so one below 2.5 can come only from the new wall.
    EXPECT_TRUE(std::any_of(entries.begin(), entries.end(), [](const Entry& e) { return e.distance < 2.5f; }))
        << c.what;
  }
}

// A scene of a star-shaped room and clockwise obstacles in it, some behind others as seen from a
// centre near the origin, in an order that varies, so that new walls meet nearer and farther ones.
struct Scene {
  std::vector<test::Contour> contours;
  Vec3f centre;
  float radius;
};

// Makes a polygon of m corners around a point at the given direction and distance from the origin.
// The minus sign in the angle makes it clockwise. The random part stays within 0.2 to 0.8 of a
// step, so corners keep their order and the sides do not cross; the corners lie between 0.4 and 1
// times size from the middle.
test::Contour Obstacle(test::Random& random, double at, double distance, double size, int m) {
  const double cx = distance * std::cos(at), cy = distance * std::sin(at);
  test::Contour obstacle;
  for (int i = 0; i < m; ++i) {
    const double t = -2 * M_PI * (i + random.Uniform(0.2, 0.8)) / m, r = random.Uniform(0.4, 1) * size;
    obstacle.push_back({float(cx + r * std::cos(t)), float(cy + r * std::sin(t))});
  }
  return obstacle;
}

Scene RandomScene(test::Random& random, int n) {
  Scene s;
  // Eight or more sides between 8 and 10 from the origin keep every room wall beyond 6, clear of
  // the obstacles, which lie within 5.5 of it: walls never cross.
  test::Contour room;
  // Between 8 and 14 sides, depending on the scene number.
  const int sides = 8 + n % 7;
  for (int i = 0; i < sides; ++i) {
    const double t = 2 * M_PI * (i + random.Uniform(0.1, 0.9)) / sides, r = random.Uniform(8, 10);
    room.push_back({float(r * std::cos(t)), float(r * std::sin(t)), float(random.Uniform(-1, 1))});
  }
  s.contours.push_back(room);
  // One random turn for the whole scene; the obstacles are then a third of a turn apart, which
  // keeps up to three of them clear of one another.
  const double turn = random.Uniform(0, 2 * M_PI);
  for (int k = 0; k < n % 4; ++k) {
    const double at = turn + 2 * M_PI * k / 3;
    s.contours.push_back(Obstacle(random, at, 2.2, 0.8, 3 + (n + k) % 4));
    // A farther obstacle goes roughly behind the near one. Near ones reach out to 2.2 + 0.8 = 3
    // and far ones start at 4.5 − 1 = 3.5, so the two never touch, while the offset of up to 0.4
    // rad gives full and partial cover.
    if ((n / 4 + k) % 2 == 0) s.contours.push_back(Obstacle(random, at + random.Uniform(-0.4, 0.4), 4.5, 1, 3 + k));
  }
  // Moves the room away from the front in some scenes, so far walls are added before near ones as
  // well as after them.
  std::rotate(s.contours.begin(), s.contours.begin() + n % s.contours.size(), s.contours.end());
  // At most 0.71 from the origin, while near obstacles begin at 2.2 − 0.8 = 1.4, so the centre is
  // never inside one.
  s.centre = {float(random.Uniform(-0.5, 0.5)), float(random.Uniform(-0.5, 0.5)), float(random.Uniform(-2, 2))};
  // The smallest radius hardly reaches an obstacle; the largest goes beyond the farthest room
  // corner.
  s.radius = float(random.Uniform(1.5, 12));
  return s;
}

// The distance along direction θ from the centre to the nearest wall within the radius: the edges
// with the centre on their left (or on their line), cast against in double precision; −1 for none.
double CastRay(const Scene& s, double theta) {
  const double ux = std::cos(theta), uy = std::sin(theta);
  double best = -1;
  for (const test::Contour& c : s.contours) {
    // The edge runs from corner j to corner i, with j one behind, so the first one handled is the
    // closing edge.
    for (size_t i = 0, j = c.size() - 1; i < c.size(); j = i++) {
      const double ax = c[j].x - s.centre.x, ay = c[j].y - s.centre.y;
      const double bx = c[i].x - s.centre.x, by = c[i].y - s.centre.y;
      const double ex = bx - ax, ey = by - ay;
      if (ax * ey - ex * ay < 0) continue;  // the centre on the edge's right
      // Solves t·(ux, uy) = a + u·e with cross products. For the edge from (2, −2) to (2, 2) and θ
      // = 0, den is 4, t = 8/4 = 2 and u = 2/4 = 0.5, a hit in the middle of the wall at distance
      // 2.
      const double den = ux * ey - uy * ex;
      // The ray runs parallel to the edge and has no single crossing with it.
      if (den == 0) continue;
      const double t = (ax * ey - ay * ex) / den;  // along the ray
      const double u = (ax * uy - ay * ux) / den;  // along the edge
      if (u < 0 || u > 1 || t <= 0 || t >= s.radius) continue;
      if (best < 0 || t < best) best = t;
    }
  }
  return best;
}

// The list's wall in direction θ (−1 where no span covers it), and the smallest angular distance
// from θ to an entry.
std::pair<double, double> ListWall(const WallSpanList& list, double theta) {
  const uint32_t n = list.count;
  // An empty list keeps both starting values: no wall, and a margin larger than any threshold.
  double margin = 1e9, wall = -1;
  for (uint32_t i = 0; i < n; ++i) {
    const WallSpanEntry& e = list.entries[i];
    // Angles jump by a whole turn at ±π, so the difference is also tried one turn either way: 3.14
    // and −3.14 are about 0.003 apart, not 6.28.
    margin = std::min({margin, std::fabs(theta - float(e.angle)), std::fabs(theta - float(e.angle) - 2 * M_PI),
                       std::fabs(theta - float(e.angle) + 2 * M_PI)});
    // A span is an entry with the start flag and the entry after it; without the flag, a gap
    // follows.
    if (!e.start) continue;
    const WallSpanEntry& f = list.entries[(i + 1) % n];
    // The last entry's span ends at the first entry, one turn on. From 3π/4 to a first entry at −π
    // it covers 3π/4 to π, and a θ below its start is raised by a turn to match.
    const double from = e.angle, to = i + 1 == n ? float(f.angle) + 2 * M_PI : double(float(f.angle));
    const double t = theta < from ? theta + 2 * M_PI : theta;
    if (!(t > from && t < to)) continue;
    const double ax = e.point.x, ay = e.point.y, ex = f.point.x - ax, ey = f.point.y - ay;
    // The same quotient as t in CastRay, with the edge taken between the two entries.
    wall = (ax * ey - ay * ex) / (std::cos(theta) * ey - std::sin(theta) * ex);
  }
  return {wall, margin};
}

class MathWallSpanVisibilityTest : public test::OutlineMemoryTest {};

TEST_F(MathWallSpanVisibilityTest, SpansMatchRayCasting) {
  test::Random random(77);
  int compared = 0;
  for (int n = 0; n < 300; ++n) {
    ResetHeap();
    const Scene s = RandomScene(random, n);
    WallSpanList* list = NewArray<WallSpanList>(1);
    WallSpanListBuild(list, MakeOutline(s.contours), Point(s.centre), s.radius);
    for (uint32_t i = 1; i < list->count; ++i)
      ASSERT_LE(float(list->entries[i - 1].angle), float(list->entries[i].angle)) << n;
    for (int k = 0; k < 90; ++k) {
      const double theta = random.Uniform(-M_PI, M_PI);
      const auto [wall, margin] = ListWall(*list, theta);
      // Close to an entry, rounding can put the ray on either side of a wall's end, so the two
      // answers may rightly name different walls.
      if (margin < 2e-3) continue;
      const double cast = CastRay(s, theta);
      // A wall met this close to the radius may be clipped away or kept, depending on rounding.
      if (cast >= 0 && cast > s.radius * (1 - 1e-4)) continue;  // grazing the circle
      EXPECT_EQ(wall >= 0, cast >= 0) << "scene " << n << " direction " << theta << " list " << wall << " cast " << cast;
      if (wall >= 0 && cast >= 0) {
        EXPECT_NEAR(wall, cast, 1e-4 * s.radius) << "scene " << n << " direction " << theta;
      }
      ++compared;
    }
  }
  // Of 27000 directions most must survive the skips above; otherwise the test could pass while
  // comparing almost nothing.
  EXPECT_GT(compared, 20000);
}


class MathWallSpanOutlineTest : public test::OutlineMemoryTest {
 protected:
  // A list around (10, 20, 3) with radius 2 and the given entries.
  WallSpanList* List(std::initializer_list<Entry> entries) {
    // The list is written directly, without the builder, so the outline step is tested on its own.
    // Entry points are relative to the centre and have z = 0, which differs from the centre's z of
    // 3.
    WallSpanList* list = NewArray<WallSpanList>(1);
    Store(list->centre, {10, 20, 3});
    list->radius = 2;
    list->radius_sq = 4;
    list->count = uint32_t(entries.size());
    uint32_t i = 0;
    for (const Entry& e : entries) {
      WallSpanEntry& w = list->entries[i++];
      Store(w.point, {e.x, e.y, 0});
      w.angle = e.angle;
      w.distance = e.distance;
      w.end = e.end;
      w.start = e.start;
    }
    return list;
  }
  // The outline's points, after a block whose arrays have room for 400 points.
  std::vector<Vec3f> Points(const WallSpanList* list) {
    OutlineInfo* out = NewArray<OutlineInfo>(1);
    Vec3* vertices = NewArray<Vec3>(400);
    auto* sizes = NewArray<orvix::be<uint16_t>>(2);
    // A marker behind the single size that should be written; it is checked after the call, as is
    // the vertex count set below.
    sizes[1] = 0xBEEF;
    out->vertices = AddressOf(vertices);
    out->contour_sizes = AddressOf(sizes);
    out->vertex_count = 0x1234;
    WallSpanListToOutline(list, out, 400);
    EXPECT_EQ(uint32_t(out->contour_count), 1u);
    EXPECT_EQ(uint32_t(out->vertex_count), 0x1234u) << "nothing else of the block is written";
    EXPECT_EQ(uint32_t(sizes[1]), 0xBEEFu);
    std::vector<Vec3f> points;
    for (uint32_t i = 0; i < sizes[0]; ++i) points.push_back(Load(vertices[i]));
    return points;
  }
};

void ExpectPoints(const std::vector<Vec3f>& got, const std::vector<Vec3f>& want) {
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_NEAR(got[i].x, want[i].x, 2e-3) << "point " << i;
    EXPECT_NEAR(got[i].y, want[i].y, 2e-3) << "point " << i;
    // The height is exact and the same for every point: it comes from the centre, not from the
    // entries.
    EXPECT_EQ(got[i].z, 3.0f) << "point " << i;
  }
}

// The expected point on the circle of List, with centre (10, 20) and radius 2, in world
// coordinates.
Vec3f CirclePoint(double angle) { return {float(10 + 2 * std::cos(angle)), float(20 + 2 * std::sin(angle)), 3}; }

TEST_F(MathWallSpanOutlineTest, EmptyListGivesTheCircle) {
  std::vector<Vec3f> want;
  // With no walls the whole turn is one arc of eight points, π/4 apart, starting at −π.
  for (int i = 0; i < 8; ++i) want.push_back(CirclePoint(-M_PI + i * M_PI / 4));
  const std::vector<Vec3f> got = Points(List({}));
  ExpectPoints(got, want);
  // A worked value that does not go through CirclePoint: at −3π/4 both coordinates are √2 below
  // the centre's.
  EXPECT_NEAR(got[1].x, 8.586, 1e-3);
  EXPECT_NEAR(got[1].y, 18.586, 1e-3);
}

TEST_F(MathWallSpanOutlineTest, NoMorePointsThanTheRoom) {
  const float a = std::atan2(0.5f, 1.0f), d = std::hypot(1.0f, 0.5f);
  // Both lists would give more than three points, eight for the bare circle and nine for the
  // single span, so the limit takes effect in each.
  for (const WallSpanList* list : {List({}), List({{1, -0.5f, -a, d, 0, 1}, {1, 0.5f, a, d, 1, 0}})}) {
    OutlineInfo* out = NewArray<OutlineInfo>(1);
    Vec3* vertices = NewArray<Vec3>(4);
    // The array has four places but the call is told of three, so the fourth shows whether the
    // limit is kept.
    Store(vertices[3], {7, 7, 7});
    auto* sizes = NewArray<orvix::be<uint16_t>>(1);
    out->vertices = AddressOf(vertices);
    out->contour_sizes = AddressOf(sizes);
    WallSpanListToOutline(list, out, 3);
    EXPECT_EQ(uint32_t(sizes[0]), 3u);
    EXPECT_EQ(Load(vertices[3]).x, 7.0f) << "the point past the room is not written";
  }
}

TEST_F(MathWallSpanOutlineTest, OneSpan) {
  const float a = std::atan2(0.5f, 1.0f), d = std::hypot(1.0f, 0.5f);
  const std::vector<Vec3f> got = Points(List({{1, -0.5f, -a, d, 0, 1}, {1, 0.5f, a, d, 1, 0}}));
  // The wall, the step out at its end, five arc points and the step back in at its start.
  std::vector<Vec3f> want = {{11, 19.5f, 3}, {11, 20.5f, 3}, CirclePoint(a)};
  // The gap runs from the wall's end at a round to its start at −a, taken one turn on as 2π − a.
  // That is about 5.356, divided into six steps of 0.893, with five points between the two ends.
  const double sweep = (2 * M_PI - a) - a;
  for (int i = 1; i <= 5; ++i) want.push_back(CirclePoint(a + i * sweep / 6));
  want.push_back(CirclePoint(-a + 2 * M_PI));
  ExpectPoints(got, want);
}

TEST_F(MathWallSpanOutlineTest, StepsOnlyWhereAWallEndsInsideTheCircle) {
  // A span ending on the circle gets no radial point; a joint writes only its own point.
  const float a = std::atan2(0.5f, 1.0f), d = std::hypot(1.0f, 0.5f);
  // The point (√3, 1) is at angle π/6 and distance 2, which is the radius, so this wall ends on
  // the circle itself.
  const float e = std::atan2(1.0f, std::sqrt(3.0f));
  const std::vector<Vec3f> got = Points(List({{1, -0.5f, -a, d, 0, 1}, {1, 0.5f, a, d, 1, 1}, {std::sqrt(3.0f), 1, e, 2, 1, 0}}));
  ASSERT_GE(got.size(), 4u);
  EXPECT_NEAR(got[2].x, 10 + std::sqrt(3.0f), 1e-6);
  // The arc's first inner point follows the wall's end directly; a radial point would have taken
  // this place and repeated the end.
  EXPECT_NEAR(got[3].x, CirclePoint(e + (2 * M_PI - a - e) / 6).x, 2e-3) << "straight on along the arc";
  // Where the next span starts at the angle the last one ended, nothing comes between them.
  const std::vector<Vec3f> joined = Points(List({{1, -0.5f, -a, d, 0, 1}, {1, 0.5f, a, d, 1, 0}, {0.5f, 0.25f, a, 0.559f, 0, 1},
                                                 {0.25f, 0.5f, 1.1f, 0.559f, 1, 0}}));
  ASSERT_GE(joined.size(), 3u);
  // The second span opens at (0.5, 0.25), in the direction where the first one ended but nearer,
  // so the outline goes straight from x = 11 to x = 10.5 without a detour to the circle.
  EXPECT_NEAR(joined[2].x, 10.5f, 1e-6);
}

TEST_F(MathWallSpanOutlineTest, ListsOfAnyContentGiveABoundedOutline) {
  // Counts and angles come from the caller's buffer: the points written stay within one per entry
  // read (at most 128) and, per gap, two radial points and the arc of at most a whole turn.
  constexpr uint32_t kMostPoints = kWallSpanCapacity * (kFreeSpaceArcStepBound + 2);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* what;
    std::vector<Entry> entries;
    uint32_t count;
  };
  // An arc's length comes from a difference of angles, so huge, infinite and NaN angles test that
  // the number of steps stays bounded; the last case does the same for the number of entries read.
  const Case cases[] = {
      {"a huge angle", {{1, 0, 0, 1, 1, 0}, {0, 1, 1e30f, 1, 0, 1}}, 2},
      {"huge angles either way", {{1, 0, -1e30f, 1, 1, 0}, {0, 1, 1e30f, 1, 0, 1}}, 2},
      {"an infinite angle", {{1, 0, 0, 1, 1, 0}, {0, 1, std::numeric_limits<float>::infinity(), 1, 0, 1}}, 2},
      {"a NaN angle", {{1, 0, nan, 1, 1, 0}, {0, 1, 1, 1, 0, 1}}, 2},
      {"a count past the capacity", {{1, 0, 0, 1, 1, 0}, {0, 1, 1, 1, 0, 1}}, 100000},
  };
  for (const Case& c : cases) {
    ResetHeap();
    WallSpanList* list = NewArray<WallSpanList>(1);
    Store(list->centre, {10, 20, 3});
    list->radius = 2;
    list->radius_sq = 4;
    for (size_t i = 0; i < c.entries.size(); ++i) {
      const Entry& e = c.entries[i];
      Store(list->entries[i].point, {e.x, e.y, 0});
      list->entries[i].angle = e.angle;
      list->entries[i].distance = e.distance;
      list->entries[i].end = e.end;
      list->entries[i].start = e.start;
    }
    // The count is set apart from the number of entries filled in, so that it can exceed the
    // capacity.
    list->count = c.count;
    OutlineInfo* out = NewArray<OutlineInfo>(1);
    out->vertices = AddressOf(NewArray<Vec3>(kMostPoints));
    auto* sizes = NewArray<orvix::be<uint16_t>>(1);
    out->contour_sizes = AddressOf(sizes);
    WallSpanListToOutline(list, out, kMostPoints);
    EXPECT_LE(uint32_t(sizes[0]), kMostPoints) << c.what;
    EXPECT_EQ(uint32_t(out->contour_count), 1u) << c.what;
  }
}

TEST_F(MathWallSpanOutlineTest, FinishReadsNoEntryPastTheCapacity) {
  // A list whose count runs past its entries, with well-formed pairs lying right behind it.
  constexpr uint32_t kBehind = 8;
  // The extra entries belong to the same allocation, so a read past the capacity would find
  // plausible data and show up as a wrong count instead of a fault.
  WallSpanList* list = memory().At<WallSpanList>(Alloc(sizeof(WallSpanList) + kBehind * sizeof(WallSpanEntry)));
  WallSpanEntry* behind = list->entries + kWallSpanCapacity;
  for (uint32_t i = 0; i < kWallSpanCapacity + kBehind; ++i) {
    WallSpanEntry& e = i < kWallSpanCapacity ? list->entries[i] : behind[i - kWallSpanCapacity];
    // Angles rise by 0.03 within a pair and by 0.01 between pairs. No two are equal, so there are
    // no coinciding ends to join and the count can drop only through the capacity.
    const float angle = -3.0f + 0.02f * float(i) + (i % 2 ? 0.01f : 0.0f);
    Store(e.point, {std::cos(angle), std::sin(angle), 0});
    e.angle = angle;
    e.distance = 1;
  }
  list->count = kWallSpanCapacity + kBehind;
  WallSpanListFinish(list);
  EXPECT_EQ(uint32_t(list->count), kWallSpanCapacity);
  // Entry 127, at −0.45, is still the last one, so the list was cut at its end and not shifted.
  EXPECT_EQ(float(list->entries[kWallSpanCapacity - 1].angle), -3.0f + 0.02f * 127 + 0.01f);
}

TEST_F(MathWallSpanOutlineTest, FreeSpaceAgainstRayCasting) {
  test::Random random(78);
  int compared = 0;
  for (int n = 0; n < 150; ++n) {
    ResetHeap();
    const Scene s = RandomScene(random, n);
    WallSpanList* list = NewArray<WallSpanList>(1);
    WallSpanListBuild(list, MakeOutline(s.contours), Point(s.centre), s.radius);
    OutlineInfo* out = NewArray<OutlineInfo>(1);
    Vec3* vertices = NewArray<Vec3>(400);
    auto* sizes = NewArray<orvix::be<uint16_t>>(1);
    out->vertices = AddressOf(vertices);
    out->contour_sizes = AddressOf(sizes);
    WallSpanListToOutline(list, out, 400);
    for (int k = 0; k < 60; ++k) {
      const double theta = random.Uniform(-M_PI, M_PI);
      // As in the span test, directions next to an entry are left out, because there the outline
      // steps between two distances.
      if (ListWall(*list, theta).second < 2e-3) continue;
      const double cast = CastRay(s, theta);
      // Arcs are chords of at most a quarter turn: the boundary lies between 0.7 r and r.
      const double inner = cast >= 0 ? 0.99 * cast : 0.7 * s.radius;
      const double outer = cast >= 0 ? 1.01 * cast : 1.01 * s.radius;
      // The containment test takes world coordinates, so the centre is added back to the point on
      // the ray.
      const auto at = [&](double r) {
        return Point(float(s.centre.x + r * std::cos(theta)), float(s.centre.y + r * std::sin(theta)), s.centre.z);
      };
      EXPECT_EQ(OutlineContainsPoint(out, at(inner)), 1u) << "scene " << n << " direction " << theta;
      EXPECT_EQ(OutlineContainsPoint(out, at(outer)), 0u) << "scene " << n << " direction " << theta;
      ++compared;
    }
  }
  // Out of 9000 directions, so the skip near entries cannot empty the test unnoticed.
  EXPECT_GT(compared, 8000);
}

}  // namespace
}  // namespace tarn::math
