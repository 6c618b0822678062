// The bed placement on host values against its earlier form over guest words (kept here as the
// reference, built from the guest-address planar operations): over a table of outlines, frames
// and listener paths, every pass leaves the same bytes in every voice record and hands the owner
// the same placed points.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

#include "bridge/guest_function.h"
#include "bridge/guest_stack_frame.h"
#include "game/sound/ambient/ambient_area.h"
#include "game/sound/ambient/ambient_bed.h"
#include "game/sound/ambient/ambient_host.h"
#include "game/sound/ambient/ambient_outline.h"
#include "game/sound/ambient/planar_vector.h"
#include "game/sound/ambient/sound_vec3.h"
#include "tests/game/sound/path_layer_fixture.h"

namespace tarn::test {

// One owner callback as it arrived: the guest address of the placed point, the word passed with
// it, and a copy of the coordinates. The copy keeps the value of that moment even if the record at
// the address is rewritten later.
struct PlacedCall {
  uint32_t words;
  uint32_t tag;
  float point[3];
};
// The comparing test clears this before each form runs, so a snapshot taken afterwards holds the
// calls of that run alone.
std::vector<PlacedCall> g_placed_calls;
// Run by the owner's placement callback; may change the area as a game's owner could.
std::function<void()> g_on_place;

// The point is recorded before the hook runs, so whatever the hook changes cannot alter what was
// logged for this call.
void AmbientPlacementOwnerPlace(uint32_t words, uint32_t tag) {
  const math::Vec3& p = core::GuestRef<math::Vec3>(words);
  g_placed_calls.push_back({words, tag, {p.x, p.y, p.z}});
  if (g_on_place) g_on_place();
}
TARN_GUEST_FUNCTION(AmbientPlacementOwnerPlace);

namespace {

using namespace sound;
using core::GuestFieldAddress;
using core::GuestRef;

// The earlier form: every local a guest word, passed by address.
namespace reference {

// Coordinates loaded into host floats. Once loaded, they no longer depend on the guest word, which
// may then be overwritten.
struct P2 {
  float x, y;
};
P2 Point(uint32_t v) { return {GuestRef<Vec2>(v).x, GuestRef<Vec2>(v).y}; }
void Store(uint32_t v, P2 p) {
  GuestRef<Vec2>(v).x = p.x;
  GuestRef<Vec2>(v).y = p.y;
}
// A NaN operand loses to the other one, and two NaNs give NaN. Equal operands return a, which
// decides the sign when the two are zeros of opposite sign.
float Min(float a, float b) { return std::isnan(a) ? b : std::isnan(b) ? a : (b < a ? b : a); }
float Max(float a, float b) { return std::isnan(a) ? b : std::isnan(b) ? a : (b > a ? b : a); }
float Distance2(P2 a, P2 b) {
  const float dx = a.x - b.x, dy = a.y - b.y;
  return dx * dx + dy * dy;
}
uint32_t SegmentAt(const AmbientArea& a, int32_t i) { return a.segments + 16u * uint32_t(i); }

// Even-odd test: each edge crossed to the right of the point flips the result. For (0, 0) in
// kSquare only the edge at x = 10 flips it, giving 1; for (25, 3) no edge passes the x test,
// giving 0. The y range is open below and closed above, so a corner shared by a rising pair of
// edges is counted once.
uint32_t Contains(uint32_t points, uint32_t n, uint32_t p) {
  if (n == 0) return 0;
  const P2 q = Point(p);
  uint32_t inside = 0;
  P2 a = Point(points);
  for (uint32_t i = 1; i <= n; ++i) {
    // The last edge runs back to the first point, so the outline is stored without repeating it.
    const P2 b = Point(i == n ? points : points + 8 * i);
    if (q.y > Min(a.y, b.y) && q.y <= Max(a.y, b.y) && q.x <= Max(a.x, b.x) && a.y != b.y) {
      if (a.x == b.x) {
        inside ^= 1;
      } else {
        // The x at which the edge reaches the height of q. The a.y != b.y test above keeps the
        // divisor from being zero.
        const float cross = a.x + ((q.y - a.y) * (b.x - a.x)) / (b.y - a.y);
        // A crossing exactly at q.x counts, so the borders are not symmetric: in kSquare (10, 0)
        // flips once and is inside, while (-10, 0) flips on both vertical edges and is outside.
        if (cross >= q.x) inside ^= 1;
      }
    }
    a = b;
  }
  return inside;
}

// Takes the nearest point of each segment and keeps the closest of them. The result is zeroed
// before p is read, so the two must not share an address. An empty outline leaves (0, 0).
void NearestPoint(uint32_t result, uint32_t area, uint32_t p) {
  const AmbientArea& a = GuestRef<AmbientArea>(area);
  Store(result, {0, 0});
  const P2 target = Point(p);
  bridge::GuestStackFrame frame;
  const uint32_t q = frame.Allocate(sizeof(Vec2));
  float best = 0;
  bool found = false;
  for (int32_t i = 0; i < int32_t(uint32_t(a.point_count)); ++i) {
    Segment2NearestPoint(q, SegmentAt(a, i), p, 1);
    const float d = Distance2(Point(q), target);
    // The comparison is strict, so on a tie the earlier segment wins. If the distances are NaN,
    // the first candidate stays. Both affect the bytes that are compared.
    if (!found || d < best) {
      Store(result, Point(q));
      best = d;
      found = true;
    }
  }
}

// Collects the circle's crossings in segment order. Hits past the capacity are counted but not
// written, and the returned count is cut to the capacity, so it matches the number of points
// stored in out.
uint32_t CircleHits(uint32_t area, uint32_t radius, uint32_t centre, uint32_t out, uint32_t capacity) {
  const AmbientArea& a = GuestRef<AmbientArea>(area);
  bridge::GuestStackFrame frame;
  const uint32_t pair = frame.Allocate(2 * sizeof(Vec2));
  uint32_t count = 0;
  for (int32_t i = 0; i < int32_t(uint32_t(a.point_count)); ++i) {
    const uint32_t k = Segment2CircleIntersect(SegmentAt(a, i), radius, centre, pair);
    // The local buffer has room for two points, so the loop stops there whatever count comes back.
    for (uint32_t j = 0; j < k && j < 2; ++j) {
      if (count < capacity) Store(out + 8 * count, Point(pair + 8 * j));
      ++count;
    }
  }
  return count > capacity ? capacity : count;
}

// Picks the crossing closest to the point at a. The result starts as that point, so it is returned
// unchanged when the circle does not meet the outline.
void NearestCircleHit(uint32_t result, uint32_t area, uint32_t a, uint32_t centre) {
  const P2 reference = Point(a);
  Store(result, reference);
  bridge::GuestStackFrame frame;
  const uint32_t buffer = frame.Allocate(kAmbientCircleHitCapacity * sizeof(Vec2));
  const uint32_t radius = GuestFieldAddress<AmbientArea>(area, GuestRef<AmbientArea>(area).radius);
  const uint32_t k = CircleHits(area, radius, centre, buffer, kAmbientCircleHitCapacity);
  float best = 0;
  for (uint32_t i = 0; i < k; ++i) {
    const P2 hit = Point(buffer + 8 * i);
    const float d = Distance2(hit, reference);
    if (i == 0 || d < best) {
      Store(result, hit);
      best = d;
    }
  }
}

// Works in two stages. It first looks for the intersection with the outline closest to the start
// of the ray. Only when there is none does it choose the outline corner that lies closest to the
// ray. With no outline at all, out stays (0, 0).
void Nearest(uint32_t out, uint32_t area, uint32_t ray) {
  const AmbientArea& a = GuestRef<AmbientArea>(area);
  const P2 origin = Point(ray);
  bridge::GuestStackFrame frame;
  const uint32_t foot = frame.Allocate(sizeof(Vec2));
  Store(out, {0, 0});
  Store(foot, {0, 0});
  float best = 0;
  bool found = false;
  for (int32_t i = 0; i < int32_t(uint32_t(a.point_count)); ++i) {
    if (Ray2IntersectLine(SegmentAt(a, i), ray, foot) == 0) continue;
    const float d = Distance2(Point(foot), origin);
    if (!found || d < best) {
      Store(out, Point(foot));
      best = d;
      found = true;
    }
  }
  if (found) return;
  for (uint32_t i = 0; i < a.point_count; ++i) {
    const uint32_t corner = a.points + 8 * i;
    Segment2NearestPoint(foot, ray, corner, 0);
    const float d = Distance2(Point(foot), Point(corner));
    // Nothing was found above, so best is still 0 here; the first corner has to be taken
    // unconditionally to seed it. What gets stored is the corner itself, not its foot on the ray.
    if (i == 0 || d < best) {
      Store(out, Point(corner));
      best = d;
    }
  }
}

// Multiplies by the three basis rows at from_plane[0], [3] and [6], then adds the origin. The
// input is copied first, so result and p may be the same address.
void LocalToWorld(uint32_t result, uint32_t area, uint32_t p) {
  const AmbientArea& a = GuestRef<AmbientArea>(area);
  const math::Vec3& v = GuestRef<math::Vec3>(p);
  const float x = v.x, y = v.y, z = v.z;
  float out[3];
  for (uint32_t c = 0; c < 3; ++c) {
    float t = a.from_plane[c] * x;
    // The order x, then z, then y, and the single rounding of each fma, decide the last bits of
    // the sum. Regrouping the terms could break the byte comparison.
    t = std::fma(float(a.from_plane[6 + c]), z, t);
    out[c] = std::fma(float(a.from_plane[3 + c]), y, t);
  }
  GuestRef<math::Vec3>(result) = {out[0], out[1], out[2]};
  SoundVec3AddTo(result, GuestFieldAddress<AmbientArea>(area, a.origin));
}

// A non-positional area only writes the world point into the voice block. A positional one writes
// it to a different field and also informs the owner.
void PlacePoint(uint32_t area, uint32_t point, uint32_t target) {
  const AmbientArea& a = GuestRef<AmbientArea>(area);
  const AmbientVoiceBlock& b = GuestRef<AmbientVoiceBlock>(target);
  if (a.positional == 0) {
    LocalToWorld(GuestFieldAddress<AmbientVoiceBlock>(target, b.plain), area, point);
    return;
  }
  const uint32_t positioned = GuestFieldAddress<AmbientVoiceBlock>(target, b.positioned);
  LocalToWorld(positioned, area, point);
  // The point must be written before this call, because the callback reads it through the address.
  // The callback may also move the area, which then affects the voices placed after this one.
  AmbientHostCallPlace(positioned, a.host_word412);
}

// Takes x and y from the planar point and limits h to plus or minus kAmbientHalf times the area's
// height. A NaN h fails both comparisons and passes through.
void ClampHeight(uint32_t area, uint32_t q, uint32_t result, float h) {
  const P2 planar = Point(q);
  math::Vec3& r = GuestRef<math::Vec3>(result);
  r.x = planar.x;
  r.y = planar.y;
  const float v = kAmbientHalf * GuestRef<AmbientArea>(area).height;
  r.z = h > v ? v : (h < -v ? -v : h);
}

// Chooses one of three placements for a voice, derives a goal point from it, moves the smoothed
// position towards that goal and places the result. State 1 is listener plus offset inside the
// outline, 2 is a hit closer than the radius, 3 is a hit at or beyond it.
void ElementPlace(uint32_t area, uint32_t index_word, uint32_t ray, uint32_t listener) {
  const AmbientArea& a = GuestRef<AmbientArea>(area);
  const uint32_t index = GuestRef<be<uint32_t>>(index_word);
  const uint32_t voice = AmbientBedVoiceAt(area, index);
  AmbientBedVoice& v = GuestRef<AmbientBedVoice>(voice);
  const uint32_t offset = GuestFieldAddress<AmbientBedVoice>(voice, v.offset);
  bridge::GuestStackFrame frame;
  // Nine slots of 16 bytes each. The weights slot holds three separate floats, at 0, 4 and 8.
  const uint32_t locals = frame.Allocate(144);
  const uint32_t target = locals, turned = locals + 16, hit = locals + 32, gap = locals + 48, start = locals + 64;
  const uint32_t goal = locals + 80, weights = locals + 96, kept = locals + 112, gained = locals + 128;
  Vec2Add(target, listener, offset);
  const uint32_t old = v.placement;
  // The states written below are 1 to 3, so a zero placement marks a voice that has not been
  // through here yet.
  const bool fresh = old == 0;
  uint32_t state;
  if (Contains(a.points, a.point_count, target) != 0) {
    state = 1;
  } else {
    const float side = (index & 1) != 0 ? kAmbientHalf : kAmbientEvenSide;
    // The rotation and the shift are applied to a copy, so the caller's ray keeps its direction.
    GuestRef<Segment2>(turned) = GuestRef<Segment2>(ray);
    Segment2RotateExtent(turned, a.value156 * side);
    Segment2Translate(turned, v.offset.x, v.offset.y);
    Nearest(hit, area, turned);
    Segment2FromTo(gap, listener, hit);
    // Squared lengths are compared, which avoids a square root. The test is strict, so a gap
    // exactly equal to the radius goes to state 3.
    if (Segment2LengthSquared(gap) < a.radius * a.radius) {
      state = 2;
      // An already placed voice starts from its planar point of the last pass, so it goes to the
      // crossing nearest to where it was. This has to be read before planar is overwritten below.
      // A fresh voice has no such point and uses the hit.
      GuestRef<Vec2>(start) = fresh ? GuestRef<Vec2>(hit) : Vec2(v.planar);
      NearestCircleHit(target, area, start, listener);
    } else {
      state = 3;
      GuestRef<Vec2>(target) = GuestRef<Vec2>(hit);
    }
  }
  v.placement = state;
  v.planar = GuestRef<Vec2>(target);
  const bool changed = state != old && !fresh;
  ClampHeight(area, target, goal, a.listener.z);
  const uint32_t smoothed = GuestFieldAddress<AmbientBedVoice>(voice, v.position);
  // A first placement jumps straight to the goal, as there is no earlier position to smooth from.
  // It counts as settled only when inside the outline.
  if (fresh) {
    v.word44 = state == 1 ? 1 : 0;
    SoundVec3Copy(smoothed, goal);
  } else {
    // Only a voice that was inside and still is can keep its settled word; any other situation
    // starts smoothing again.
    if (changed || state == 2 || state == 3) v.word44 = 0;
    if (v.word44 == 0) {
      // The new position is a blend of the old one and the goal. With a coordinate at 0, a goal of
      // 8 and scatter_third of 0.25, it moves to 2 in this pass.
      GuestRef<be<float>>(weights) = kAmbientSmoothingOne - a.scatter_third;
      GuestRef<be<float>>(weights + 4) = a.scatter_third;
      GuestRef<be<float>>(weights + 8) = kAmbientSnap;
      SoundVec3ScaleBy(kept, smoothed, weights);
      SoundVec3ScaleBy(gained, goal, weights + 4);
      SoundVec3Sum(smoothed, kept, gained);
      Vec3Sub(kept, smoothed, goal);
      Vec3Abs(kept, kept);
      // Blending alone may approach the goal without meeting it. Once all three differences are
      // below kAmbientSnap the goal is copied, which lets the equality test below succeed.
      if (Vec3AllBelow(kept, weights + 8) != 0) SoundVec3Copy(smoothed, goal);
      if (state == 1 && SoundVec3Equal(smoothed, goal) != 0) v.word44 = 1;
    }
    // A separate test rather than an else, so a settled voice follows the goal directly. A word
    // that is neither 0 nor 1 skips both branches and leaves the position where it was.
    if (v.word44 == 1) SoundVec3Copy(smoothed, goal);
  }
  PlacePoint(area, smoothed, voice + uint32_t(offsetof(AmbientBedVoice, block)));
}

// Prepares what the placement needs: the listener in the plane, the ray from it to the nearest
// outline point, and the voice's offset.
void ElementUpdate(uint32_t area, uint32_t index) {
  const AmbientArea& a = GuestRef<AmbientArea>(area);
  AmbientBedVoice& v = GuestRef<AmbientBedVoice>(AmbientBedVoiceAt(area, index));
  bridge::GuestStackFrame frame;
  const uint32_t locals = frame.Allocate(48);
  const uint32_t listener = locals, edge = locals + 8, ray = locals + 16, index_word = locals + 32;
  Vec3ToVec2(listener, GuestFieldAddress<AmbientArea>(area, a.listener));
  NearestPoint(edge, area, listener);
  Segment2FromPoints(ray, listener, edge);
  // The offset is computed on the first update and then kept, unless value436 asks for it on every
  // pass.
  if (a.value436 != 0 || v.centred == 0) {
    const float dx = a.listener_second.x, dy = a.listener_second.y, ux = v.cos, uy = v.sin;
    // Rotates the listener's second vector by the voice's angle. With (1, 0) the result is (cos,
    // sin), with (0, 1) it is (-sin, cos); the radius then scales it. One product is rounded
    // before the fma, which matters for the exact bytes.
    const float x = std::fma(dx, ux, -(dy * uy));
    const float y = std::fma(dx, uy, dy * ux);
    v.offset = Vec2{a.radius * x, a.radius * y};
    v.centred = 1;
  }
  GuestRef<be<uint32_t>>(index_word) = index;
  ElementPlace(area, index_word, ray, listener);
}

}  // namespace reference

// The y axis comes before x, in the order MakeArea passes them to AmbientEmitterSetOrientation.
struct Frame {
  float y[3], x[3];  // the owner's axes
  float origin[3];
};
constexpr Frame kWorld{{0, 1, 0}, {1, 0, 0}, {0, 0, 0}};
// Tilted about every axis, away from the world's origin: the move's roundings show.
constexpr Frame kTilted{{0.28f, 0.91f, -0.3f}, {0.94f, -0.31f, 0.13f}, {101.37f, -7.9f, 3.3f}};

struct Case {
  const char* name;
  std::vector<float> outline;  // x, y pairs
  Frame frame;
  float listener[3], step[3];  // the listener in the area's frame and its move a pass
  float second[2], turn;       // the listener's second vector and its turn a pass
  // MakeArea stores spread in value156 and smoothing in scatter_third.
  float radius, spread, smoothing, height;
  // A nonzero turn_offsets goes into value436, so the voice offsets follow the listener's second
  // vector on every pass instead of being fixed by the first.
  uint32_t voices, turn_offsets, positional;
  bool through_a;               // the fading update places the voices
  bool owner_moves_area;        // the owner's placement callback moves the origin
  uint32_t odd_settled_word;    // a settled word neither 0 nor 1 before the second pass
};

const std::vector<float> kSquare{-10, -10, 10, -10, 10, 10, -10, 10};
const std::vector<float> kConcave{-10, -10, 10, -10, 10, 0, 0, 0, 0, 10, -10, 10};  // an L
const std::vector<float> kTriangle{-7.3f, -4.1f, 9.7f, -2.2f, 0.4f, 8.9f};

// Entries follow the field order of Case. In the height case z runs 5, 1, -3 and on downwards
// against a height of 4. The entry without an outline exercises the zero point count, and the NaN
// one the comparisons that fail.
const Case kCases[] = {
    {"ring inside, world frame", kSquare, kWorld, {0, 0, 0}, {0.3f, 0.1f, 0}, {1, 0}, 0, 1, 0.4f, 0.5f, 4, 4, 0, 0,
     false, false, 0},
    {"ring inside, tilted frame, moving", kSquare, kTilted, {1.1f, -2.3f, 0.7f}, {0.37f, 0.21f, 0.05f}, {0.6f, 0.8f},
     0.1f, 1.3f, 0.4f, 0.25f, 4, 6, 1, 0, false, false, 0},
    {"near the edge, then along it", kSquare, kWorld, {9.5f, 0, 0}, {0, 0.4f, 0}, {1, 0}, 0, 1, 0.3f, 0.5f, 4, 2, 0,
     0, false, false, 0},
    {"far outside", kSquare, kTilted, {25, 3, 0}, {-1.5f, 0.5f, 0}, {1, 0}, 0.2f, 1, 0.6f, 0.5f, 4, 3, 0, 0, false,
     false, 0},
    {"exactly the radius away", kSquare, kWorld, {11, 0, 0}, {0, 0, 0}, {1, 0}, 0, 1, 0, 0.5f, 4, 2, 0, 0, false,
     false, 0},
    {"above and below the height", kSquare, kTilted, {0, 0, 5}, {0, 0, -4}, {0, 1}, 0, 1, 0, 0.5f, 4, 2, 0, 0, false,
     false, 0},
    {"concave outline, wide spread", kConcave, kWorld, {4, 4, 0}, {0.8f, 0.9f, 0.1f}, {0.8f, 0.6f}, 0.3f, 2.5f, 1.1f,
     0.3f, 2, 8, 1, 0, false, false, 0},
    {"triangle, the fading update", kTriangle, kTilted, {0.5f, 0.5f, 0}, {1.9f, 0.3f, 0.2f}, {1, 0}, 0.05f, 1.5f, 0.2f,
     0.6f, 3, 5, 1, 0, true, false, 0},
    {"positioned, the owner moving the area", kSquare, kTilted, {2, 1, 0}, {0.5f, 0.5f, 0}, {1, 0}, 0, 1, 0, 0.5f, 4,
     4, 0, 1, false, true, 0},
    {"positioned through the fading update", kTriangle, kWorld, {8, 0, 0}, {0.6f, 1.1f, 0}, {0, 1}, 0.4f, 2, 0.7f,
     0.5f, 4, 3, 1, 1, true, true, 0},
    {"a settled word of 2", kSquare, kWorld, {0, 0, 0}, {0.01f, 0, 0}, {1, 0}, 0, 1, 0, 0.5f, 4, 3, 0, 0, false, false,
     2},
    {"a NaN listener", kSquare, kWorld, {std::nanf(""), 0, 0}, {0, 0, 0}, {1, 0}, 0, 1, 0, 0.5f, 4, 2, 0, 0, false,
     false, 0},
    {"no outline", {}, kTilted, {1, 2, 0}, {0.5f, 0, 0}, {1, 0}, 0, 1, 0, 0.5f, 4, 2, 0, 0, false, false, 0},
};

class AmbientPlacementTest : public sound::test::PathLayerTest {
 protected:
  void SetUp() override {
    sound::test::PathLayerTest::SetUp();
    // A fatal assertion in the base SetUp only returns from that function, so it has to be checked
    // here before records are allocated.
    if (HasFatalFailure()) return;
    const uint32_t host = Record(sizeof(AmbientHostCallbackTable::entries));
    // The table entries are four-byte guest words, hence the factor on the index.
    At<be<uint32_t>>(host + 4 * kAmbientHostPlace) = TARN_GUEST_ADDRESS(AmbientPlacementOwnerPlace);
    AmbientHostCallbacksSet(host);
  }
  // The callback table and the hook are globals; both are reset so that the next test does not
  // inherit a guest address or an area from this one.
  void TearDown() override {
    *g_ambient_host_callbacks = AmbientHostCallbackTable{};
    g_on_place = nullptr;
    sound::test::PathLayerTest::TearDown();
  }

  // Builds an area with its outline, segments and voices from one table entry.
  uint32_t MakeArea(const Case& c) {
    const uint32_t area = Record(sizeof(AmbientArea));
    AmbientArea& a = At<AmbientArea>(area);
    const uint32_t n = uint32_t(c.outline.size() / 2);
    a.point_count = n;
    // The extra element here and in the segments keeps both records from having zero size when the
    // outline is empty.
    a.points = Record(8 * n + 8);
    a.segments = Record(16 * n + 16);
    for (uint32_t i = 0; i < 2 * n; ++i) At<be<float>>(a.points + 4 * i) = c.outline[i];
    // The modulo closes the outline: with four points, the segment at i = 3 ends at point 0.
    for (uint32_t i = 0; i < n; ++i) Segment2FromPoints(a.segments + 16 * i, a.points + 8 * i, a.points + 8 * ((i + 1) % n));
    const uint32_t y = Record(12), x = Record(12);
    for (uint32_t i = 0; i < 3; ++i) {
      At<be<float>>(y + 4 * i) = c.frame.y[i];
      At<be<float>>(x + 4 * i) = c.frame.x[i];
    }
    AmbientEmitterSetOrientation(area, y, x);
    a.origin = {c.frame.origin[0], c.frame.origin[1], c.frame.origin[2]};
    a.listener = {c.listener[0], c.listener[1], c.listener[2]};
    a.listener_second = {c.second[0], c.second[1], 0};
    a.radius = c.radius;
    a.value156 = c.spread;
    a.scatter_third = c.smoothing;
    a.height = c.height;
    a.value436 = c.turn_offsets;
    a.positional = c.positional;
    a.host_word412 = 0x412;
    a.bed_count = c.voices;
    a.bed_voices = Record(sizeof(AmbientBedVoice) * c.voices);
    for (uint32_t i = 0; i < c.voices; ++i) {
      AmbientBedVoice& v = At<AmbientBedVoice>(AmbientBedVoiceAt(area, i));
      v.state = 3;  // no voice step acts on it
      // Spreads the voices evenly round the circle, starting at 0.3 radians. Four voices get about
      // 0.3, 1.87, 3.44 and 5.01.
      const float angle = 6.2831853f * float(i) / float(c.voices) + 0.3f;
      v.cos = std::cos(angle);
      v.sin = std::sin(angle);
      v.owner = area;
    }
    return area;
  }

  // The area record, its voices and the owner's calls after one pass.
  struct Snapshot {
    std::vector<uint8_t> area, voices;
    std::vector<PlacedCall> calls;
  };
  // Copies the area and voice bytes out of guest memory. The outline points and segments are not
  // captured, so both forms read the same ones.
  Snapshot Take(uint32_t area) {
    const AmbientArea& a = At<AmbientArea>(area);
    Snapshot s;
    s.area.resize(sizeof(AmbientArea));
    std::memcpy(s.area.data(), &a, sizeof(AmbientArea));
    s.voices.resize(sizeof(AmbientBedVoice) * a.bed_count);
    std::memcpy(s.voices.data(), &At<AmbientBedVoice>(a.bed_voices), s.voices.size());
    s.calls = g_placed_calls;
    return s;
  }
  // The area goes back first because bed_voices is then read from it. The recorded calls are not
  // restored.
  void Restore(uint32_t area, const Snapshot& s) {
    std::memcpy(&At<AmbientArea>(area), s.area.data(), s.area.size());
    std::memcpy(&At<AmbientBedVoice>(At<AmbientArea>(area).bed_voices), s.voices.data(), s.voices.size());
  }
};

// Both forms start every pass from their own state of the pass before, and the listener (and the
// turned offsets' direction) moves between passes.
TEST_F(AmbientPlacementTest, HostValuesPlaceEveryVoiceAsTheGuestWordsDid) {
  for (const Case& c : kCases) {
    const uint32_t area = MakeArea(c);
    AmbientArea& a = At<AmbientArea>(area);
    g_on_place = nullptr;
    // The hook runs once per placed voice, so the area moves in the middle of a pass: four voices
    // shift origin.x by 0.5 in total. A form that read the origin or listener once per pass would
    // give different points.
    if (c.owner_moves_area) {
      g_on_place = [area] {
        AmbientArea& moved = GuestRef<AmbientArea>(area);
        moved.origin.x = moved.origin.x + 0.125f;
        moved.listener.y = moved.listener.y - 0.0625f;
      };
    }
    Snapshot before = Take(area), old_state = before, new_state = before;
    for (uint32_t pass = 0; pass < 6; ++pass) {
      SCOPED_TRACE(testing::Message() << c.name << ", pass " << pass);
      // This waits for pass 1 because a first placement overwrites the settled word. Only the
      // first voice is changed, in both states alike.
      if (pass == 1 && c.odd_settled_word != 0) {
        for (Snapshot* s : {&old_state, &new_state}) {
          Restore(area, *s);
          At<AmbientBedVoice>(a.bed_voices).word44 = c.odd_settled_word;
          *s = Take(area);
        }
      }
      g_placed_calls.clear();
      // Both forms run on the same record, one after the other, so the guest addresses handed to
      // the owner can be compared as well.
      Restore(area, old_state);
      for (uint32_t i = 0; i < c.voices; ++i) reference::ElementUpdate(area, i);
      old_state = Take(area);
      g_placed_calls.clear();
      Restore(area, new_state);
      if (c.through_a) {
        AmbientElementsUpdateA(area);
      } else {
        AmbientElementsUpdateB(area);
      }
      new_state = Take(area);
      // Comparing bytes also works for NaN, which would not equal itself as a float, and tells
      // zeros of different sign apart. A mismatch ends the test, since later passes start from
      // these states.
      ASSERT_EQ(new_state.voices, old_state.voices);
      ASSERT_EQ(new_state.area, old_state.area);
      // The sizes must agree before the loop below indexes both lists.
      ASSERT_EQ(new_state.calls.size(), old_state.calls.size());
      for (size_t k = 0; k < new_state.calls.size(); ++k) {
        EXPECT_EQ(new_state.calls[k].words, old_state.calls[k].words) << k;
        EXPECT_EQ(new_state.calls[k].tag, old_state.calls[k].tag) << k;
        EXPECT_EQ(std::memcmp(new_state.calls[k].point, old_state.calls[k].point, 12), 0) << k;
      }
      EXPECT_EQ(new_state.calls.size(), c.positional != 0 ? c.voices : 0u);
      // Both move on alike.
      for (Snapshot* s : {&old_state, &new_state}) {
        Restore(area, *s);
        for (uint32_t k = 0; k < 3; ++k) {
          be<float>* l[3] = {&a.listener.x, &a.listener.y, &a.listener.z};
          *l[k] = float(*l[k]) + c.step[k];
        }
        // Both components are read before either is written, since the second line still needs the
        // old x. With (1, 0) and a turn of 0.2 the vector becomes about (0.98, 0.199).
        const float sx = a.listener_second.x, sy = a.listener_second.y;
        a.listener_second.x = sx * std::cos(c.turn) - sy * std::sin(c.turn);
        a.listener_second.y = sx * std::sin(c.turn) + sy * std::cos(c.turn);
        *s = Take(area);
      }
    }
  }
}

// The placement states the table reaches: inside, on the radius circle and on the far outline,
// settled and smoothing, so that the comparison above covers every branch.
TEST_F(AmbientPlacementTest, TheTableReachesEveryPlacementState) {
  // Slot 0 gathers voices that are unplaced or hold an unexpected state; the expectations below
  // look only at slots 1 to 3.
  uint32_t seen[4] = {0, 0, 0, 0};
  uint32_t smoothing = 0, settled = 0;
  for (const Case& c : kCases) {
    const uint32_t area = MakeArea(c);
    AmbientArea& a = At<AmbientArea>(area);
    for (uint32_t pass = 0; pass < 6; ++pass) {
      // All entries go through this update here, including those marked for the fading one. The
      // hook is not set and the second vector is not turned, so the paths differ somewhat from
      // those of the comparison.
      AmbientElementsUpdateB(area);
      for (uint32_t i = 0; i < c.voices; ++i) {
        const AmbientBedVoice& v = At<AmbientBedVoice>(AmbientBedVoiceAt(area, i));
        ++seen[v.placement < 4 ? uint32_t(v.placement) : 0];
        (v.word44 == 1 ? settled : smoothing)++;
      }
      a.listener.x = a.listener.x + c.step[0];
      a.listener.y = a.listener.y + c.step[1];
      a.listener.z = a.listener.z + c.step[2];
    }
  }
  EXPECT_GT(seen[1], 0u) << "inside";
  EXPECT_GT(seen[2], 0u) << "near the edge";
  EXPECT_GT(seen[3], 0u) << "far";
  EXPECT_GT(smoothing, 0u);
  EXPECT_GT(settled, 0u);
}

}  // namespace
}  // namespace tarn::test
