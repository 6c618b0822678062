// The interface draw state over the render device fixture: the three buffers and their rotation,
// the pass's reset and screen mapping, the state cache of the batch flushes and the overlay, the
// batches at their room, and the 3.0 bias colour packing.
#include "game/ui/interface_draw_state.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "game/render/frame_step_records.h"
#include "game/render/gpu_buffer.h"
#include "game/render/resources/texture.h"
#include "tests/game/render/render_device_fixture.h"
#include "tests/support/log_capture.h"

namespace tarn::ui {
namespace {

using render::ElementOwner;
using render::test::kNoSampler;
using render::test::StateCall;

// A recorded state call reduced to the three fields the tests compare. The defaulted equality lets
// whole vectors of calls be compared, so order and number count as well as values.
struct Set {
  uint32_t state, sampler, value;
  bool operator==(const Set&) const = default;
};
// GoogleTest prints mismatches with this. The sampler is shown as a signed number.
std::ostream& operator<<(std::ostream& o, const Set& s) {
  return o << "{" << s.state << ", " << int32_t(s.sampler) << ", " << s.value << "}";
}
// Stands in the sampler field of calls that set a render state and so belong to no sampler.
constexpr uint32_t kRender = kNoSampler;

// Tests drive the pass functions directly and read the result in two places: the global draw state
// record, and the list of state calls the render device fixture collects.
class InterfaceDrawStateTest : public render::test::RenderDeviceTest {
 protected:
  void SetUp() override {
    RenderDeviceTest::SetUp();
    if (HasFatalFailure()) return;
    InterfaceColourStaticInit();
    *g_interface_draw_state = InterfaceDrawState{};
    // A 640 x 480 screen at scale 1, with zero offsets from the zeroed block, is the plain mapping
    // that single tests then change before they begin a pass.
    owner_ = Zeroed(sizeof(ElementOwner));
    ElementOwner& o = At<ElementOwner>(owner_);
    o.screen_width = 640;
    o.screen_height = 480;
    o.scale[0] = 1.0f;
    o.scale[1] = 1.0f;
    *render::g_element_owner = owner_;
  }
  void TearDown() override {
    *render::g_element_owner = 0u;
    *g_interface_draw_state = InterfaceDrawState{};
    RenderDeviceTest::TearDown();
  }
  // R is the host's view of the record and S is its guest address, which the functions under test
  // take. Both name the same global state.
  InterfaceDrawState& R() { return *g_interface_draw_state; }
  uint32_t S() const { return g_interface_draw_state.address(); }
  // The state calls from the index on.
  std::vector<Set> SetsFrom(size_t from) {
    // A test notes StateCalls().size() before a step and passes it here, so calls made by the
    // setup or by earlier steps are left out.
    std::vector<Set> out;
    const auto& calls = StateCalls();
    for (size_t i = from; i < calls.size(); ++i) out.push_back({calls[i].state, calls[i].sampler, calls[i].value});
    return out;
  }
  // A pass with its buffer locked.
  void BeginWithBuffers() {
    // The buffers must exist before the pass begins, because the begin is what locks one and sets
    // the write pointers. The assertion leaves only this helper, so callers check HasFatalFailure
    // themselves.
    InterfaceBuffersCreate();
    InterfaceDrawBegin(S());
    ASSERT_NE(R().write_pointers[0], 0u);
  }
  // When bound, b1 and b2 appear as the values of states 72 and 76, and s1 and s2 as states 388
  // and 392 of sampler 0.
  static InterfaceBatchDesc Desc(uint8_t blend, uint8_t mode, int16_t b1, int16_t b2, int16_t s1, int16_t s2,
                                 uint32_t texture) {
    InterfaceBatchDesc d{};
    d.vertex_shader = kInterfaceQuadVertexShader;
    d.pixel_shader = 0;
    d.blend = blend;
    d.mode = mode;
    d.blend_value_1 = b1;
    d.blend_value_2 = b2;
    d.sampler_value_1 = s1;
    d.sampler_value_2 = s2;
    d.texture = texture;
    return d;
  }
  uint32_t owner_ = 0;
};

TEST(InterfaceVertexWordsTest, TheSixteenBitConversionTruncatesAndSaturatesLikeTheVectorUnit) {
  const float nan = std::nanf(""), inf = INFINITY;
  const struct {
    float x;
    int16_t want;
  } cases[] = {{0.0f, 0},          {-0.0f, 0},           {1.99f, 1},          {-1.99f, -1},
               {32767.0f, 32767},  {32767.9f, 32767},    {32768.0f, 32767},   {1e9f, 32767},
               {inf, 32767},       {-32768.0f, -32768},  {-32768.9f, -32768}, {-32769.0f, -32768},
               {-3e9f, -32768},    {-inf, -32768},       {nan, 0},            {-nan, 0}};
  for (const auto& c : cases) {
    EXPECT_EQ(InterfaceToInt16(c.x), c.want) << c.x;
    // Ties the direct conversion to the two-step one, first to 32 bits and then to 16. For -3e9
    // the first step already saturates, at -2147483648, and the second takes that to -32768.
    EXPECT_EQ(InterfaceToInt16(c.x), math::SaturateToInt16(math::VectorTruncateToInt32Saturated(c.x))) << c.x;
  }
}

TEST_F(InterfaceDrawStateTest, TheThreeBuffersTakeTurnsAndEachPassLocksTheWholeOfOne) {
  InterfaceBuffersCreate();
  uint32_t b[kInterfaceBufferCount];
  for (uint32_t i = 0; i < kInterfaceBufferCount; ++i) {
    b[i] = R().buffers[i];
    ASSERT_NE(b[i], 0u);
    const render::GpuBufferRecord& rec = At<render::GpuBufferRecord>(b[i]);
    EXPECT_EQ(rec.ref_count, 1u) << i;
    EXPECT_NE(rec.resource, 0u) << i;
    EXPECT_EQ(rec.size, kInterfaceBufferBytes) << i;
    EXPECT_EQ(rec.extra, kInterfaceBufferBytes) << i;
  }
  EXPECT_EQ(R().current_buffer, b[0]);
  // Creation leaves the first buffer current and each begin moves on before it locks, so the first
  // pass uses b[1] and the third wraps round to b[0].
  for (const uint32_t expected : {b[1], b[2], b[0], b[1]}) {
    InterfaceDrawBegin(S());
    EXPECT_EQ(R().current_buffer, expected);
    const uint32_t base = R().write_pointers[0];
    ASSERT_NE(base, 0u);
    for (uint32_t k = 0; k < kInterfaceBatchCount; ++k) {
      EXPECT_EQ(R().write_pointers[k] - base, kInterfaceBatchRegions[k].first_vertex * sizeof(InterfaceVertex)) << k;
    }
    // The overlay's part starts at vertex 14400, and 14400 * 16 bytes is 230400.
    EXPECT_EQ(R().overlay_write_pointer - base, 230400u);
    // The loop gives each lock back itself, before the fourth pass comes round to b[1] again.
    orvix::console::GpuVertexBufferUnlock(At<render::GpuBufferRecord>(R().current_buffer).resource);
  }
}

TEST_F(InterfaceDrawStateTest, APassWithoutItsBufferHasNoRoomAndDrawsNothing) {
  // No buffers were created, so the begin has nothing to lock and leaves the write pointers at 0.
  // The room checks must then refuse even one quad.
  InterfaceDrawBegin(S());
  for (uint32_t k = 0; k < kInterfaceBatchCount; ++k) {
    EXPECT_EQ(R().write_pointers[k], 0u) << k;
    EXPECT_EQ(InterfaceBatchQuadsAt(S(), k, 1), 0u) << k;
  }
  EXPECT_EQ(OverlayQuadsAt(S(), 1), 0u);
  R().quad_counts[1] = 2;  // counted without a buffer: dropped by the flush, not drawn
  InterfaceBatchFlush(S(), 1);
  EXPECT_EQ(R().quad_counts[1], 0u);
}

TEST_F(InterfaceDrawStateTest, TheBeginResetsEveryBatchAndMapsTheScreenFromTheOwner) {
  ElementOwner& o = At<ElementOwner>(owner_);
  o.scale[0] = 2.0f;
  o.scale[1] = 0.5f;
  o.shake_offset[0] = 3;
  o.shake_offset[1] = -1;
  o.script_offset[0] = 10;
  o.script_offset[1] = 20;
  // Stale values are put in first, so the zeros expected below prove a reset and not just a fresh
  // record.
  R().quad_counts[3] = 9;
  R().cached_texture = 0x1234;
  const size_t from = StateCalls().size();
  InterfaceDrawBegin(S());
  EXPECT_EQ(float(R().scale_x), 2.0f);
  EXPECT_EQ(float(R().scale_y), 0.5f);
  EXPECT_EQ(float(R().extent_x), kInterfaceScreenFactorX * (640.0f * 2.0f));
  EXPECT_EQ(float(R().extent_y), kInterfaceScreenFactorX * (480.0f * 0.5f)) << "k1 for both extents";
  // The two offsets of the owner add up: 3 + 10 = 13 across and -1 + 20 = 19 down.
  EXPECT_EQ(float(R().offset_x), 13.0f);
  EXPECT_EQ(float(R().offset_y), 19.0f);
  // The regions lie end to end at four vertices a quad: 500 quads bring batch 1 to 2000 and batch
  // 2 to 4000, 1300 bring batch 3 to 9200, and 1300 more bring the overlay to 14400.
  const uint32_t starts[] = {0, 2000, 4000, 9200};
  for (uint32_t k = 0; k < kInterfaceBatchCount; ++k) {
    const InterfaceBatchDesc& d = R().descriptors[k];
    EXPECT_EQ(R().quad_counts[k], 0u);
    EXPECT_EQ(R().start_vertices[k], starts[k]);
    EXPECT_TRUE(d.vertex_shader == 16 && d.pixel_shader == 13 && d.blend == 3 && d.mode == 26) << k;
  }
  EXPECT_EQ(R().overlay_start_vertex, 14400u);
  EXPECT_TRUE(R().overlay_blend == 3u && R().overlay_mode == 26u);
  EXPECT_TRUE(R().cached_blend == 3 && R().cached_mode == 26 && R().cached_vertex_shader == 16 &&
              R().cached_pixel_shader == 13);
  // A descriptor's sampler values are 16-bit, so none can equal this cached value once
  // sign-extended. The first flush of a pass therefore sets both sampler states.
  EXPECT_EQ(R().cached_sampler_value_1, 0x7FFFFFFF);
  EXPECT_EQ(R().cached_sampler_value_2, 0x7FFFFFFF);
  EXPECT_EQ(R().cached_texture, 0u);
  // The states of the fixture's setters, in the pass's order; then three per sampler 0 to 3.
  std::vector<Set> expected = {{80, kRender, 0}, {340, kRender, 0}, {56, kRender, 0}, {40, kRender, 0},
                               {96, kRender, 0}, {108, kRender, 0}, {60, kRender, 1}, {212, kRender, 15}};
  for (uint32_t s = 0; s < 4; ++s) {
    for (const Set& v : {Set{412, s, 2}, Set{408, s, 1}, Set{404, s, 1}}) expected.push_back(v);
  }
  EXPECT_EQ(SetsFrom(from), expected);
}

TEST_F(InterfaceDrawStateTest, FlushesBindOnlyWhatDiffersFromTheLastBoundBatch) {
  // There are no buffers and no quads in this test. A flush still binds its descriptor, which lets
  // the cache be watched without any drawing.
  InterfaceDrawBegin(S());
  struct Step {
    const char* name;
    uint32_t batch;
    InterfaceBatchDesc desc;
    std::vector<Set> sets;
  };
  const InterfaceBatchDesc a = Desc(0, 0, 6, 7, 1, 2, 0);
  // Against the first descriptor s1 stays 1, so of the sampler states only 392 is set again, and
  // its -1 arrives sign-extended as 0xFFFFFFFF.
  const InterfaceBatchDesc mask = Desc(1, 2, 1, 0, 1, -1, 0);
  // Differs from the mask in blend alone, so going back sets just the states that belong to blend.
  const InterfaceBatchDesc normal = Desc(0, 2, 1, 0, 1, -1, 0);
  const Step steps[] = {
      {"a real descriptor binds all of it", 0, a,
       {{72, kRender, 6}, {76, kRender, 7}, {96, kRender, 0}, {48, kRender, 0}, {212, kRender, 15}, {388, 0, 1},
        {392, 0, 2}}},
      {"the same again binds nothing", 0, a, {}},
      {"depth mask on, a sign-extended sampler value", 0, mask,
       {{72, kRender, 1}, {76, kRender, 0}, {96, kRender, 1}, {100, kRender, 0}, {48, kRender, 1}, {40, kRender, 1},
        {212, kRender, 0}, {392, 0, 0xFFFFFFFF}}},
      {"back to normal drawing leaves 100 and 40", 0, normal, {{96, kRender, 0}, {48, kRender, 0}, {212, kRender, 15}}},
      {"batch 2 compares with what batch 0 left", 2, a, {{72, kRender, 6}, {76, kRender, 7}, {392, 0, 2}}},
      {"and batch 0 with what batch 2 left", 0, normal, {{72, kRender, 1}, {76, kRender, 0}, {392, 0, 0xFFFFFFFF}}},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    // The descriptor is written straight into the batch, past InterfaceBatchUseDesc, so that the
    // flush counted from here is the only one.
    R().descriptors[s.batch] = s.desc;
    const size_t from = StateCalls().size();
    InterfaceBatchFlush(S(), s.batch);
    EXPECT_EQ(SetsFrom(from), s.sets);
  }
}

TEST_F(InterfaceDrawStateTest, TheOverlayBindsItsShadersAndOnlyTheBlendWordsThatDiffer) {
  InterfaceDrawBegin(S());
  size_t from = StateCalls().size();
  OverlayDraw(S());
  EXPECT_EQ(SetsFrom(from), std::vector<Set>{}) << "3 and 26 equal the reset cache";
  EXPECT_EQ(R().cached_vertex_shader, kInterfaceOverlayVertexShader);
  EXPECT_EQ(R().cached_pixel_shader, kInterfaceOverlayPixelShader);
  // Mode 0 accounts for states 72 and 76, and blend 0 for 96, 48 and 212. Both differ from the
  // cached 3 and 26, so both groups are set.
  R().overlay_blend = 0u;
  R().overlay_mode = 0u;
  from = StateCalls().size();
  OverlayDraw(S());
  EXPECT_EQ(SetsFrom(from), (std::vector<Set>{{72, kRender, 6}, {76, kRender, 7}, {96, kRender, 0}, {48, kRender, 0},
                                              {212, kRender, 15}}));
  from = StateCalls().size();
  // Mode stays 0 and is already cached, so 72 and 76 do not appear again.
  R().overlay_blend = 1u;
  OverlayDraw(S());
  EXPECT_EQ(SetsFrom(from), (std::vector<Set>{{96, kRender, 1}, {100, kRender, 0}, {48, kRender, 1}, {40, kRender, 1},
                                              {212, kRender, 0}}));
}

TEST_F(InterfaceDrawStateTest, AnEmptyVertexShaderEntryBindsNothing) {
  orvix::test::LogCapture log;
  InterfaceDrawBegin(S());
  R().descriptors[0] = Desc(0, 0, 6, 7, 0, 0, 0);
  InterfaceBatchFlush(S(), 0);
  // The cache takes the descriptor's shader number even though the entry is empty. It records what
  // was asked for, not what the device accepted.
  EXPECT_EQ(R().cached_vertex_shader, kInterfaceQuadVertexShader);
  EXPECT_TRUE(log.Count("no vertex shader in entry 9") > 0);
}

TEST_F(InterfaceDrawStateTest, EachBatchTakesQuadsUpToItsRoomAndNoFurther) {
  BeginWithBuffers();
  if (HasFatalFailure()) return;
  const uint32_t base = R().write_pointers[0];
  struct Case {
    int batch;  // -1: the overlay
    uint32_t room;
  };
  for (const Case c : {Case{0, 500}, Case{1, 500}, Case{2, 1300}, Case{3, 1300}, Case{-1, 100}}) {
    SCOPED_TRACE(c.batch);
    const bool overlay = c.batch < 0;
    // For the overlay k is only a filler, because the overlay has its own functions and fields.
    const uint32_t k = overlay ? 0 : uint32_t(c.batch);
    const InterfaceBatchRegion& region = overlay ? kOverlayRegion : kInterfaceBatchRegions[k];
    // The byte address just past the region. For batch 0 that is base + (0 + 4 * 500) * 16, or
    // base + 32000.
    const uint32_t end = base + (region.first_vertex + 4 * region.room_quads) * 16;
    uint32_t last = 0;
    for (uint32_t q = 0; q < c.room; ++q) {
      // A flush in the middle moves the start on but keeps the room where it was.
      if (q == c.room / 2) overlay ? OverlayDraw(S()) : InterfaceBatchFlush(S(), k);
      // Room is asked for first and the quad counted afterwards by the added call, so the address
      // returned here belongs to the quad about to be counted.
      last = overlay ? OverlayQuadsAt(S(), 1) : InterfaceBatchQuadsAt(S(), k, 1);
      ASSERT_NE(last, 0u) << q;
      overlay ? OverlayQuadsAdded(S(), 1) : InterfaceBatchQuadsAdded(S(), k, 1);
    }
    EXPECT_EQ(last + kInterfaceQuadBytes, end) << "the last quad ends the region";
    orvix::test::LogCapture log;
    // One quad beyond the room gets 0 and a log line, and what was pending is flushed. For batch 0
    // the start vertex then stands at 4 * 500 = 2000, where batch 1 begins.
    EXPECT_EQ(overlay ? OverlayQuadsAt(S(), 1) : InterfaceBatchQuadsAt(S(), k, 1), 0u);
    EXPECT_TRUE(log.Count("no room") > 0);
    EXPECT_EQ(overlay ? uint32_t(R().overlay_quad_count) : uint32_t(R().quad_counts[k]), 0u) << "flushed";
    EXPECT_EQ(overlay ? uint32_t(R().overlay_start_vertex) : uint32_t(R().start_vertices[k]),
              region.first_vertex + 4 * c.room);
  }
  // Several quads at once fit only whole.
  InterfaceDrawBegin(S());
  // Batch 0 holds 500 quads. After 498 a request for 2 just fits, while one for 3 would reach 501
  // and gets nothing, not a part.
  for (uint32_t q = 0; q < 498; ++q) InterfaceBatchQuadsAdded(S(), 0, 1);
  EXPECT_NE(InterfaceBatchQuadsAt(S(), 0, 2), 0u);
  EXPECT_EQ(InterfaceBatchQuadsAt(S(), 0, 3), 0u);
}

TEST_F(InterfaceDrawStateTest, ADescriptorThatDiffersFlushesPendingQuadsFirst) {
  BeginWithBuffers();
  if (HasFatalFailure()) return;
  // The two differ in mode only, the smallest change that must still force a flush.
  const InterfaceBatchDesc a = Desc(0, 0, 6, 7, 0, 0, 0), b = Desc(0, 1, 6, 7, 0, 0, 0);
  InterfaceBatchUseDesc(S(), 1, a);
  InterfaceBatchQuadsAdded(S(), 1, 3);
  InterfaceBatchUseDesc(S(), 1, a);
  EXPECT_EQ(R().quad_counts[1], 3u) << "equal: the quads stay pending";
  // The three pending quads were added under the old descriptor, so they have to be drawn before
  // it is replaced. The start moves on by 3 * 4 vertices, from 2000 to 2012.
  InterfaceBatchUseDesc(S(), 1, b);
  EXPECT_EQ(R().quad_counts[1], 0u);
  EXPECT_EQ(R().start_vertices[1], 2012u);
  EXPECT_TRUE(InterfaceDescEqual(R().descriptors[1], b));
}

TEST_F(InterfaceDrawStateTest, ColoursPackThroughTheBiasWithRoundingAndSaturation) {
  struct Case {
    const char* name;
    uint32_t argb;
    float layer;
    float scale;
    uint32_t expected;
  };
  // Each channel is multiplied by layer and scale, rounded to the nearest integer with ties to
  // even, and held to 0 to 255. Halving 0x80FF4021 gives 64, 127.5, 32 and 16.5, which become
  // 0x40, 0x80, 0x20 and 0x10. A quarter of 255 is 63.75, which becomes 0x40.
  const Case cases[] = {
      {"identity", 0x80FF4020, 1.0f, 1.0f, 0x80FF4020},
      {"halved: 255 -> 127.5 rounds to even", 0x80FF4021, 0.5f, 1.0f, 0x40802010},
      {"doubled saturates at 255", 0x80FF4020, 2.0f, 1.0f, 0xFFFF8040},
      {"negative gives 0", 0xFFFFFFFF, -1.0f, 1.0f, 0x00000000},
      {"the global scale multiplies too", 0xFF808080, 1.0f, 0.25f, 0x40202020},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    InterfaceColourVector layer;
    for (auto& v : layer.v) v = c.layer;
    // The scale is a global, so each case writes its components again and does not inherit the
    // case before.
    for (auto& v : g_interface_colour_scale->v) v = c.scale;
    EXPECT_EQ(InterfaceColourConvert(c.argb, layer), c.expected) << std::hex << InterfaceColourConvert(c.argb, layer);
  }
}

}  // namespace
}  // namespace tarn::ui
