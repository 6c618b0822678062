// Ambient areas through API group B's entries under mutex A: outline queries, one-shot placement
// and scheduling on a stepped counter with a seeded generator, the bed's sounds and requests,
// pause, fade to the end, and the description's limits; every voice operation goes to a
// recording table with scripted answers.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <set>
#include <thread>
#include <vector>

#include "bridge/guest_function.h"
#include "game/sound/ambient/ambient_accessors.h"
#include "game/sound/ambient/ambient_area.h"
#include "game/sound/ambient/ambient_bed.h"
#include "game/sound/ambient/ambient_host.h"
#include "game/sound/ambient/ambient_outline.h"
#include "game/sound/ambient/ambient_scatter.h"
#include "game/sound/ambient/ambient_zones.h"
#include "game/sound/api_a/sound_core_lists.h"
#include "game/sound/api_a/sound_heap.h"
#include "game/sound/apib/ambient_api.h"
#include "game/sound/apib/ambient_area_entries.h"
#include "game/sound/apib/path_processor_entries.h"
#include "game/sound/core/sound_listeners.h"
#include "game/sound/core/sound_locks.h"
#include "game/sound/core/sound_modes.h"
#include "game/sound/core/sound_timer.h"
#include "game/sound/manager/sound_bank_reader.h"
#include "game/sound/api_a/sound_tree.h"
#include "game/sound/core/sound_handle_map.h"
#include "game/sound/manager/sound_callback_registry.h"
#include "game/sound/manager/sound_package_records.h"
#include "game/sound/api_a/sound_param_quads.h"
#include "game/sound/core/sound_instance_evaluate.h"
#include "game/sound/core/sound_instances.h"
#include "game/sound/sound_emitter_callbacks.h"
#include "game/sound/sound_front_end.h"
#include "game/sound/sound_startup.h"
#include "game/objects/game_object.h"
#include "game/math/types.h"
#include "bridge/guest_invoke.h"
#include "orvix/console/crt_random.h"
#include "orvix/runtime/thread_state.h"
#include "tests/game/sound/path_layer_fixture.h"
#include "tests/support/sound_definition_store.h"

namespace tarn::test {

struct AmbientOpCall {
  uint32_t entry;
  uint32_t first;  // the block, or the handle for the level entry
  uint32_t word;   // flags, the time of the level entry, or the fade mode of a create
  float value;     // the level or the time (a create's fade-in)
  float ramp = 0;  // the ramp time of a set level
};
std::vector<AmbientOpCall> g_ambient_ops;
uint32_t g_ambient_next_handle = 100;
bool g_ambient_create_fails = false;
std::set<uint32_t> g_ambient_ended;  // blocks whose voice has ended
float g_owner_position[3] = {0, 0, 0};
float g_listener_position[3] = {0, 0, 0};

void StoreFloats(uint32_t out, std::initializer_list<float> v) {
  uint32_t i = 0;
  for (const float f : v) core::GuestRef<orvix::be<float>>(out + 4 * i++) = f;
}

uint32_t AmbientRecCreate(uint32_t block, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t mode, uint32_t,
                          float fade) {
  g_ambient_ops.push_back({0, block, mode, fade});
  return g_ambient_create_fails ? 0xFFFFFFFF : g_ambient_next_handle++;
}
void AmbientRecLevel(uint32_t handle, uint32_t, uint32_t time, float level) {
  g_ambient_ops.push_back({1, handle, time, level});
}
uint32_t AmbientRecPlaying(uint32_t block, uint32_t) {
  g_ambient_ops.push_back({2, block, 0, 0});
  return g_ambient_ended.count(block) ? 0 : 1;
}
void AmbientRecPause(uint32_t block, uint32_t, uint32_t flags, float time) { g_ambient_ops.push_back({3, block, flags, time}); }
void AmbientRecResume(uint32_t block, uint32_t, uint32_t flags, float time) { g_ambient_ops.push_back({4, block, flags, time}); }
void AmbientRecRelease(uint32_t block, uint32_t, uint32_t flags, float time) {
  g_ambient_ops.push_back({5, block, flags, time});
}
void AmbientRecSetLevel(uint32_t block, uint32_t, uint32_t mode, float level, float ramp) {
  g_ambient_ops.push_back({6, block, mode, level, ramp});
}
// The y axis, then the x axis: the world's own frame.
void AmbientHostFrame(uint32_t, uint32_t y, uint32_t x) {
  StoreFloats(y, {0, 1, 0});
  StoreFloats(x, {1, 0, 0});
}
void AmbientHostPosition(uint32_t, uint32_t out) {
  StoreFloats(out, {g_owner_position[0], g_owner_position[1], g_owner_position[2]});
}
uint32_t g_ambient_places = 0;
void AmbientHostPlace(uint32_t, uint32_t) { ++g_ambient_places; }
void AmbientListenerPosition(uint32_t out) {
  StoreFloats(out, {g_listener_position[0], g_listener_position[1], g_listener_position[2]});
}
void AmbientListenerDirection(uint32_t out) { StoreFloats(out, {1, 0, 0}); }
TARN_GUEST_FUNCTION(AmbientRecCreate);
TARN_GUEST_FUNCTION(AmbientRecLevel);
TARN_GUEST_FUNCTION(AmbientRecPlaying);
TARN_GUEST_FUNCTION(AmbientRecPause);
TARN_GUEST_FUNCTION(AmbientRecResume);
TARN_GUEST_FUNCTION(AmbientRecRelease);
TARN_GUEST_FUNCTION(AmbientRecSetLevel);
TARN_GUEST_FUNCTION(AmbientHostFrame);
TARN_GUEST_FUNCTION(AmbientHostPosition);
TARN_GUEST_FUNCTION(AmbientListenerPosition);
TARN_GUEST_FUNCTION(AmbientListenerDirection);
TARN_GUEST_FUNCTION(AmbientHostPlace);

std::function<void()> g_ambient_thread_bodies[2];

namespace {

using namespace sound;

constexpr int64_t kTicks = 1000;  // a second of the stepped counter
int64_t g_now = 0;
bool g_counter_fails = false;
uint32_t Counter(int64_t& value) {
  value = g_now;
  return g_counter_fails ? 0 : 1;
}
uint32_t Frequency(int64_t& value) {
  value = kTicks;
  return 1;
}

// Sound ids of the mode-1 store: 7 has 4 entries, 8 has 5, 9 has 3 with an empty one, 20 is a wave.
constexpr uint32_t kFour = 7, kFive = 8, kHoled = 9, kWave = 20;

struct Square {
  float lo, hi;
};

class AmbientAreaTest : public sound::test::PathLayerTest {
 protected:
  void SetUp() override {
    sound::test::PathLayerTest::SetUp();
    SoundLocksCreate();
    SoundUnlockB();
    SoundUnlockA();
    saved_time_ = g_sound_time_source;
    g_sound_time_source = {Counter, Frequency};
    g_now = 0;
    g_counter_fails = false;
    g_ambient_ops.clear();
    g_ambient_ended.clear();
    g_ambient_create_fails = false;
    g_ambient_next_handle = 100;
    g_listener_position[0] = g_listener_position[1] = g_listener_position[2] = 0;
    g_owner_position[0] = g_owner_position[1] = g_owner_position[2] = 0;
    *g_sound_initialised = 1;
    *g_sound_mode = 1;
    const uint32_t defs = Record(4 * kSoundDefinitionBytes);
    const uint32_t table[4][2] = {{kFour, 4}, {kFive, 5}, {kHoled, 3}, {kWave, 0}};
    for (uint32_t i = 0; i < 4; ++i) {
      SoundNode& n = At<SoundNode>(defs + i * kSoundDefinitionBytes);
      n.word0 = table[i][0];
      n.type = table[i][0] == kWave ? 1 : 2;
      n.words8_24[4] = table[i][1];
      for (uint32_t e = 0; e < table[i][1]; ++e) n.words28_68[e] = (table[i][0] == kHoled && e == 1) ? 0 : 0x1000 + e;
    }
    tarn::test::SoundDefinitionStoreSet(Record(sizeof(SoundBankHeader)), defs, 4);
    for (auto& t : g_ambient_playback_ops) {
      const uint32_t e[7] = {TARN_GUEST_ADDRESS(AmbientRecCreate),  TARN_GUEST_ADDRESS(AmbientRecLevel),
                             TARN_GUEST_ADDRESS(AmbientRecPlaying), TARN_GUEST_ADDRESS(AmbientRecPause),
                             TARN_GUEST_ADDRESS(AmbientRecResume),  TARN_GUEST_ADDRESS(AmbientRecRelease),
                             TARN_GUEST_ADDRESS(AmbientRecSetLevel)};
      for (uint32_t i = 0; i < 7; ++i) t->entries[i] = e[i];
    }
    const uint32_t host = Record(44);
    At<be<uint32_t>>(host) = TARN_GUEST_ADDRESS(AmbientHostFrame);
    At<be<uint32_t>>(host + 4) = TARN_GUEST_ADDRESS(AmbientHostPosition);
    At<be<uint32_t>>(host + 40) = TARN_GUEST_ADDRESS(AmbientHostPlace);
    AmbientHostCallbacksSet(host);
    g_ambient_layer->listener_callbacks[0] = TARN_GUEST_ADDRESS(AmbientListenerPosition);
    g_ambient_layer->initialised = 1;
    baseline_ = Bytes();
  }
  void TearDown() override {
    const SoundList& list = At<SoundList>(AmbientAreaList());
    while (list.head != 0) AmbientAreaDestroyEntry(At<SoundListNode>(list.head).payload);
    *g_ambient_layer = AmbientLayerGlobals{};
    EXPECT_EQ(Bytes(), baseline_) << "the areas left engine heap behind";
    *g_sound_initialised = 0;
    g_sound_time_source = saved_time_;
    SoundLocksDestroy();
    sound::test::PathLayerTest::TearDown();
  }

  // A description of a square outline with a one-shot sound and scatter parameters.
  uint32_t Desc(Square s = {-10, 10}, uint32_t max_alive = 8, float rate = 1, float minimum = 3, float maximum = 3) {
    const uint32_t d = Record(sizeof(AmbientAreaDesc));
    const uint32_t points = Record(32);
    const float xy[8] = {s.lo, s.lo, s.hi, s.lo, s.hi, s.hi, s.lo, s.hi};
    for (uint32_t i = 0; i < 8; ++i) At<be<float>>(points + 4 * i) = xy[i];
    AmbientAreaDesc& a = At<AmbientAreaDesc>(d);
    a.point_count = 4;
    a.points = points;
    a.height = 4;
    a.zone_shape = 2;
    a.one_shot_sound = kWave;
    a.base_level = 0.75f;
    a.scatter = AmbientScatterParams{max_alive, rate, 0, minimum, maximum, 1};
    a.bed_sounds = AmbientBedSoundList{0, kFour};
    return d;
  }
  AmbientAreaDesc& D(uint32_t d) { return At<AmbientAreaDesc>(d); }
  AmbientArea& A(uint32_t area) { return At<AmbientArea>(area); }
  uint32_t Create(uint32_t desc) { return AmbientAreaCreateEntry(desc, 0x55); }
  // The update entry after the counter moved on by ticks.
  void Step(int64_t ticks) {
    g_now += ticks;
    AmbientAreaUpdateEntry();
  }
  std::vector<AmbientOpCall> Ops(uint32_t entry) const {
    std::vector<AmbientOpCall> out;
    for (const auto& c : g_ambient_ops) {
      if (c.entry == entry) out.push_back(c);
    }
    return out;
  }
  std::vector<AmbientOneShot> OneShots(uint32_t area) {
    std::vector<AmbientOneShot> out;
    for (uint32_t n = A(area).one_shots.head; n != 0; n = At<SoundListNode>(n).next) {
      out.push_back(At<AmbientOneShot>(At<SoundListNode>(n).payload));
    }
    return out;
  }
  uint32_t baseline_ = 0;

 private:
  SoundTimeSource saved_time_{};
};

TEST_F(AmbientAreaTest, SquareContainmentOnEachEdge) {
  const uint32_t points = Record(32);
  const float xy[8] = {0, 0, 1, 0, 1, 1, 0, 1};
  for (uint32_t i = 0; i < 8; ++i) At<be<float>>(points + 4 * i) = xy[i];
  struct Case {
    float x, y;
    uint32_t inside;
    const char* name;
  } cases[] = {{0.5f, 0.5f, 1, "centre"},  {1, 0.5f, 1, "right edge"}, {0, 0.5f, 0, "left edge"},
               {0.5f, 0, 0, "bottom edge"}, {0.5f, 1, 1, "top edge"},   {1.5f, 0.5f, 0, "beyond the right"},
               {0.5f, -0.1f, 0, "below"}};
  for (const Case& c : cases) EXPECT_EQ(AmbientOutlineContains(points, 4, {c.x, c.y}), c.inside) << c.name;
  EXPECT_EQ(AmbientOutlineContains(points, 0, {0.5f, 0.5f}), 0u) << "no points";
}

// The frame from the owner's y and x axes: Z = X x Y, from_plane rows X, Y, Z, to_plane its
// transpose; the same axes again change nothing, even through the area's own fields.
TEST_F(AmbientAreaTest, OrientationBuildsBothMatricesOnlyWhenAnAxisChanges) {
  const uint32_t area = Create(Desc());
  AmbientArea& a = A(area);
  const uint32_t y = Record(12), x = Record(12);
  StoreFloats(y, {4, 5, 6});
  StoreFloats(x, {1, 2, 3});
  ASSERT_EQ(AmbientEmitterSetOrientation(area, y, x), 1u);
  const float from[9] = {1, 2, 3, 4, 5, 6, -3, 6, -3};
  const float to[9] = {1, 4, -3, 2, 5, 6, 3, 6, -3};
  for (uint32_t i = 0; i < 9; ++i) {
    EXPECT_EQ(float(a.from_plane[i]), from[i]) << "from_plane " << i;
    EXPECT_EQ(float(a.to_plane[i]), to[i]) << "to_plane " << i;
  }
  EXPECT_EQ(float(a.axis_y.z), 6.0f);
  EXPECT_EQ(float(a.axis_x.x), 1.0f);
  // Marks in both matrices show that an unchanged orientation leaves them alone.
  a.from_plane[4] = 99.0f;
  a.to_plane[8] = -99.0f;
  EXPECT_EQ(AmbientEmitterSetOrientation(area, y, x), 0u);
  EXPECT_EQ(AmbientEmitterSetOrientation(area, core::GuestFieldAddress<AmbientArea>(area, a.axis_y),
                                         core::GuestFieldAddress<AmbientArea>(area, a.axis_x)),
            0u);
  EXPECT_EQ(float(a.from_plane[4]), 99.0f);
  EXPECT_EQ(float(a.to_plane[8]), -99.0f);
  // Swapped axes are a change, and -0 equals 0.
  EXPECT_EQ(AmbientEmitterSetOrientation(area, x, y), 1u);
  StoreFloats(y, {-0.0f, 1, 0});
  StoreFloats(x, {1, 0, 0});
  EXPECT_EQ(AmbientEmitterSetOrientation(area, y, x), 1u);
  StoreFloats(y, {0, 1, 0});
  EXPECT_EQ(AmbientEmitterSetOrientation(area, y, x), 0u);
}

// d = point - origin; each component is d.y t[1][k], then + d.z t[2][k], then + d.x t[0][k], both
// sums fused. With k = 1 + 2^-12, k x k - 1 keeps its 2^-24 only when the product is not rounded
// first: a rounded product, or x summed first, gives 2^-11 in the first two columns.
TEST_F(AmbientAreaTest, ToLocalSumsYThenZThenXWithFusedAdds) {
  const uint32_t area = Create(Desc());
  AmbientArea& a = A(area);
  const float k = 0x1.001p0f;
  a.origin = {10, -5, 2};
  const float t[9] = {0, k, 1, -1, -1, 0, k, 0, 0};  // rows of to_plane; columns are x, y, z
  for (uint32_t i = 0; i < 9; ++i) a.to_plane[i] = t[i];
  const math::Vec3f r = AmbientEmitterToLocal(area, {10 + k, -4, 2 + k});  // d = (k, 1, k) exactly
  EXPECT_EQ(r.x, 0x1.0008p-11f) << "z's product fused into y's";
  EXPECT_EQ(r.y, 0x1.0008p-11f) << "x's product fused last";
  EXPECT_EQ(r.z, k);
}

// The listener's position through the frame; its second vector as the point ahead of the
// origin, so the origin drops out and only the rotation acts on it.
TEST_F(AmbientAreaTest, TheListenerAndPlacedPointsMoveThroughTheFrame) {
  const uint32_t area = Create(Desc());
  AmbientArea& a = A(area);
  a.origin = {10, -5, 2};
  const uint32_t y = Record(12), x = Record(12);
  StoreFloats(y, {0, 0, 1});
  StoreFloats(x, {1, 0, 0});
  ASSERT_EQ(AmbientEmitterSetOrientation(area, y, x), 1u);  // Z = (0, -1, 0)
  const uint32_t listener = Record(24);
  StoreFloats(listener, {11, -5, 7, 0, 2, 3});
  AmbientEmitterListenerLocal(area, listener);
  const float pos[3] = {a.listener.x, a.listener.y, a.listener.z};
  const float dir[3] = {a.listener_second.x, a.listener_second.y, a.listener_second.z};
  const float want_pos[3] = {1, 5, 0}, want_dir[3] = {0, 3, -2};
  for (uint32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(pos[i], want_pos[i]) << "position " << i;
    EXPECT_EQ(dir[i], want_dir[i]) << "direction " << i;
  }
  // (1, 2, 3) in the frame is the origin + X + 2 Y + 3 Z in the world, written into the plain
  // words, or into the positioned words and handed to the owner.
  const uint32_t block = Record(sizeof(AmbientVoiceBlock));
  const math::Vec3f local{1, 2, 3};
  for (const uint32_t positional : {0u, 1u}) {
    SoundMemFill(block, 0, sizeof(AmbientVoiceBlock));
    a.positional = positional;
    const uint32_t places = g_ambient_places;
    AmbientEmitterPlacePoint(AmbientAreaFrameOf(area), local, block);
    const AmbientVoiceBlock& b = At<AmbientVoiceBlock>(block);
    const math::Vec3& placed = positional != 0 ? b.positioned : b.plain;
    const math::Vec3& other = positional != 0 ? b.plain : b.positioned;
    EXPECT_EQ(float(placed.x), 11.0f) << positional;
    EXPECT_EQ(float(placed.y), -8.0f) << positional;
    EXPECT_EQ(float(placed.z), 4.0f) << positional;
    EXPECT_EQ(float(other.x) + float(other.y) + float(other.z), 0.0f) << positional;
    EXPECT_EQ(g_ambient_places - places, positional) << "only a positioned point reaches the owner";
  }
}

TEST_F(AmbientAreaTest, CircleHitsPastTheBufferAreCutAndTheNearestWins) {
  // 34 vertical segments across the circle of radius 1 around (0, 0), two crossings each.
  const uint32_t area = Record(sizeof(AmbientArea));
  const uint32_t n = 34;
  const uint32_t segments = Record(16 * n);
  for (uint32_t i = 0; i < n; ++i) {
    const float x = -0.9f + 1.8f * float(i) / float(n - 1);
    At<Segment2>(segments + 16 * i) = Segment2{{x, -2}, {0, 4}};
  }
  A(area).segments = segments;
  A(area).point_count = n;
  A(area).radius = 1;
  const PlanarPoint centre{0, 0};
  PlanarPoint out[80];
  EXPECT_EQ(AmbientOutlineCircleHits(area, 1, centre, out, 64), 64u) << "68 crossings, 64 kept";
  EXPECT_EQ(AmbientOutlineCircleHits(area, 1, centre, out, 80), 68u);
  PlanarPoint result = AmbientOutlineNearestCircleHit(area, {-5, 0.3f}, centre);
  EXPECT_FLOAT_EQ(result.x, -0.9f);
  EXPECT_GT(result.y, 0.0f) << "the upper crossing";
  // The two rightmost segments' crossings are past the 64 kept: the nearest kept one wins.
  result = AmbientOutlineNearestCircleHit(area, {5, 0.3f}, centre);
  EXPECT_FLOAT_EQ(result.x, -0.9f + 1.8f * 31.0f / 33.0f);
  A(area).point_count = 0;
  result = AmbientOutlineNearestCircleHit(area, {5, 0.3f}, centre);
  EXPECT_EQ(result.y, 0.3f) << "no crossing: the reference itself";
}

// One-shots on a ring of radius 3 around their centre: around the listener inside the outline,
// around the nearest outline point outside it, pulled back onto the outline when beyond it.
TEST_F(AmbientAreaTest, OneShotsLieInsideTheOutlineForAListenerInsideAndOutside) {
  for (const float lx : {0.0f, 20.0f}) {
    g_listener_position[0] = lx;
    orvix::console::GuestSrand(3);
    const uint32_t area = Create(Desc({-10, 10}, 40, 4));
    ASSERT_NE(area, kAmbientEntryFailed);
    for (int i = 0; i < 40; ++i) Step(kTicks / 4);
    const auto shots = OneShots(area);
    ASSERT_GE(shots.size(), 20u) << lx;
    const float cx = lx == 0 ? 0.0f : 10.0f;
    for (const auto& s : shots) {
      const float x = s.position.x, y = s.position.y;
      EXPECT_LE(std::fabs(x), 10.0f);
      EXPECT_LE(std::fabs(y), 10.0f);
      const float d = std::hypot(x - cx, y);
      if (lx == 0) {
        EXPECT_NEAR(d, 3.0f, 1e-4f) << "the ring around the listener";
      } else {
        EXPECT_LE(d, 3.0f + 1e-4f);
        if (x < 10.0f - 1e-4f) {
          EXPECT_NEAR(d, 3.0f, 1e-4f) << "inside: on the ring";
        }
      }
      EXPECT_LE(std::fabs(float(s.position.z)), 2.0f) << "within half the height";
      EXPECT_EQ(float(s.block.plain.x), x) << "the frame is the world here";
    }
    AmbientAreaDestroyEntry(area);
  }
}

// A one-shot keeps its point in the area's frame: when the owner moves, every one still playing
// is placed again on the next pass, not only the ones started in it.
TEST_F(AmbientAreaTest, PlayingOneShotsFollowAMovingOwner) {
  orvix::console::GuestSrand(5);
  const uint32_t area = Create(Desc({-10, 10}, 40, 4));
  ASSERT_NE(area, kAmbientEntryFailed);
  for (int i = 0; i < 12; ++i) Step(kTicks / 4);
  const size_t before = OneShots(area).size();
  ASSERT_GE(before, 4u);
  const float moves[][3] = {{5, -2, 1}, {-3, 7, 0}};
  for (const auto& m : moves) {
    std::copy(std::begin(m), std::end(m), g_owner_position);
    Step(1);
    const auto shots = OneShots(area);
    ASSERT_GE(shots.size(), before);
    for (const auto& s : shots) {
      EXPECT_EQ(float(s.block.plain.x), float(s.position.x) + m[0]);
      EXPECT_EQ(float(s.block.plain.y), float(s.position.y) + m[1]);
      EXPECT_EQ(float(s.block.plain.z), float(s.position.z) + m[2]);
    }
  }
}

// The k-th one-shot of a cycle falls at (k + u) mean intervals: a pass just before is idle, one
// just after creates it. Rate 2: the mean interval is half a second.
TEST_F(AmbientAreaTest, TheScheduleStartsEachOneShotInItsSlot) {
  orvix::console::GuestSrand(11);
  std::vector<float> u;
  for (int i = 0; i < 5; ++i) u.push_back(float(orvix::console::GuestRand()) * kAmbientRandScale);
  orvix::console::GuestSrand(11);
  const uint32_t area = Create(Desc({-10, 10}, 8, 2));
  ASSERT_NE(area, kAmbientEntryFailed);
  const double due0 = double(u[0]) * 0.5;  // drawn by the first update
  const auto at = [](double seconds) { return int64_t(std::floor(seconds * double(kTicks))); };
  Step(at(due0) - 2);
  EXPECT_TRUE(Ops(0).empty()) << "before the due time";
  Step(4);
  ASSERT_EQ(Ops(0).size(), 1u) << "the first pass after it";
  // Three draws placed it; the fourth is the next due time, in the second slot.
  const double due1 = (1.0 + double(u[4])) * 0.5;
  Step(at(due1) - g_now - 2);
  EXPECT_EQ(Ops(0).size(), 1u);
  Step(4);
  EXPECT_EQ(Ops(0).size(), 2u);
  EXPECT_EQ(A(area).started, 2u);
}

TEST_F(AmbientAreaTest, OneShotLevelsAreRaisedToTheFloor) {
  struct Case {
    float base, expected;
  } cases[] = {{0.75f, 0.75f}, {-120.0f, kAmbientLevelFloor}};
  for (const Case& c : cases) {
    const uint32_t d = Desc({-10, 10}, 4, 8);
    D(d).base_level = c.base;
    const uint32_t area = Create(d);
    g_ambient_ops.clear();
    for (int i = 0; i < 8 && Ops(0).empty(); ++i) Step(kTicks / 4);
    const auto levels = Ops(6);
    ASSERT_FALSE(levels.empty());
    EXPECT_EQ(levels.front().value, c.expected) << c.base;
    AmbientAreaDestroyEntry(area);
  }
}

TEST_F(AmbientAreaTest, APausedAreaDrawsNoRandomNumberAndPausingTwiceDoesNothing) {
  const uint32_t area = Create(Desc({-10, 10}, 8, 8));
  ASSERT_NE(area, kAmbientEntryFailed);
  for (int i = 0; i < 8; ++i) Step(kTicks / 4);
  const size_t alive = OneShots(area).size();
  ASSERT_GT(alive, 0u);
  g_ambient_ops.clear();
  AmbientAreaPauseEntry(area, 3, 0.5f);
  EXPECT_EQ(Ops(3).size(), alive) << "each one-shot paused once";
  g_ambient_ops.clear();
  AmbientAreaPauseEntry(area, 3, 0.5f);
  EXPECT_TRUE(g_ambient_ops.empty()) << "no second update, no second pause";
  orvix::console::GuestSrand(21);
  const int32_t first = orvix::console::GuestRand();
  orvix::console::GuestSrand(21);
  for (int i = 0; i < 8; ++i) Step(kTicks);
  EXPECT_EQ(orvix::console::GuestRand(), first) << "the paused passes drew nothing";
  EXPECT_TRUE(Ops(0).empty());
  g_ambient_ops.clear();
  AmbientAreaResumeEntry(area, 1, 0.25f);
  EXPECT_EQ(Ops(4).size(), alive);
}

TEST_F(AmbientAreaTest, PausingAnAreaWithoutATimerStillPausesItsOneShots) {
  const uint32_t area = Create(Desc({-10, 10}, 8, 8));
  for (int i = 0; i < 4; ++i) Step(kTicks / 4);
  const size_t alive = OneShots(area).size();
  ASSERT_GT(alive, 0u);
  SoundHandleFree(A(area).scatter_timer);
  A(area).scatter_timer = kSoundNoTimer;
  g_ambient_ops.clear();
  AmbientAreaPauseEntry(area, 0, 0);
  EXPECT_EQ(A(area).paused, 1u);
  EXPECT_EQ(Ops(3).size(), alive);
}

TEST_F(AmbientAreaTest, FewerAliveTrimsTheOldestAndEndedOnesAreReaped) {
  const uint32_t area = Create(Desc({-10, 10}, 6, 16));
  for (int i = 0; i < 16; ++i) Step(kTicks / 4);
  auto shots = OneShots(area);
  ASSERT_EQ(shots.size(), 6u) << "held at the maximum alive";
  const uint32_t oldest = At<SoundListNode>(A(area).one_shots.head).payload;
  const uint32_t params = Record(sizeof(AmbientScatterParams));
  At<AmbientScatterParams>(params) = AmbientScatterParams{2, 16, 0, 3, 3, 1};
  EXPECT_EQ(AmbientAreaScatterEntry(area, params), 1u);
  g_ambient_ops.clear();
  Step(1);
  EXPECT_EQ(OneShots(area).size(), 2u);
  ASSERT_EQ(Ops(5).size(), 4u);
  EXPECT_EQ(Ops(5)[0].first, oldest + uint32_t(offsetof(AmbientOneShot, block))) << "the oldest first";
  g_ambient_ended.insert(At<SoundListNode>(A(area).one_shots.head).payload + uint32_t(offsetof(AmbientOneShot, block)));
  g_ambient_create_fails = true;
  Step(1);
  EXPECT_EQ(OneShots(area).size(), 1u) << "the ended one reaped";
}

// The area is poked directly to fill it past a lowered cap with a known started count.
TEST_F(AmbientAreaTest, TrimmingByTheCapLowersTheStartedCountButNotBelowZero) {
  struct Case {
    uint32_t started, expected;
  } cases[] = {{5, 1}, {2, 0}, {0, 0}};
  for (const Case& c : cases) {
    const uint32_t area = Create(Desc({-10, 10}, 6, 16));
    for (int i = 0; i < 16 && OneShots(area).size() < 6; ++i) Step(kTicks / 4);
    ASSERT_EQ(OneShots(area).size(), 6u);
    A(area).max_alive = 2;
    A(area).started = c.started;
    g_ambient_ops.clear();
    Step(1);
    EXPECT_EQ(OneShots(area).size(), 2u);
    EXPECT_EQ(Ops(5).size(), 4u);
    EXPECT_TRUE(Ops(0).empty()) << "a trimming pass starts nothing";
    EXPECT_EQ(A(area).started, c.expected) << c.started;
    AmbientAreaDestroyEntry(area);
  }
}

// A tick between hold and resume, with a due time already passed: nothing starts, nothing is drawn.
TEST_F(AmbientAreaTest, AHeldAreaSchedulesNothing) {
  const uint32_t area = Create(Desc({-10, 10}, 8, 8));
  ASSERT_NE(area, kAmbientEntryFailed);
  Step(1);
  AmbientAreaPauseEntry(area, 0, 0);
  A(area).due_time = 0;
  g_ambient_ops.clear();
  orvix::console::GuestSrand(5);
  const int32_t first = orvix::console::GuestRand();
  orvix::console::GuestSrand(5);
  {
    SoundLockAScope lock;
    AmbientScatterSchedule(area);
  }
  EXPECT_TRUE(Ops(0).empty());
  EXPECT_EQ(float(A(area).due_time), 0.0f);
  EXPECT_EQ(orvix::console::GuestRand(), first) << "no due time drawn while held";
}

// Stop-all: fade when not held and the outer zone's fade time is positive (immediate without
// zones), release otherwise; one-shots already fading are left alone.
TEST_F(AmbientAreaTest, StopAllFadesOrReleasesByZoneKindAndHold) {
  struct Case {
    uint32_t shape;
    float fade;
    uint32_t held;
    bool fades;
    uint32_t mode;
    float time;
  } cases[] = {
      {0, 0.5f, 0, true, 7, 0.5f},
      {2, 0.5f, 0, true, 0, kAmbientZero},
      {0, kAmbientZero, 0, false, 0, 0},
      {0, 0.5f, 1, false, 0, 0},
  };
  for (const Case& c : cases) {
    const uint32_t area = Create(Desc({-10, 10}, 8, 8));
    for (int i = 0; i < 8 && OneShots(area).size() < 3; ++i) Step(kTicks / 4);
    const size_t alive = OneShots(area).size();
    ASSERT_GE(alive, 3u);
    At<AmbientOneShot>(At<SoundListNode>(A(area).one_shots.head).payload).state = 1;  // already fading
    A(area).zone_shape = c.shape;
    A(area).outer_zone.fade_time = c.fade;
    A(area).outer_zone.fade_mode = 7;
    A(area).paused = c.held;
    g_ambient_ops.clear();
    {
      SoundLockAScope lock;
      AmbientAltSchedule(area);
    }
    EXPECT_EQ(A(area).started, 0u);
    EXPECT_EQ(float(A(area).due_time), kAmbientNotDue);
    if (c.fades) {
      ASSERT_EQ(Ops(1).size(), alive - 1) << c.shape;
      EXPECT_EQ(Ops(1)[0].word, c.mode);
      EXPECT_EQ(Ops(1)[0].value, c.time);
      EXPECT_TRUE(Ops(5).empty());
      EXPECT_EQ(OneShots(area).size(), alive);
    } else {
      EXPECT_TRUE(Ops(1).empty());
      EXPECT_EQ(Ops(5).size(), alive - 1) << c.held;
      EXPECT_EQ(OneShots(area).size(), 1u) << "the fading one stays";
    }
    A(area).paused = 0;
    AmbientAreaDestroyEntry(area);
  }
}

TEST_F(AmbientAreaTest, AFadeWithoutATimerFinishesTheAreaAtOnce) {
  const uint32_t area = Create(Desc());
  ASSERT_NE(area, kAmbientEntryFailed);
  g_counter_fails = true;
  AmbientAreaFadeEntry(area, 2.0f, 0);
  g_counter_fails = false;
  EXPECT_EQ(AmbientAreaListed(area), 0u) << "destroyed at once, as for a zero fade";
  EXPECT_EQ(AmbientAreaFinishedEntry(area), 1u);
  EXPECT_EQ(Bytes(), baseline_);
}

// A negative rate gives a huge unsigned per-cycle count and negative due times: one-shots start
// on every pass, bounded only by the maximum alive.
TEST_F(AmbientAreaTest, ANegativeRateIsBoundedByTheMaximumAlive) {
  const uint32_t area = Create(Desc({-10, 10}, 3, -1));
  ASSERT_NE(area, kAmbientEntryFailed);
  EXPECT_EQ(A(area).per_cycle, uint32_t(-60));
  EXPECT_EQ(float(A(area).mean_interval), -1.0f);
  for (int i = 0; i < 10; ++i) {
    Step(1);
    EXPECT_LE(OneShots(area).size(), 3u);
  }
  EXPECT_EQ(OneShots(area).size(), 3u);
}

TEST_F(AmbientAreaTest, AZeroPointOutlinePlacesEveryOneShotAtTheOrigin) {
  const uint32_t d = Desc({-10, 10}, 4, 8);
  D(d).point_count = 0;
  g_listener_position[0] = 5;
  const uint32_t area = Create(d);
  ASSERT_NE(area, kAmbientEntryFailed);
  EXPECT_EQ(A(area).points, 0u);
  EXPECT_EQ(A(area).segments, 0u);
  for (int i = 0; i < 8; ++i) Step(kTicks / 4);
  ASSERT_FALSE(OneShots(area).empty());
  for (const auto& s : OneShots(area)) {
    EXPECT_EQ(float(s.position.x), 0.0f);
    EXPECT_EQ(float(s.position.y), 0.0f);
  }
}

TEST_F(AmbientAreaTest, BedSoundsAreCheckedInEveryMode) {
  struct Case {
    uint32_t count, mode, id;
    bool accepted;
    const char* name;
  } cases[] = {{4, 0, kFour, true, "4 entries for 4 voices"},
               {5, 0, kFour, false, "4 entries for 5 voices"},
               {3, 0, kHoled, false, "an empty entry"},
               {12, 1, 0, false, "12 voices in mode 1"},
               {12, 0, kFour, false, "12 voices in mode 0"},
               {3, 1, 0, false, "mode 1, -1 at voice 2"},
               {3, 1, 1, true, "mode 1, three ids"},
               {0, 0, kFive, true, "no bed"},
               {2, 2, kFour, false, "mode 2"}};
  for (const Case& c : cases) {
    const uint32_t d = Desc();
    D(d).bed_count = c.count;
    const uint32_t ids = Record(4 * 12);
    for (uint32_t i = 0; i < 12; ++i) At<be<uint32_t>>(ids + 4 * i) = (c.id == 0 && i == 2) ? 0xFFFFFFFF : kWave;
    D(d).bed_sounds = AmbientBedSoundList{c.mode, c.mode == 1 ? ids : c.id};
    const uint32_t area = Create(d);
    EXPECT_EQ(area != kAmbientEntryFailed, c.accepted) << c.name;
    EXPECT_EQ(core::GuestRef<SoundList>(AmbientAreaList()).count, c.accepted ? 1u : 0u) << c.name << ": a refused area is not listed";
    if (area == kAmbientEntryFailed) {
      EXPECT_EQ(Bytes(), baseline_) << c.name;
      continue;
    }
    if (c.count == 0) {
      EXPECT_EQ(A(area).bed_voices, 0u);
    }
    AmbientAreaDestroyEntry(area);
  }
}

TEST_F(AmbientAreaTest, BedDirectionsAndTheCentredSingleVoice) {
  const uint32_t d = Desc();
  D(d).bed_count = 1;
  D(d).bed_sounds = AmbientBedSoundList{1, Record(4)};
  At<be<uint32_t>>(D(d).bed_sounds.value) = kWave;
  uint32_t area = Create(d);
  ASSERT_NE(area, kAmbientEntryFailed);
  const AmbientBedVoice& one = At<AmbientBedVoice>(A(area).bed_voices);
  EXPECT_EQ(one.centred, 1u);
  EXPECT_EQ(float(one.offset.x), 0.0f);
  AmbientAreaDestroyEntry(area);
  // An angle table without the word that enables it: the even layout.
  const uint32_t angles = Record(16);
  for (uint32_t i = 0; i < 4; ++i) At<be<float>>(angles + 4 * i) = 1.0f;
  const uint32_t e = Desc();
  D(e).bed_count = 4;
  D(e).angles = angles;
  area = Create(e);
  ASSERT_NE(area, kAmbientEntryFailed);
  const AmbientBedVoice& second = At<AmbientBedVoice>(A(area).bed_voices + sizeof(AmbientBedVoice));
  EXPECT_NEAR(float(second.cos), 0.0f, 1e-6f) << "a quarter turn";
  EXPECT_NEAR(float(second.sin), 1.0f, 1e-6f);
  AmbientAreaDestroyEntry(area);
  D(e).use_angles = 1;
  area = Create(e);
  EXPECT_FLOAT_EQ(float(At<AmbientBedVoice>(A(area).bed_voices).cos), std::cos(1.0f)) << "the table's angle";
}

// A change whose assignment fails at voice 1 stops there; the voice it released keeps no handle.
TEST_F(AmbientAreaTest, AFailedBedChangeLeavesNoReleasedVoiceWithAHandle) {
  const uint32_t d = Desc();
  D(d).bed_count = 3;
  const uint32_t ids = Record(12);
  for (uint32_t i = 0; i < 3; ++i) At<be<uint32_t>>(ids + 4 * i) = kWave;
  D(d).bed_sounds = AmbientBedSoundList{1, ids};
  const uint32_t area = Create(d);
  ASSERT_NE(area, kAmbientEntryFailed);
  const uint32_t voice1 = A(area).bed_voices + sizeof(AmbientBedVoice);
  ASSERT_EQ(At<AmbientBedVoice>(voice1).state, 1u) << "started by the first update";
  const uint32_t list = Record(8), bad = Record(12);
  At<be<uint32_t>>(bad) = kWave;
  At<be<uint32_t>>(bad + 4) = 0xFFFFFFFF;
  At<AmbientBedSoundList>(list) = AmbientBedSoundList{1, bad};
  {
    SoundLockAScope lock;
    EXPECT_EQ(AmbientBedChangeSounds(area, list, 0, 0), 0u);
  }
  EXPECT_EQ(At<AmbientBedVoice>(voice1).handle, kAmbientNoVoice);
  EXPECT_EQ(At<AmbientBedVoice>(voice1).state, 0u);
  EXPECT_EQ(At<AmbientBedVoice>(voice1 + sizeof(AmbientBedVoice)).state, 1u) << "the third keeps its voice";
  g_ambient_ops.clear();
  Step(1);
  for (const auto& c : Ops(2)) EXPECT_NE(c.first, voice1 + uint32_t(offsetof(AmbientBedVoice, block)));
}

// The handle entries read the caller's handle word; a word they cannot read, 0, all ones or a
// destroyed area reach nothing.
TEST_F(AmbientAreaTest, HandleEntriesRefuseWordsThatNameNoArea) {
  const uint32_t area = Create(Desc());
  ASSERT_NE(area, kAmbientEntryFailed);
  const uint32_t gone = Create(Desc());
  AmbientAreaDestroyEntry(gone);
  const uint32_t list = Record(8);
  At<AmbientBedSoundList>(list) = AmbientBedSoundList{0, kFive};
  g_ambient_ops.clear();
  for (const uint32_t word : {0u, 0xFFFFFFFFu, gone}) {
    const uint32_t handle = Record(4);
    At<be<uint32_t>>(handle) = word;
    EXPECT_EQ(AmbientAreaGainEntry(handle, 0.5f, 0.1f, 1), 0u) << word;
    EXPECT_EQ(AmbientAreaOneShotSoundEntry(handle, kWave), 0u) << word;
    EXPECT_EQ(AmbientAreaSoundsEntry(handle, list, 0.1f, 1), 0u) << word;
  }
  EXPECT_EQ(AmbientAreaGainEntry(0, 0.5f, 0.1f, 1), 0u) << "an unreadable handle word";
  const uint32_t handle = Record(4);
  At<be<uint32_t>>(handle) = area;
  EXPECT_EQ(AmbientAreaSoundsEntry(handle, 0, 0.1f, 1), 0u) << "an unreadable sound list";
  EXPECT_TRUE(g_ambient_ops.empty());
  EXPECT_EQ(float(A(area).base_level), 0.75f);
}

TEST_F(AmbientAreaTest, GainRampsEveryBedVoiceAndOneShotOnceItChanges) {
  const uint32_t d = Desc();
  D(d).bed_count = 4;
  const uint32_t area = Create(d);
  ASSERT_NE(area, kAmbientEntryFailed);
  for (int i = 0; i < 4 && OneShots(area).empty(); ++i) Step(kTicks);
  const size_t one_shots = OneShots(area).size();
  ASSERT_GT(one_shots, 0u);
  const uint32_t handle = Record(4);
  At<be<uint32_t>>(handle) = area;
  g_ambient_ops.clear();
  EXPECT_EQ(AmbientAreaGainEntry(handle, 0.75f, 0.2f, 3), 1u);
  EXPECT_TRUE(Ops(6).empty()) << "the level it has";
  EXPECT_EQ(AmbientAreaGainEntry(handle, 0.5f, 0.2f, 3), 1u);
  const auto sets = Ops(6);
  ASSERT_EQ(sets.size(), 4 + one_shots);
  EXPECT_EQ(sets[0].first, A(area).bed_voices + uint32_t(offsetof(AmbientBedVoice, block)));
  for (const auto& c : sets) {
    EXPECT_EQ(c.value, 0.5f);
    EXPECT_EQ(c.ramp, 0.2f);
    EXPECT_EQ(c.word, 3u);
  }
  EXPECT_EQ(float(A(area).base_level), 0.5f);
}

TEST_F(AmbientAreaTest, OneShotSoundAndBedSoundsThroughTheHandleEntries) {
  const uint32_t d = Desc();
  D(d).bed_count = 4;
  const uint32_t area = Create(d);
  ASSERT_NE(area, kAmbientEntryFailed);
  const uint32_t handle = Record(4);
  At<be<uint32_t>>(handle) = area;
  EXPECT_EQ(AmbientAreaOneShotSoundEntry(handle, kAmbientNoVoice), 0u) << "one-shots still due";
  EXPECT_EQ(A(area).one_shot_sound, kWave);
  EXPECT_EQ(AmbientAreaOneShotSoundEntry(handle, kFive), 1u);
  EXPECT_EQ(A(area).one_shot_sound, kFive);
  const uint32_t list = Record(8), ids = Record(16);
  for (uint32_t i = 0; i < 4; ++i) At<be<uint32_t>>(ids + 4 * i) = kWave;
  At<AmbientBedSoundList>(list) = AmbientBedSoundList{1, ids};
  g_ambient_ops.clear();
  EXPECT_EQ(AmbientAreaSoundsEntry(handle, list, 0.25f, 2), 1u);
  const auto released = Ops(5);
  ASSERT_EQ(released.size(), 4u);
  EXPECT_EQ(released[0].word, 2u);
  EXPECT_EQ(released[0].value, 0.25f);
  EXPECT_EQ(At<AmbientBedVoice>(A(area).bed_voices).sound_id, kWave);
  EXPECT_EQ(A(area).single_sound, 0u);
}

TEST_F(AmbientAreaTest, ARequestOnBelowZeroDropsTheWaitingVoices) {
  const uint32_t d = Desc();
  D(d).bed_count = 4;
  const uint32_t ids = Record(16);
  for (uint32_t i = 0; i < 4; ++i) At<be<uint32_t>>(ids + 4 * i) = kWave;
  D(d).bed_sounds = AmbientBedSoundList{1, ids};  // a voice each
  D(d).zone_shape = 0;
  D(d).bed_zone_b.size[0] = 100;
  D(d).bed_zone_a.size[0] = 50;
  const uint32_t area = Create(d);
  ASSERT_NE(area, kAmbientEntryFailed);
  g_ambient_ops.clear();
  AmbientAreaRequestEntry(area, 0.6f, 250);
  ASSERT_EQ(Ops(1).size(), 4u);
  EXPECT_EQ(Ops(1)[0].value, 0.6f);
  EXPECT_EQ(Ops(1)[0].word, 250u);
  const uint32_t e = Create(d);
  g_ambient_ops.clear();
  AmbientAreaRequestEntry(e, 0.0f, 250);
  ASSERT_EQ(Ops(1).size(), 4u);
  EXPECT_EQ(Ops(1)[0].value, 0.0f) << "dropped";
  EXPECT_EQ(At<AmbientBedVoice>(A(e).bed_voices).state, 0u);
}

// A bed voice started afresh fades in over the inner zone's fade time with its mode (none
// without zones), or as a request being applied asks; one started again after its wave ended
// comes in at once.
TEST_F(AmbientAreaTest, AFreshBedVoiceFadesInAsItsZoneOrItsRequestAsks) {
  struct Case {
    uint32_t zone_shape;
    bool request;
    float fade;
    uint32_t mode;
  } cases[] = {{0, false, 0.3f, 7}, {2, false, 0.0f, 7}, {0, true, 0.6f, 250}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "zone shape " << c.zone_shape << (c.request ? ", requested" : ""));
    const uint32_t d = Desc({-10, 10}, 0, 0);
    D(d).bed_count = 1;
    const uint32_t ids = Record(4);
    At<be<uint32_t>>(ids) = kWave;
    D(d).bed_sounds = AmbientBedSoundList{1, ids};
    D(d).zone_shape = c.zone_shape;
    D(d).bed_zone_a.size[0] = 50;
    D(d).bed_zone_b.size[0] = 100;
    D(d).bed_zone_a.fade_time = 0.3f;
    D(d).bed_zone_a.fade_mode = 7;
    g_ambient_ops.clear();
    const uint32_t area = Create(d);
    ASSERT_NE(area, kAmbientEntryFailed);
    const uint32_t voice = A(area).bed_voices;
    const uint32_t block = voice + uint32_t(offsetof(AmbientBedVoice, block));
    if (c.request) {
      // A stop of no fade drops the voice; a start starts it afresh with the request's fade.
      AmbientAreaRequestEntry(area, 0.0f, 0);
      ASSERT_EQ(At<AmbientBedVoice>(voice).state, 0u);
      g_ambient_ops.clear();
      AmbientAreaRequestOffEntry(area, 0.6f, 250);
    }
    ASSERT_FALSE(Ops(0).empty()) << "started";
    EXPECT_EQ(Ops(0)[0].value, c.fade);
    EXPECT_EQ(Ops(0)[0].word, c.mode);
    g_ambient_ops.clear();
    g_ambient_ended.insert(block);
    Step(kTicks);
    g_ambient_ended.erase(block);
    ASSERT_FALSE(Ops(0).empty()) << "started again";
    EXPECT_EQ(Ops(0)[0].value, 0.0f);
    AmbientAreaDestroyEntry(area);
  }
}

// Positioned voices report each placement to the host: every pass places every bed voice, moved
// or not; a shared sound plays one voice, on voice 0, whose state alone is asked.
TEST_F(AmbientAreaTest, TheBedIsPlacedOnEveryPassAndASharedSoundPlaysOneVoice) {
  g_ambient_layer->positioning = 1;
  g_ambient_layer->listener_callbacks[1] = TARN_GUEST_ADDRESS(AmbientListenerDirection);
  const uint32_t d = Desc({-10, 10}, 0, 0);
  D(d).bed_count = 4;
  D(d).positional = 1;
  const uint32_t area = Create(d);
  ASSERT_NE(area, kAmbientEntryFailed);
  EXPECT_EQ(A(area).ops, g_ambient_playback_ops[1].address());
  const uint32_t block0 = A(area).bed_voices + uint32_t(offsetof(AmbientBedVoice, block));
  ASSERT_EQ(Ops(0).size(), 1u) << "one voice for the shared sound";
  EXPECT_EQ(Ops(0)[0].first, block0);
  g_ambient_places = 0;
  g_ambient_ops.clear();
  for (int i = 0; i < 3; ++i) Step(kTicks);
  EXPECT_EQ(g_ambient_places, 12u) << "a still owner's bed is placed too";
  ASSERT_EQ(Ops(2).size(), 3u) << "only voice 0 is asked";
  EXPECT_EQ(Ops(2)[0].first, block0);
  g_owner_position[0] = 2;
  Step(kTicks);
  EXPECT_EQ(float(At<AmbientBedVoice>(A(area).bed_voices).block.positioned.x), 1.0f) << "the listener plus the radius";
}

// Bed placement around a listener facing +x in the square [-10, 10] with a ring of radius 1 and
// a height of 4 (heights clamped to 2): voice 0 looks along +x, voice 1 along -x.
TEST_F(AmbientAreaTest, BedVoicesSitOnTheRingOnTheNearEdgeOrOnTheFarOutline) {
  g_ambient_layer->listener_callbacks[1] = TARN_GUEST_ADDRESS(AmbientListenerDirection);
  struct Case {
    float x, y, z;
    uint32_t state;
    float tx, ty;  // voice 0's target; NaN ty: |ty| is the circle's crossing
    float pz;
    const char* name;
  } cases[] = {
      {0, 0, 0, 1, 1, 0, 0, "ring point inside"},
      {20, 0, 0, 3, 10, 0, 0, "far: the outline crossing"},
      {11, 0, 0, 3, 10, 0, 0, "exactly the radius away is far"},
      {10.5f, 0, 0, 2, 10, std::nanf(""), 0, "near: where the radius circle meets the edge"},
      {0, 0, 5, 1, 1, 0, 2, "above the height"},
      {0, 0, -5, 1, 1, 0, -2, "below the height"},
  };
  for (const Case& c : cases) {
    g_listener_position[0] = c.x;
    g_listener_position[1] = c.y;
    g_listener_position[2] = c.z;
    const uint32_t d = Desc();
    D(d).bed_count = 2;
    const uint32_t ids = Record(8);
    At<be<uint32_t>>(ids) = kWave;
    At<be<uint32_t>>(ids + 4) = kWave;
    D(d).bed_sounds = AmbientBedSoundList{1, ids};
    const uint32_t area = Create(d);
    ASSERT_NE(area, kAmbientEntryFailed) << c.name;
    const AmbientBedVoice& v = At<AmbientBedVoice>(A(area).bed_voices);
    EXPECT_EQ(v.placement, c.state) << c.name;
    EXPECT_NEAR(float(v.planar.x), c.tx, 1e-5f) << c.name;
    if (std::isnan(c.ty)) {
      EXPECT_NEAR(std::fabs(float(v.planar.y)), std::sqrt(0.75f), 1e-5f) << c.name;
    } else {
      EXPECT_NEAR(float(v.planar.y), c.ty, 1e-5f) << c.name;
    }
    EXPECT_EQ(float(v.position.x), float(v.planar.x)) << c.name << ": a new voice starts at its goal";
    EXPECT_EQ(float(v.position.z), c.pz) << c.name;
    EXPECT_EQ(v.word44, c.state == 1 ? 1u : 0u) << c.name << ": settled only inside";
    EXPECT_EQ(float(v.block.plain.x), float(v.position.x)) << c.name << ": the frame is the world";
    if (c.state == 1) {
      const AmbientBedVoice& w = At<AmbientBedVoice>(A(area).bed_voices + sizeof(AmbientBedVoice));
      EXPECT_EQ(float(w.planar.x), c.x - 1) << c.name << ": voice 1 on the other side";
    }
    AmbientAreaDestroyEntry(area);
  }
}

// A near-edge voice moves along the edge from its last target; a voice that changes state follows
// its goal by the smoothing weight; once inside and at its goal it is settled.
TEST_F(AmbientAreaTest, BedVoicesFollowTheirTargetsSmoothly) {
  g_ambient_layer->listener_callbacks[1] = TARN_GUEST_ADDRESS(AmbientListenerDirection);
  g_listener_position[0] = 10.5f;
  const uint32_t d = Desc();
  D(d).scatter.third = 0.5f;  // the smoothing weight
  D(d).bed_count = 2;
  const uint32_t ids = Record(8);
  At<be<uint32_t>>(ids) = kWave;
  At<be<uint32_t>>(ids + 4) = kWave;
  D(d).bed_sounds = AmbientBedSoundList{1, ids};
  const uint32_t area = Create(d);
  ASSERT_NE(area, kAmbientEntryFailed);
  const AmbientBedVoice& v = At<AmbientBedVoice>(A(area).bed_voices);
  ASSERT_EQ(v.placement, 2u);
  const float side = float(v.planar.y) > 0 ? 1.0f : -1.0f;
  g_listener_position[1] = 0.5f * side;
  Step(1);
  EXPECT_EQ(v.placement, 2u);
  EXPECT_NEAR(float(v.planar.y), 0.5f * side + side * std::sqrt(0.75f), 1e-4f) << "the crossing on its own side";
  g_listener_position[0] = 0;
  g_listener_position[1] = 0;
  const float before = v.position.x;
  Step(1);
  EXPECT_EQ(v.placement, 1u);
  EXPECT_EQ(v.word44, 0u) << "a change of state is not settled";
  EXPECT_EQ(float(v.position.x), before * 0.5f + 1.0f * 0.5f);
  for (int i = 0; i < 40; ++i) Step(1);
  EXPECT_EQ(v.word44, 1u) << "snapped to the goal";
  EXPECT_EQ(float(v.position.x), 1.0f);
}

// The zone word from the listener's frame position: beyond the outer bound 1, within the inner
// bound 0, unchanged in the band between and on the bounds themselves.
TEST_F(AmbientAreaTest, ZonesKeepTheirWordBetweenTheInnerAndOuterBounds) {
  const uint32_t area = Record(sizeof(AmbientArea));
  AmbientZoneBlock inner{}, outer{};
  for (uint32_t c = 0; c < 3; ++c) {
    inner.size[c] = 4;
    outer.size[c] = 8;
  }
  struct Case {
    uint32_t shape;
    float x, y, z;
    uint32_t from0, from1;  // the word after a test starting from 0, from 1
    const char* name;
  } cases[] = {
      {0, 8.5f, 0, 0, 1, 1, "sphere: beyond the outer radius"},
      {0, 0, 8, 0, 0, 1, "sphere: exactly the outer radius"},
      {0, 3, 3, 3, 0, 1, "sphere: in the band"},
      {0, 0, 0, 3.9f, 0, 0, "sphere: inside the inner radius"},
      {0, 0, 4, 0, 0, 1, "sphere: exactly the inner radius"},
      {1, 0, 0, -4.5f, 1, 1, "box: one component beyond its outer half size"},
      {1, 1.9f, -1.9f, 1.9f, 0, 0, "box: all three inside the inner half sizes"},
      {1, 1.9f, 1.9f, 2.5f, 0, 1, "box: one in the band"},
      {1, 4, 0, 0, 0, 1, "box: exactly the outer half size"},
      {2, 100, 0, 0, 0, 0, "no zones"},
      {7, 100, 0, 0, 0, 1, "another shape"},
  };
  for (const Case& c : cases) {
    A(area).zone_shape = c.shape;
    A(area).listener = math::Vec3{c.x, c.y, c.z};
    EXPECT_EQ(AmbientZoneWord(area, inner, outer, 0), c.from0) << c.name;
    EXPECT_EQ(AmbientZoneWord(area, inner, outer, 1), c.from1) << c.name;
  }
}

// A fade offsets every voice's level by its curve; a longer request changes only the curve, a
// shorter one folds the offset into the base level and restarts; past its end the update destroys
// the area.
TEST_F(AmbientAreaTest, AFadeOffsetsTheLevelAndAShorterRequestFoldsItIn) {
  const uint32_t d = Desc({-10, 10}, 0, 0);
  D(d).bed_count = 2;
  const uint32_t ids = Record(8);
  At<be<uint32_t>>(ids) = kWave;
  At<be<uint32_t>>(ids + 4) = kWave;
  D(d).bed_sounds = AmbientBedSoundList{1, ids};
  const uint32_t area = Create(d);
  ASSERT_NE(area, kAmbientEntryFailed);
  AmbientAreaFadeEntry(area, 1.0f, 0);
  g_ambient_ops.clear();
  Step(kTicks / 4);
  const float offset = SoundCurveLevel(0.75f, 0);
  EXPECT_EQ(float(A(area).level_offset), offset);
  const float level = std::max(kAmbientBedLevelFloor, 0.75f + offset);
  const auto sets = Ops(6);
  ASSERT_EQ(sets.size(), 2u) << "each bed voice";
  for (const auto& c : sets) EXPECT_EQ(c.value, level);
  AmbientAreaFadeEntry(area, 2.0f, 1);
  EXPECT_EQ(float(A(area).fade_duration), 1.0f) << "ends later than the running fade";
  EXPECT_EQ(A(area).fade_curve, 1u);
  EXPECT_EQ(float(A(area).base_level), 0.75f);
  AmbientAreaFadeEntry(area, 0.25f, 1);
  EXPECT_EQ(float(A(area).fade_duration), 0.25f);
  EXPECT_EQ(float(A(area).base_level), 0.75f + offset);
  Step(kTicks / 8);
  EXPECT_EQ(float(A(area).level_offset), SoundCurveLevel(0.5f, 1)) << "measured from the restart";
  EXPECT_EQ(A(area).finished, 0u);
  Step(kTicks / 4);
  EXPECT_EQ(AmbientAreaListed(area), 0u) << "finished and destroyed by the same update";
}

TEST_F(AmbientAreaTest, AFinishedAreaIsDestroyedByTheUpdateAndRefusedAfterwards) {
  const uint32_t area = Create(Desc());
  ASSERT_NE(area, kAmbientEntryFailed);
  EXPECT_EQ(AmbientAreaFinishedEntry(area), 0u) << "fresh";
  AmbientAreaFadeEntry(area, 0.5f, 0);
  Step(kTicks / 4);
  EXPECT_EQ(core::GuestRef<SoundList>(AmbientAreaList()).count, 1u);
  Step(kTicks);
  EXPECT_EQ(core::GuestRef<SoundList>(AmbientAreaList()).count, 0u);
  EXPECT_EQ(AmbientAreaFinishedEntry(area), 1u) << "not listed";
  g_ambient_ops.clear();
  AmbientAreaRequestEntry(area, 1, 0);
  EXPECT_TRUE(g_ambient_ops.empty());
  EXPECT_EQ(Bytes(), baseline_);
}

TEST_F(AmbientAreaTest, DescriptionCountsAreBounded) {
  struct Case {
    uint32_t points, bed;
    const char* name;
  } cases[] = {{kAmbientMaxOutlinePoints + 1, 0, "too many points"},
               {0x10000000, 0, "n x 16 would wrap"},
               {4, kAmbientMaxBedVoices + 1, "twelve bed voices"},
               {0xFFFFFFFF, 0, "all ones"}};
  for (const Case& c : cases) {
    const uint32_t d = Desc();
    D(d).point_count = c.points;
    D(d).bed_count = c.bed;
    EXPECT_EQ(Create(d), kAmbientEntryFailed) << c.name;
    EXPECT_EQ(core::GuestRef<SoundList>(AmbientAreaList()).count, 0u) << c.name;
    EXPECT_EQ(Bytes(), baseline_) << c.name;
  }
  const uint32_t d = Desc();
  D(d).positional = 1;
  EXPECT_EQ(Create(d), kAmbientEntryFailed) << "positioned without positioning";
}

TEST_F(AmbientAreaTest, EveryFailedAllocationOfTheCreateLeavesNothingListed) {
  for (uint32_t n = 0;; ++n) {
    uint32_t calls = 0;
    const uint32_t d = Desc();
    D(d).bed_count = 4;
    FailAllocationNumber(n, &calls);
    const uint32_t area = Create(d);
    SoundHeapSetFailureFilter({});
    if (area != kAmbientEntryFailed) {
      EXPECT_GT(n, 3u);
      AmbientAreaDestroyEntry(area);
      break;
    }
    EXPECT_EQ(core::GuestRef<SoundList>(AmbientAreaList()).count, 0u) << n;
    EXPECT_EQ(Bytes(), baseline_) << n;
  }
}

TEST_F(AmbientAreaTest, MissingHostCallbacksAreSkipped) {
  SoundMemFill(g_ambient_host_callbacks.address(), 0, sizeof(AmbientHostCallbackTable));
  const uint32_t area = Create(Desc());
  ASSERT_NE(area, kAmbientEntryFailed);
  A(area).host_vector = math::Vec3{1, 2, 3};
  A(area).host_word68 = 9;
  Step(1);
  EXPECT_EQ(float(A(area).host_vector.y), 2.0f) << "the vector stays";
  EXPECT_EQ(A(area).host_word68, 0u) << "a word becomes 0";
  EXPECT_EQ(AmbientHostCallEntry20(Record(4), 1, 2, 3, 4, 5, 6), 0u);
}

TEST_F(AmbientAreaTest, AccessorsOfAFreshArea) {
  const uint32_t area = Create(Desc());
  ASSERT_NE(area, kAmbientEntryFailed);
  EXPECT_EQ(AmbientAreaFinished(area), 0u);
  EXPECT_EQ(AmbientAreaEdgeAt(area, 3), A(area).segments + 48);
  EXPECT_EQ(AmbientAreaEdgeAt(area, 4), 0u) << "past the outline";
  EXPECT_EQ(AmbientAreaRadius(area), 1.0f);
  EXPECT_EQ(AmbientAreaListenerPtr(area), area + 20);
  const Segment2 last = At<Segment2>(A(area).segments + 48);
  EXPECT_EQ(float(last.origin.x), -10.0f);
  EXPECT_EQ(float(last.extent.y), -20.0f) << "the last segment closes the outline";
}

// The game's configuration: the positioned host table of the fixture, listener callbacks, owner.
uint32_t g_values_asked = 0;
void AmbientHostValues(uint32_t, uint32_t a, uint32_t b, uint32_t c) {
  ++g_values_asked;
  const uint32_t outs[3] = {a, b, c};
  for (uint32_t i = 0; i < 3; ++i) {
    if (outs[i] != 0) StoreFloats(outs[i], {float(i + 1)});
  }
}
uint32_t g_point_calls = 0;
uint32_t AmbientHostPoint(uint32_t, uint32_t, uint32_t, uint32_t) { return ++g_point_calls; }
TARN_GUEST_FUNCTION(AmbientHostValues);
TARN_GUEST_FUNCTION(AmbientHostPoint);

class AmbientApiTest : public AmbientAreaTest {
 protected:
  uint32_t Config(uint32_t enable);
};

uint32_t AmbientApiTest::Config(uint32_t enable) {
  const uint32_t c = Record(sizeof(AmbientApiConfig));
  AmbientApiConfig& config = At<AmbientApiConfig>(c);
  config.enable = enable;
  config.listener_callbacks[0] = TARN_GUEST_ADDRESS(AmbientListenerPosition);
  config.host_callbacks[0] = TARN_GUEST_ADDRESS(AmbientHostFrame);
  config.host_callbacks[1] = TARN_GUEST_ADDRESS(AmbientHostPosition);
  config.host_callbacks[3] = TARN_GUEST_ADDRESS(AmbientHostValues);
  config.host_callbacks[9] = TARN_GUEST_ADDRESS(AmbientHostPoint);
  config.host_callbacks[10] = TARN_GUEST_ADDRESS(AmbientHostPlace);
  config.owner = 0x77;
  return c;
}

std::vector<std::pair<uint32_t, uint32_t>> g_reports;  // (count, first entry's second word)
void AmbientGameReport(uint32_t count, uint32_t array) {
  g_reports.push_back({count, count == 0 ? 0 : uint32_t(core::GuestRef<orvix::be<uint32_t>>(array + 4))});
}
TARN_GUEST_FUNCTION(AmbientGameReport);

// Reports name voice blocks; the game hears its owner words. Count 0 reaches the game only when
// asked for directly, never through the engine core's trampoline.
TEST_F(AmbientApiTest, ReportsRewriteBlocksToOwnersAndClearedCallbacksHearNothing) {
  g_ambient_layer->initialised = 0;
  ASSERT_EQ(AmbientApiInit(Config(0)), 1u);
  const uint32_t d = Desc();
  D(d).bed_count = 4;
  const uint32_t area = Create(d);
  ASSERT_NE(area, kAmbientEntryFailed);
  const uint32_t block = A(area).bed_voices + uint32_t(offsetof(AmbientBedVoice, block));
  struct Case {
    void (*set)(uint32_t);
    void (*trampoline)(uint32_t, uint32_t);
    void (*report)(uint32_t, uint32_t, uint32_t);
    uint32_t stride;
  } cases[] = {{AmbientApiReportASet, AmbientReportATrampoline, AmbientReportA, 8},
               {AmbientApiReportBSet, AmbientReportBTrampoline, AmbientReportB, 20}};
  for (const Case& c : cases) {
    const uint32_t array = Record(2 * c.stride);
    At<be<uint32_t>>(array + 4) = block;
    At<be<uint32_t>>(array + c.stride + 4) = block;
    g_reports.clear();
    c.set(TARN_GUEST_ADDRESS(AmbientGameReport));
    c.trampoline(0, array);
    EXPECT_TRUE(g_reports.empty()) << c.stride;
    c.report(0, 0, array);
    ASSERT_EQ(g_reports.size(), 1u);
    EXPECT_EQ(uint32_t(At<be<uint32_t>>(array + 4)), block) << "count 0 rewrites nothing";
    c.trampoline(2, array);
    ASSERT_EQ(g_reports.size(), 2u);
    EXPECT_EQ(g_reports[1], std::make_pair(2u, 0x55u));
    EXPECT_EQ(uint32_t(At<be<uint32_t>>(array + c.stride + 4)), 0x55u);
    c.set(0);
    At<be<uint32_t>>(array + 4) = block;
    c.trampoline(2, array);
    EXPECT_EQ(g_reports.size(), 2u) << "a cleared callback is never called";
    EXPECT_EQ(uint32_t(At<be<uint32_t>>(array + 4)), block);
  }
  AmbientApiShutdown();
  // The engine's registries outlive the areas; the engine's shutdown is not part of this test.
  {
    SoundLockAScope lock;
    SoundRegistryDestroyA(*g_sound_registry_a);
    SoundRegistryDestroyB(*g_sound_registry_b);
  }
  for (auto* registry : {&g_sound_registry_a, &g_sound_registry_b}) {
    SoundHeapFree(**registry);
    **registry = 0;
  }
}

// The item entries reach the engine-core object that AmbientApiInit made, and fail while there is
// none.
TEST_F(AmbientApiTest, ItemEntriesReachTheObjectOnlyOnceItIsMade) {
  SoundTreeHeaderInit(SoundHandleMapHeader());
  g_ambient_layer->initialised = 0;
  g_ambient_layer->contexts[kAmbientObjectPlain] = kAmbientEntryFailed;
  const uint32_t desc = Record(8);
  At<be<uint32_t>>(desc) = 0x02000000;  // two items
  EXPECT_EQ(AmbientApiItemsReset(desc, 1), kSoundFail);
  EXPECT_EQ(AmbientApiItemSetFlag(0, 1), kSoundFail);
  EXPECT_EQ(AmbientApiItemSetParams(0, 3, 1, 0), kSoundFail);
  EXPECT_EQ(AmbientApiInit(Config(0)), 1u);
  ASSERT_NE(g_ambient_layer->contexts[kAmbientObjectPlain], kAmbientEntryFailed);
  EXPECT_EQ(AmbientApiItemsReset(desc, 1), 0u);
  EXPECT_EQ(AmbientApiItemSetFlag(1, 1), 0u);
  EXPECT_EQ(AmbientApiItemSetFlag(2, 1), kSoundFail) << "past the two items";
  EXPECT_EQ(AmbientApiItemSetParams(0, 3, 1, 0), 0u);
  EXPECT_EQ(AmbientApiItemsReset(0, 1), kSoundFail) << "an unreadable description";
  AmbientApiShutdown();
  // The object lives on in the engine's map until the engine's own shutdown.
  SoundHandleMapEraseTree(SoundHandleMapHeader(), At<SoundTreeHeader>(SoundHandleMapHeader()).root);
  SoundTreeHeaderInit(SoundHandleMapHeader());
}

TEST_F(AmbientApiTest, CreatesAreRefusedBeforeInitAndAfterShutdown) {
  g_ambient_layer->initialised = 0;
  const uint32_t bytes = Bytes();
  EXPECT_EQ(Create(Desc()), kAmbientEntryFailed);
  EXPECT_EQ(Bytes(), bytes) << "nothing allocated";
  EXPECT_EQ(AmbientApiInit(Config(0)), 1u);
  EXPECT_EQ(g_ambient_layer->initialised, 1u);
  const uint32_t a = Create(Desc()), b = Create(Desc());
  ASSERT_NE(a, kAmbientEntryFailed);
  ASSERT_NE(b, kAmbientEntryFailed);
  AmbientApiShutdown();
  EXPECT_EQ(At<SoundList>(AmbientAreaList()).count, 0u);
  EXPECT_EQ(AmbientAreaListed(a), 0u);
  EXPECT_EQ(AmbientAreaFinishedEntry(b), 1u) << "a former handle counts as finished";
  EXPECT_EQ(g_ambient_layer->initialised, 0u);
  EXPECT_EQ(g_ambient_layer->contexts[kAmbientClientPositioned], kAmbientEntryFailed);
  EXPECT_EQ(Create(Desc()), kAmbientEntryFailed);
}

TEST_F(AmbientApiTest, InitWithoutTheClientOrWithAFailedOneLeavesItAllOnes) {
  struct Case {
    uint32_t enable;
    bool no_engine, client;
    uint32_t point;
  } cases[] = {{0, false, false, 0}, {1, true, false, TARN_GUEST_ADDRESS(AmbientHostPoint)}};
  for (const Case& c : cases) {
    *g_ambient_layer = AmbientLayerGlobals{};
    const uint32_t engine = *g_sound_proc_engine;
    if (c.no_engine) *g_sound_proc_engine = 0;  // the client create fails
    EXPECT_EQ(AmbientApiInit(Config(c.enable)), 1u);
    *g_sound_proc_engine = engine;
    const uint32_t client = g_ambient_layer->contexts[kAmbientClientPositioned];
    EXPECT_EQ(client != kAmbientEntryFailed, c.client) << c.enable << c.no_engine;
    EXPECT_NE(client, 0u) << "never record 0";
    EXPECT_EQ(g_ambient_layer->positioning, c.enable);
    EXPECT_EQ(g_ambient_layer->point_callback, c.point);
    EXPECT_EQ(g_ambient_layer->listener_callbacks[0], TARN_GUEST_ADDRESS(AmbientListenerPosition));
    const uint32_t d = Desc();
    D(d).positional = 1;
    if (c.enable == 0) {
      EXPECT_EQ(Create(d), kAmbientEntryFailed) << "no client asked for";
    }
    // A second init keeps the first configuration.
    const uint32_t other = Config(1);
    At<AmbientApiConfig>(other).listener_callbacks[0] = 0;
    EXPECT_EQ(AmbientApiInit(other), 1u);
    EXPECT_EQ(g_ambient_layer->listener_callbacks[0], TARN_GUEST_ADDRESS(AmbientListenerPosition));
    EXPECT_EQ(g_ambient_layer->positioning, c.enable);
    AmbientApiShutdown();
  }
}

// The front end's host table, registered as start-up registers it: the area update asks slot 3
// for the owner's axes and the engine's evaluation of an area voice asks slot 6, through the
// plain object's inputs word, for the owner's values. An owner that is no game object gets the
// identity rows and the unit values.
TEST_F(AmbientApiTest, TheFrontEndsHostTableAnswersTheUpdateAndTheVoiceEvaluation) {
  g_ambient_layer->initialised = 0;
  SoundTreeHeaderInit(SoundHandleMapHeader());
  SoundLockStaticInit();
  const uint32_t manager = Record(sizeof(SoundManager));
  SoundHostRegister(manager);
  ASSERT_NE(uint32_t(At<SoundManager>(manager).host_bus_object), 0u);
  ASSERT_EQ(At<SoundManager>(manager).host_registered, 1u);
  const AmbientHostCallbackTable& host = *g_ambient_host_callbacks;
  EXPECT_EQ(uint32_t(host.entries[kAmbientHostFrame]), TARN_GUEST_ADDRESS(SoundHostGetObjectAxes));
  EXPECT_EQ(uint32_t(host.entries[kAmbientHostValues]), TARN_GUEST_ADDRESS(SoundHostGetUnitParams));
  const uint32_t d = Desc();
  D(d).bed_count = 4;
  // A placed object with a full frame: its rows 1 and 0 are the axes.
  const uint32_t placed = Record(sizeof(objects::GameObject));
  const uint32_t frame = Record(sizeof(math::Matrix44));
  const float rows[4][4] = {{0, 1, 0, 0}, {-1, 0, 0, 0}, {0, 0, 1, 0}, {5, 6, 7, 1}};
  for (uint32_t r = 0; r < 4; ++r) {
    for (uint32_t c = 0; c < 4; ++c) At<be<float>>(frame + 16 * r + 4 * c) = rows[r][c];
  }
  At<objects::GameObject>(placed).type = objects::ObjectTypeBits::kPlaced | objects::ObjectTypeBits::kFullTransform;
  At<objects::GameObject>(placed).transform = frame;
  const struct {
    const char* what;
    uint32_t owner;
    math::Vec3f y, x;
  } cases[] = {{"no object: the identity's rows 0 and 1", 0, {1, 0, 0}, {0, 1, 0}},
               {"a placed object: its rows 1 and 0", placed, {-1, 0, 0}, {0, 1, 0}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const uint32_t area = AmbientAreaCreateEntry(d, c.owner);
    ASSERT_NE(area, kAmbientEntryFailed);
    A(area).axis_y = {7, 7, 7};
    Step(1);
    const math::Vec3f y = math::Load(A(area).axis_y), x = math::Load(A(area).axis_x);
    EXPECT_EQ(y.x, c.y.x);
    EXPECT_EQ(y.y, c.y.y);
    EXPECT_EQ(x.x, c.x.x);
    EXPECT_EQ(x.y, c.x.y);

    // A voice of the area whose action takes its factor and pan from the owner (type 9: scale
    // and offset in 8.8 halves).
    const uint32_t action = Record(132);
    At<be<uint32_t>>(action + 4) = 9;
    At<be<uint32_t>>(action + 12) = 0x0080'0040u;  // factor: scale 0.5, offset 0.25
    At<be<uint32_t>>(action + 20) = 0x4000'0000u;  // pan: scale 64
    const uint32_t instance = Record(sizeof(SoundInstance));
    SoundInstance& in = At<SoundInstance>(instance);
    in.action = action;
    in.key = int32_t(A(area).bed_voices + uint32_t(offsetof(AmbientBedVoice, block)));
    in.owner = int32_t(uint32_t(g_ambient_layer->contexts[kAmbientObjectPlain]));
    in.type = kSoundInstanceLeaf;
    in.word36 = 0x10000;
    const uint32_t block = Record(sizeof(SoundPlayParams));
    bridge::GuestInvoke<void>(TARN_GUEST_ADDRESS(SoundInstanceEvaluate), instance, block);
    EXPECT_EQ(int32_t(At<SoundPlayParams>(block).pitch), 0xC000) << "0.5 x 1.0 + 0.25";
    EXPECT_EQ(At<SoundPlayParams>(block).pan, 64);
    AmbientAreaDestroyEntry(area);
  }
  AmbientApiShutdown();
  // The host's bus object is the engine's, which no stop here gives back.
  SoundHeapFree(At<SoundManager>(manager).host_bus_object);
  SoundHandleMapEraseTree(SoundHandleMapHeader(), At<SoundTreeHeader>(SoundHandleMapHeader()).root);
  SoundTreeHeaderInit(SoundHandleMapHeader());
}

TEST_F(AmbientApiTest, TheEngineCallbacksReadTheBlockAndItsArea) {
  g_ambient_layer->initialised = 0;
  ASSERT_EQ(AmbientApiInit(Config(1)), 1u);
  const uint32_t d = Desc();
  D(d).bed_count = 4;
  const uint32_t area = Create(d);
  ASSERT_NE(area, kAmbientEntryFailed);
  Step(1);
  A(area).host_word412 = 0x1234;
  A(area).host_word68 = 0x56;
  AmbientBedVoice& v1 = At<AmbientBedVoice>(A(area).bed_voices + sizeof(AmbientBedVoice));
  const uint32_t block = A(area).bed_voices + uint32_t(offsetof(AmbientBedVoice, block));
  v1.block.plain = {4, 5, 6};
  At<AmbientVoiceBlock>(block).positioned = {7, 8, 9};
  At<AmbientVoiceBlock>(block).plain = {1, 2, 3};

  const uint32_t out = Record(4 + 16 * 4), word = Record(4);
  AmbientObjectElementPositions(block, out);
  EXPECT_EQ(uint32_t(At<be<uint32_t>>(out)), 4u);
  EXPECT_EQ(float(At<be<float>>(out + 4 + 16)), 4.0f);
  EXPECT_EQ(float(At<be<float>>(out + 4 + 16 + 8)), 6.0f);
  EXPECT_EQ(uint32_t(At<be<uint32_t>>(out + 4 + 16 + 12)), 1u) << "the index";
  AmbientObjectPosition(block, out);
  EXPECT_EQ(float(At<be<float>>(out + 8)), 3.0f);
  EXPECT_EQ(AmbientObjectOwnerFlag(block), 0x56u);

  At<be<uint32_t>>(word) = 0xAAAA;
  AmbientClientPosition(block, out, 0);
  AmbientClientPosition(block, 0, word);
  EXPECT_EQ(uint32_t(At<be<uint32_t>>(word)), 0xAAAAu) << "either output null: nothing written";
  AmbientClientPosition(block, out, word);
  EXPECT_EQ(float(At<be<float>>(out)), 7.0f);
  EXPECT_EQ(uint32_t(At<be<uint32_t>>(word)), 0x1234u);

  g_values_asked = 0;
  const uint32_t va = Record(4), vc = Record(4);
  AmbientObjectOwnerValues(block, 0, 0, 0, 0);
  EXPECT_EQ(g_values_asked, 0u) << "nothing asked for, no call";
  AmbientObjectOwnerValues(block, 0, va, 0, vc);
  AmbientObjectOwnerValues(block, 0, va, 0, vc);
  EXPECT_EQ(g_values_asked, 1u) << "cached until the next update";
  EXPECT_EQ(float(At<be<float>>(vc)), 3.0f);
  Step(1);
  AmbientObjectOwnerValues(block, 0, va, 0, 0);
  EXPECT_EQ(g_values_asked, 2u);

  g_point_calls = 0;
  EXPECT_EQ(AmbientClientPointQuery(block, out, 0, 0), 0u);
  EXPECT_EQ(g_point_calls, 0u) << "flag 0 asks nothing";
  g_ambient_layer->point_callback = TARN_GUEST_ADDRESS(AmbientHostPoint);
  EXPECT_EQ(AmbientClientPointQuery(block, out, 0, 1), 1u);
  AmbientApiShutdown();
}

TEST_F(AmbientAreaTest, StopWithoutAFadeDestroysAtOnceAndWithOneAfterIt) {
  struct Case {
    float fade;
    bool at_once;
  } cases[] = {{0.0f, true}, {-0.0f, true}, {-1.0f, true}, {0.5f, false}};
  for (const Case& c : cases) {
    const uint32_t area = Create(Desc());
    ASSERT_NE(area, kAmbientEntryFailed);
    AmbientAreaFadeEntry(area, c.fade, 0);
    EXPECT_EQ(AmbientAreaListed(area) == 0, c.at_once) << c.fade;
    if (c.at_once) continue;
    Step(kTicks / 4);
    EXPECT_NE(AmbientAreaListed(area), 0u) << "still fading";
    Step(kTicks / 2);
    EXPECT_EQ(AmbientAreaListed(area), 0u) << "destroyed by the update after the fade";
  }
}

TEST_F(AmbientAreaTest, HoldAllAndResumeAllReachEveryArea) {
  const uint32_t a = Create(Desc({-10, 10}, 8, 8)), b = Create(Desc({-10, 10}, 8, 8));
  ASSERT_NE(a, kAmbientEntryFailed);
  ASSERT_NE(b, kAmbientEntryFailed);
  for (int i = 0; i < 8; ++i) Step(kTicks / 4);
  const size_t alive = OneShots(a).size() + OneShots(b).size();
  ASSERT_GT(alive, 0u);
  g_ambient_ops.clear();
  AmbientAreaPauseAllEntry(2, 0.5f);
  EXPECT_EQ(A(a).paused, 1u);
  EXPECT_EQ(A(b).paused, 1u);
  EXPECT_EQ(Ops(3).size(), alive);
  AmbientAreaResumeAllEntry(1, 0.25f);
  EXPECT_EQ(A(a).paused, 0u);
  EXPECT_EQ(A(b).paused, 0u);
  ASSERT_EQ(Ops(4).size(), alive);
  EXPECT_EQ(Ops(4)[0].word, 1u);
  EXPECT_EQ(Ops(4)[0].value, 0.25f);
}

// One guest thread updates every area as the game does each frame; another creates, holds,
// resumes and destroys areas; this thread is the engine core, asking an area's callbacks under
// mutex A. Waits are bounded; the heap is back once the shutdown has run.
TEST_F(AmbientApiTest, UpdatesRaceCreatesDestroysHoldsAndTheEngineCoresCallbacks) {
  g_ambient_layer->initialised = 0;
  ASSERT_EQ(AmbientApiInit(Config(0)), 1u);
  const uint32_t desc = Desc({-10, 10}, 4, 8);
  D(desc).bed_count = 4;
  const uint32_t out = Record(4 + 16 * kAmbientMaxBedVoices), values = Record(12);
  constexpr int kRounds = 200;
  std::atomic<int> done{0};
  g_ambient_thread_bodies[0] = [&] {
    orvix::console::GuestSrand(3);
    for (int i = 0; i < kRounds; ++i) {
      {
        SoundLockAScope lock;
        g_now += kTicks / 20;
      }
      AmbientAreaUpdateEntry();
    }
    ++done;
  };
  g_ambient_thread_bodies[1] = [&] {
    orvix::console::GuestSrand(4);
    for (int i = 0; i < kRounds; ++i) {
      const uint32_t area = Create(desc);
      if (area == kAmbientEntryFailed) continue;
      AmbientAreaPauseEntry(area, 0, 0.1f);
      AmbientAreaResumeEntry(area, 0, 0.1f);
      if (i % 3 != 0) AmbientAreaDestroyEntry(area);
    }
    ++done;
  };
  // Each thread gets a guest stack of its own above the test thread's.
  const auto guest_thread = [this](uint32_t t) {
    const uint32_t base = kStackLimit + (t + 1) * kStackSize;
    CommitOrFail(base, kStackSize);
    return std::thread([this, t, base] {
      orvix::runtime::ThreadState state(memory(), kThreadId + 1 + t, base, kStackSize);
      orvix::runtime::ThreadState::Bind(&state);
      g_ambient_thread_bodies[t]();
      orvix::runtime::ThreadState::Bind(nullptr);
    });
  };
  std::thread threads[2] = {guest_thread(0), guest_thread(1)};
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (done.load() < 2 && std::chrono::steady_clock::now() < deadline) {
    SoundLockAScope lock;
    for (uint32_t n = At<SoundList>(AmbientAreaList()).head; n != 0; n = At<SoundListNode>(n).next) {
      const uint32_t area = At<SoundListNode>(n).payload;
      if (A(area).bed_voices == 0) continue;
      const uint32_t block = A(area).bed_voices + uint32_t(offsetof(AmbientBedVoice, block));
      AmbientObjectElementPositions(block, out);
      AmbientObjectOwnerValues(block, 0, values, values + 4, values + 8);
      EXPECT_EQ(AmbientObjectOwnerFlag(block), 0u);
    }
  }
  for (auto& t : threads) t.join();  // each body ends after its bounded rounds
  EXPECT_EQ(done.load(), 2);
  EXPECT_GT(At<SoundList>(AmbientAreaList()).count, 0u) << "every third area was kept";
  AmbientApiShutdown();
  EXPECT_EQ(At<SoundList>(AmbientAreaList()).count, 0u);
  EXPECT_EQ(Bytes(), baseline_);
  for (auto& body : g_ambient_thread_bodies) body = nullptr;
}

}  // namespace
}  // namespace tarn::test
