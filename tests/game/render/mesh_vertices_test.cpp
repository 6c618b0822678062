// Mesh vertex access: the published centre and radius, the dequantisation constant in the
// device's shadow, the bounds recomputed over the vertices the sub-meshes reach (bounded by the
// resource and its buffer), and the float-pair packer's range.
#include "game/scene/mesh_vertices.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <vector>

#include "game/math/shapes.h"
#include "game/render/gpu_buffer.h"
#include "game/render/resources/instance_slots.h"
#include "game/scene/meshgroups/mesh_resource.h"
#include "game/scene/meshgroups/mesh_resource_build.h"
#include "orvix/console/graphics.h"
#include "tests/game/render/render_device_fixture.h"
#include "tests/support/log_capture.h"

namespace tarn::scene {
namespace {

namespace console = orvix::console;

constexpr int16_t kFullScale = 32767;
// The narrowing keeps the low 16 bits, so callers must stay in range: 10000 × 3 = 30000 survives,
// while 10000 × 4 = 40000 would wrap to −25536. A quantised mesh built by NewMesh can therefore
// have at most four vertices before its z stops growing with i.
int16_t Q(int32_t v) { return int16_t(v); }

struct Box {
  float low[3], high[3];
};

class MeshVerticesTest : public render::test::RenderDeviceTest {
 protected:
  MeshResource& R(uint32_t r) { return At<MeshResource>(r); }
  void SetBounds(uint32_t r, Box b) {
    R(r).low_x = b.low[0];
    R(r).low_y = b.low[1];
    R(r).low_z = b.low[2];
    R(r).high_x = b.high[0];
    R(r).high_y = b.high[1];
    R(r).high_z = b.high[2];
  }
  // A resource of count vertices of the given kind and stride; vertex i at (i, −i, 2i), quantised
  // ones as components (8000i, −8000i, 10000i) of scale word 32767.
  uint32_t NewMesh(uint8_t kind, uint8_t stride, uint16_t count, std::vector<std::pair<uint16_t, uint16_t>> subs) {
    const uint32_t r = AllocZeroedBlock(uint8_t(subs.size()));
    for (uint32_t i = 0; i < subs.size(); ++i) {
      At<SubMesh>(SubMeshAddress(r, i)).first_vertex = subs[i].first;
      At<SubMesh>(SubMeshAddress(r, i)).vertex_count = subs[i].second;
    }
    R(r).vertex_format = kind;
    R(r).vertex_stride = stride;
    const uint32_t record = MeshVertexBufferCreate(uint32_t(count) * stride);
    MeshVertexBufferAssign(r, record, count);
    const uint32_t buffer = At<render::GpuBufferRecord>(record).resource;
    const uint32_t data = console::GpuVertexBufferLock(buffer, 0, 0, 0);
    for (uint32_t i = 0; i < count; ++i) {
      const uint32_t v = data + i * stride;
      if (kind == VertexFormat::kQuantised) {
        At<render::QuantisedPosition>(v) = {{Q(8000 * i), Q(-8000 * int32_t(i)), Q(10000 * i)}, kFullScale};
      } else {
        // Any kind other than kQuantised is filled with floats here, kind 3 included, whatever the
        // flags are set to later.
        At<math::Vec3>(v) = {float(i), -float(i), 2.0f * float(i)};
      }
    }
    console::GpuVertexBufferUnlock(buffer);
    return r;
  }
  Box Bounds(uint32_t box) {
    const math::Aabb& b = At<math::Aabb>(box);
    return {{b.min.x, b.min.y, b.min.z}, {b.max.x, b.max.y, b.max.z}};
  }
  // The comparison is exact. The float boxes used here are small whole numbers or halves, which a
  // float holds without rounding.
  void ExpectBox(const Box& got, const Box& want) {
    for (uint32_t i = 0; i < 3; ++i) {
      EXPECT_EQ(got.low[i], want.low[i]) << "low " << i;
      EXPECT_EQ(got.high[i], want.high[i]) << "high " << i;
    }
  }
  // The box of the float vertices 0 to n − 1.
  static Box FloatBox(uint32_t n) {
    // The maxima of x and z and the minimum of y all move with each further vertex, so a box tells
    // how many vertices were scanned: 15 give low (0, −14, 0) and high (14, 0, 28). n must be at
    // least 1, as n − 1 is unsigned and would wrap at 0.
    const float last = float(n - 1);
    return {{0.0f, -last, 0.0f}, {last, 0.0f, 2.0f * last}};
  }
};

// The box from (0, 0, 0) to (4, 2, 1) has half extents 2, 1 and 0.5. As they all differ, a swapped
// axis would show in the centre, and a scale taken from any axis but the longest would not be 2.
TEST_F(MeshVerticesTest, SetupPublishesTheCentreAndTheLargestHalfExtent) {
  const uint32_t r = AllocZeroedBlock(0);
  SetBounds(r, {{0, 0, 0}, {4, 2, 1}});
  MeshDequantSetup(r);
  const render::PositionDequantRecord& q = *render::g_position_dequant;
  EXPECT_EQ(float(q.centre[0]), 2.0f);
  EXPECT_EQ(float(q.centre[1]), 1.0f);
  EXPECT_EQ(float(q.centre[2]), 0.5f);
  EXPECT_EQ(float(q.scale), 2.0f);
}

TEST_F(MeshVerticesTest, TheConstantLandsInTheShadowWithItsGroupMarkedBelowStride64) {
  struct Case {
    uint8_t stride;
    uint32_t reg;
    bool written;
  } cases[] = {
      {32, 9, true}, {63, 200, true}, {64, 9, false}, {80, 9, false}, {32, console::kGpuPixelConstantFirst, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.stride) << ", register " << c.reg);
    console::GpuDevice& d = Device();
    // The device outlives a case, so its constants and marks are cleared each time. Register 9 is
    // written by the first case and must read 0 again for the cases of stride 64 and 80.
    std::memset(&d.constants, 0, sizeof(d.constants));
    d.constant_dirty[0] = 0;
    d.constant_dirty[1] = 0;
    const uint32_t r = AllocZeroedBlock(0);
    SetBounds(r, {{0, 0, 0}, {4, 2, 1}});
    R(r).vertex_stride = c.stride;
    *g_dequant_constant_index = c.reg;
    orvix::test::LogCapture log;
    MeshDequantConstantSet(r);
    if (!c.written) {
      EXPECT_EQ(uint64_t(d.constant_dirty[0]) | uint64_t(d.constant_dirty[1]), 0u);
      for (uint32_t k = 0; k < 4; ++k) EXPECT_EQ(d.constants[c.reg % 512][k], 0u);
      continue;
    }
    // The first three words are the box's centre. The fourth is built from 4, the full length of
    // the longest side and twice the published scale of 2. The shadow holds raw words, so the
    // floats are compared by their bit patterns.
    const float want[4] = {2.0f, 1.0f, 0.5f, 4.0f * kDequantConstantScale};
    for (uint32_t k = 0; k < 4; ++k) EXPECT_EQ(d.constants[c.reg][k], std::bit_cast<uint32_t>(want[k])) << k;
    // One mark stands for four registers, counted from the top bit down: register 9 is in group 2
    // and sets bit 61, register 200 is in group 50 and sets bit 13. Equality also shows that no
    // other group of this word was marked.
    EXPECT_EQ(uint64_t(d.constant_dirty[0]), uint64_t(1) << (63 - c.reg / 4));
  }
}

TEST_F(MeshVerticesTest, BoundsCoverTheVerticesUpToTheSubMeshThatStartsLast) {
  using Subs = std::vector<std::pair<uint16_t, uint16_t>>;
  struct Case {
    const char* name;
    Subs subs;
    // The expected count is first plus count of the sub-mesh with the highest start, not the
    // furthest end of them all. For {0, 7} then {0, 3} the starts tie, the later entry wins and 0
    // + 3 = 3 vertices are scanned, although the first entry reaches 7.
    uint32_t scanned;
  } cases[] = {
      {"(0, 10) then (10, 5)", {{0, 10}, {10, 5}}, 15},
      {"(10, 5) then (0, 10)", {{10, 5}, {0, 10}}, 15},
      {"equal starts: the later one decides", {{0, 3}, {0, 7}}, 7},
      {"equal starts, the other way", {{0, 7}, {0, 3}}, 3},
      {"no sub-mesh: every vertex", {}, 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const uint32_t r = NewMesh(VertexFormat::kFloat, kFloatVertexStride, 20, c.subs);
    const uint32_t box = Zeroed(sizeof(math::Aabb));
    MeshResourceComputeBounds(r, box);
    ExpectBox(Bounds(box), FloatBox(c.scanned));
  }
}

TEST_F(MeshVerticesTest, TheKindAloneDecidesHowPositionsAreRead) {
  // Kind 3 holds floats even when the flags say the positions are quantised.
  const uint32_t floats = NewMesh(3, kFloatVertexStride, 4, {{0, 4}});
  R(floats).flags = MeshResourceFlags::kQuantised;
  const uint32_t box = Zeroed(sizeof(math::Aabb));
  MeshResourceComputeBounds(floats, box);
  ExpectBox(Bounds(box), FloatBox(4));

  // Kind 2 is decoded against the centre and radius of the resource's own bounds, which the
  // computation replaces when they are the box it is given.
  const uint32_t quantised = NewMesh(VertexFormat::kQuantised, kQuantisedVertexStride, 4, {{0, 4}});
  SetBounds(quantised, {{0, 0, 0}, {4, 2, 1}});
  // The output box is the resource's own bounds, so the centre and radius have to be taken from
  // them before the result is stored. Decoding against half-replaced bounds would give other
  // corners.
  MeshResourceComputeBounds(quantised, quantised + uint32_t(offsetof(MeshResource, low_x)));
  const auto decoded = [](int32_t x, int32_t y, int32_t z) {
    return render::DequantizePosition(render::QuantisedPosition{{Q(x), Q(y), Q(z)}, kFullScale});
  };
  // The expected corners are decoded after the call because DequantizePosition is given just the
  // position and relies on the published centre and radius. Vertices 0 to 3 span x 0 to 24000, y
  // −24000 to 0 and z 0 to 30000.
  const math::Vec3f lo = decoded(0, -24000, 0), hi = decoded(24000, 0, 30000);
  // If every position decoded to the same point, the box comparison below would hold without
  // proving anything.
  EXPECT_NE(lo.x, hi.x);
  ExpectBox({{R(quantised).low_x, R(quantised).low_y, R(quantised).low_z},
             {R(quantised).high_x, R(quantised).high_y, R(quantised).high_z}},
            {{lo.x, lo.y, lo.z}, {hi.x, hi.y, hi.z}});
}

TEST_F(MeshVerticesTest, SubMeshesPastTheVerticesStopAtTheResourceAndItsBuffer) {
  struct Case {
    const char* name;
    uint16_t first, count;
    // The scan ends at the smallest of three limits. 65535 + 65535 needs more than 16 bits and is
    // cut to 20; 10 + 30 = 40 is cut to the resource's 12; 0 + 30 passes a claimed count of 40 but
    // is cut to the 20 vertices the buffer holds.
    uint16_t vertex_count;  // the resource's, over a buffer of 20
    uint32_t scanned;
  } cases[] = {{"a range of 131,070", 65535, 65535, 20, 20},
               {"past the resource's count", 10, 30, 12, 12},
               {"a count past the buffer", 0, 30, 40, 20}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const uint32_t r = NewMesh(VertexFormat::kFloat, kFloatVertexStride, 20, {{c.first, c.count}});
    // The count is changed after the buffer was filled, so the resource and its buffer can
    // disagree.
    R(r).vertex_count = c.vertex_count;
    const uint32_t box = Zeroed(sizeof(math::Aabb));
    orvix::test::LogCapture log;
    MeshResourceComputeBounds(r, box);
    EXPECT_EQ(log.Count("vertices scanned"), 1u);
    ExpectBox(Bounds(box), FloatBox(c.scanned));
  }
}

TEST_F(MeshVerticesTest, WithoutAVertexBufferTheBoxIsTheDefaultOne) {
  const uint32_t r = AllocZeroedBlock(1);
  SetBounds(r, {{0, 0, 0}, {4, 2, 1}});
  const uint32_t box = Zeroed(sizeof(math::Aabb));
  MeshResourceComputeBounds(r, box);
  ExpectBox(Bounds(box), {{kDefaultBoxCorner, kDefaultBoxCorner, kDefaultBoxCorner}, {0.5f, 0.5f, 0.5f}});
  EXPECT_EQ(float(render::g_position_dequant->scale), 2.0f) << "published first";
  EXPECT_EQ(MeshLockVertices(r, 0), 0u);
}

TEST_F(MeshVerticesTest, TheLockCoversCountVerticesOfTheStride) {
  const uint32_t r = NewMesh(VertexFormat::kFloat, kFloatVertexStride, 4, {{0, 4}});
  const uint32_t address = MeshLockVertices(r, 0);
  ASSERT_NE(address, 0u);
  EXPECT_EQ(float(At<math::Vec3>(address + 3 * kFloatVertexStride).z), 6.0f);
  console::GpuVertexBufferUnlock(At<render::GpuBufferRecord>(R(r).vertex_buffer).resource);
}

TEST_F(MeshVerticesTest, ThePackerTakesItsBoundsAndStoresNothingOutside) {
  struct Case {
    // The limits themselves pack, and the next float beyond either is refused. In the last two
    // cases the first value alone would fit, yet both outputs keep their 7, so both values are
    // checked before either is stored.
    float a, b;
    bool packed;
    int16_t pa, pb;
  } cases[] = {{kPackHighest, 0.0f, true, int16_t(std::nearbyint(kPackHighest * kPackScale)), 0},
               {kPackLowest, -1.0f, true, int16_t(std::nearbyint(kPackLowest * kPackScale)), -2048},
               {std::nextafter(kPackHighest, 100.0f), 0.0f, false, 7, 7},
               {0.0f, std::nextafter(kPackLowest, -100.0f), false, 7, 7},
               {0.5f, NAN, false, 7, 7}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.a << ", " << c.b);
    ShortPair out{7, 7};
    EXPECT_EQ(QuantizeFloatPair16(out, c.a, c.b), c.packed);
    EXPECT_EQ(int16_t(out.a), c.pa);
    EXPECT_EQ(int16_t(out.b), c.pb);
  }
}

}  // namespace
}  // namespace tarn::scene
