// The tactical map's view passes on the device fixture: the draw order of the map objects, the
// view effect pass at its quad draw, the map view render's slots, resolve and state 108, and the
// chain batches drawn from the buffer of the previous frame.
#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <vector>

#include "game/app/world_record.h"
#include "game/core/shape_manager.h"
#include "game/render/batch_instance.h"
#include "game/render/effects/effect_quads.h"
#include "game/render/gpu_resource.h"
#include "game/render/lights/loaded_record.h"
#include "game/render/map/chain_batches_draw.h"
#include "game/render/map/map_draw_order.h"
#include "game/render/map/map_view_render.h"
#include "game/render/map/view_effect_pass.h"
#include "game/render/object_lights.h"
#include "game/render/render_texture.h"
#include "game/render/resources/texture.h"
#include "game/render/view_frustum.h"
#include "game/render/view_record.h"
#include "game/render/device_state.h"
#include "game/scene/camera_matrices.h"
#include "game/scene/draw_opacity.h"
#include "game/scene/particles/batch_binding.h"
#include "game/scene/vertex_registers.h"
#include "orvix/console/graphics_probes.h"
#include "orvix/registration/guest_function.h"
#include "tests/support/scene_draw_device_fixture.h"

namespace tarn::render::test {
namespace {

using scene::test::SceneDrawTest;
namespace rs = orvix::console::render_state;

// What one user-data draw looked like at the moment of the call. The view matrix and projection
// mode are copied here because the pass changes them for its quad and puts the mode back before
// the test can look. The fourteen floats fill one vertex of 56 bytes.
struct QuadDraw {
  uint32_t primitive, count, stride;
  std::array<float, 14> first, last;  // vertices 0 and 3
  math::Matrix44 view;                // the renderer's at the draw
  uint32_t mode;
};

class MapViewPassesTest;
// The probe hooks are plain functions without a context argument, so they reach the running test
// through this pointer.
MapViewPassesTest* g_test = nullptr;

// Common ground of the map pass tests: it records what the passes send to the device. State
// setters go through RecordState into the fixture's call list and current values, while the probe
// hooks collect quads, first vertices and texture bindings in the members below. The derived
// fixtures add the renderer records their pass reads, and the tests then compare the recordings.
// The hooks use g_test unchecked, so SetUp sets it before installing them and TearDown removes
// them before clearing it.
class MapViewPassesTest : public SceneDrawTest {
 public:
  static void RecordState(uint32_t device, uint32_t s, uint32_t sampler, uint32_t value) {
    StateCalls().push_back({device, s, sampler, value});
    // State offsets count bytes and the value table counts words, so state 116 lives in slot 29.
    // Sampler writes go into the call list alone, as their value belongs to one sampler and not to
    // the device.
    if (sampler == kNoSampler) StateValues()[s / 4] = value;
  }
  void OnUserData(uint32_t primitive, uint32_t count, uint32_t data, uint32_t stride) {
    QuadDraw d{primitive, count, stride, {}, {}, Renderer().view_matrix, Renderer().projection_mode};
    for (uint32_t i = 0; i < 14; ++i) {
      d.first[i] = At<orvix::be<float>>(data + 4 * i);
      // Vertex 3 starts three strides in, at byte 168 for a stride of 56. The caller must
      // therefore pass at least four vertices of fourteen floats, stored big-endian as guest
      // memory is.
      d.last[i] = At<orvix::be<float>>(data + 3 * stride + 4 * i);
    }
    quads_.push_back(d);
  }

 protected:
  void SetUp() override;
  void TearDown() override {
    orvix::console::GpuSetProbeHooks({});
    g_test = nullptr;
    *g_renderer = 0;
    *g_effect_object = 0;
    *g_effect_texture = 0;
    *core::g_shape_manager_instance = 0;
    SceneDrawTest::TearDown();
  }

  // The value state s was set to last (kUnset when never).
  static constexpr uint32_t kUnset = 0xDEADBEEF;
  // Reads the call history rather than the current value, so a state that was never written can be
  // told from one that was set to 0.
  uint32_t LastSet(uint32_t s) {
    const std::vector<uint32_t> v = StateSets(s);
    return v.empty() ? kUnset : v.back();
  }
  uint32_t StackDepth(uint32_t s) { return Record().save_stacks[s].count; }

  uint32_t NewCamera() {
    const uint32_t camera = ViewRenderRecordCreate();
    EXPECT_NE(camera, 0u);
    return camera;
  }
  // Only the width varies, since it is the width that decides whether the map view render draws
  // its slots.
  uint32_t NewView(uint16_t width) {
    const uint32_t view = Zeroed(sizeof(ViewRecord));
    At<ViewRecord>(view).width = width;
    At<ViewRecord>(view).height = 720;
    return view;
  }

  std::vector<QuadDraw> quads_;
  // The start vertex of each draw from a vertex buffer, in call order; its length is also the
  // number of such draws.
  std::vector<uint32_t> first_vertices_;
  // A stored 0 means that a null texture was bound, a missing key that the sampler was never
  // touched. Reading with [] would create the 0, so tests that care use at() or check count()
  // first.
  std::map<uint32_t, uint32_t> bound_;  // the last texture bound per sampler
};

void UserDataHook(orvix::console::Register&, orvix::console::Register&, orvix::console::Register& primitive,
                  orvix::console::Register& count, orvix::console::Register& data, orvix::console::Register& stride,
                  orvix::console::Register&) {
  // The registers are 64 bits wide, while the guest's counts and addresses use the low 32.
  g_test->OnUserData(uint32_t(primitive.u64), uint32_t(count.u64), uint32_t(data.u64), uint32_t(stride.u64));
}

// Setters of the states the device fixture leaves without one.
void MapTestStateSet116(uint32_t device, uint32_t value) { MapViewPassesTest::RecordState(device, 116, kNoSampler, value); }
TARN_GUEST_FUNCTION(MapTestStateSet116);
// A state setter receives the device and the value but not which state it serves, so each state
// needs a function of its own that supplies the offset.
void MapTestStateSet120(uint32_t device, uint32_t value) { MapViewPassesTest::RecordState(device, 120, kNoSampler, value); }
TARN_GUEST_FUNCTION(MapTestStateSet120);
void MapTestStateSet124(uint32_t device, uint32_t value) { MapViewPassesTest::RecordState(device, 124, kNoSampler, value); }
TARN_GUEST_FUNCTION(MapTestStateSet124);
void MapTestStateSet128(uint32_t device, uint32_t value) { MapViewPassesTest::RecordState(device, 128, kNoSampler, value); }
TARN_GUEST_FUNCTION(MapTestStateSet128);
void MapTestStateSet132(uint32_t device, uint32_t value) { MapViewPassesTest::RecordState(device, 132, kNoSampler, value); }
TARN_GUEST_FUNCTION(MapTestStateSet132);
void MapTestStateSet136(uint32_t device, uint32_t value) { MapViewPassesTest::RecordState(device, 136, kNoSampler, value); }
TARN_GUEST_FUNCTION(MapTestStateSet136);
void MapTestStateSet140(uint32_t device, uint32_t value) { MapViewPassesTest::RecordState(device, 140, kNoSampler, value); }
TARN_GUEST_FUNCTION(MapTestStateSet140);
void MapTestStateSet204(uint32_t device, uint32_t value) { MapViewPassesTest::RecordState(device, 204, kNoSampler, value); }
TARN_GUEST_FUNCTION(MapTestStateSet204);
void MapTestStateSet208(uint32_t device, uint32_t value) { MapViewPassesTest::RecordState(device, 208, kNoSampler, value); }
TARN_GUEST_FUNCTION(MapTestStateSet208);
// Sampler setters get the sampler as an extra argument, so this one has a different signature from
// the setters above.
void MapTestSamplerSet400(uint32_t device, uint32_t sampler, uint32_t value) {
  MapViewPassesTest::RecordState(device, 400, sampler, value);
}
TARN_GUEST_FUNCTION(MapTestSamplerSet400);

void MapViewPassesTest::SetUp() {
  SceneDrawTest::SetUp();
  // Checked after each step that may fail fatally, because such a failure ends the called function
  // and not this one.
  if (HasFatalFailure()) return;
  StartInstantGpu();
  if (HasFatalFailure()) return;
  NewDeclarationTable(record_, 64);
  ObjectLightsStaticInit();
  *g_renderer = renderer_;
  Renderer().ambient = Zeroed(sizeof(app::WorldColourRecord));
  Renderer().pixel_rect = {0, 0, 1280, 720};
  auto& d = Device();
  // The setter table is indexed by word, hence the division of the byte offset by 4. It holds
  // guest addresses, which is why the functions above are registered as guest functions.
  d.set_state[116 / 4] = TARN_GUEST_ADDRESS(MapTestStateSet116);
  d.set_state[120 / 4] = TARN_GUEST_ADDRESS(MapTestStateSet120);
  d.set_state[124 / 4] = TARN_GUEST_ADDRESS(MapTestStateSet124);
  d.set_state[128 / 4] = TARN_GUEST_ADDRESS(MapTestStateSet128);
  d.set_state[132 / 4] = TARN_GUEST_ADDRESS(MapTestStateSet132);
  d.set_state[136 / 4] = TARN_GUEST_ADDRESS(MapTestStateSet136);
  d.set_state[140 / 4] = TARN_GUEST_ADDRESS(MapTestStateSet140);
  d.set_state[204 / 4] = TARN_GUEST_ADDRESS(MapTestStateSet204);
  d.set_state[208 / 4] = TARN_GUEST_ADDRESS(MapTestStateSet208);
  d.set_state[400 / 4] = TARN_GUEST_ADDRESS(MapTestSamplerSet400);
  // Has to come before the hooks are installed, since they dereference it without a check.
  g_test = this;
  orvix::console::GpuProbeHooks hooks;
  hooks.draw_user_data = UserDataHook;
  hooks.draw_vertices = [](orvix::console::Register&, orvix::console::Register&, orvix::console::Register&,
                           orvix::console::Register& first, orvix::console::Register&) {
    g_test->first_vertices_.push_back(uint32_t(first.u64));
  };
  hooks.draw_set_texture = [](orvix::console::Register&, orvix::console::Register& sampler,
                              orvix::console::Register& texture) {
    // A later binding of the same sampler replaces the earlier one, so the map shows the final
    // state and not the history.
    g_test->bound_[uint32_t(sampler.u64)] = uint32_t(texture.u64);
  };
  orvix::console::GpuSetProbeHooks(hooks);
}

// --- draw order ------------------------------------------------------------------------------

class MapDrawOrderTest : public MapViewPassesTest {
 protected:
  void SetUp() override {
    MapViewPassesTest::SetUp();
    if (HasFatalFailure()) return;
    *g_map_draw_order = MapDrawOrder{};
    Renderer().camera = 0;  // the view matrix stays the test's: depth is the y column
    Renderer().camera_aux = NewView(640);
    math::Matrix44& v = Renderer().view_matrix;
    v = math::Matrix44{};
    // The three axes have different factors, giving a depth of x + 2y - z + 10, so a swapped or
    // forgotten axis changes the key.
    v.m[0][1] = 1.0f;   // x
    v.m[1][1] = 2.0f;   // y
    v.m[2][1] = -1.0f;  // z
    v.m[3][1] = 10.0f;
  }
  // n bindings in the list; binding i's instance at (i, 0, 0), or no instance where asked.
  void Objects(uint32_t n, std::vector<uint32_t> without = {}) {
    core::ShortArray& list = Renderer().pointer_list_b;
    list.data = Zeroed(4 * n);
    list.capacity = uint16_t(n);
    list.count = uint16_t(n);
    // Bindings without an instance keep 0 here, which is also the object address the table is
    // expected to hold for them. Object() must not be called for such an index.
    objects_.assign(n, 0);
    for (uint32_t i = 0; i < n; ++i) {
      // The binding itself exists even for the indices in without; what those lack is the instance
      // it points to.
      const uint32_t binding = Zeroed(sizeof(scene::BatchBinding));
      At<orvix::be<uint32_t>>(list.data + 4 * i) = binding;
      if (std::find(without.begin(), without.end(), i) != without.end()) continue;
      const uint32_t instance = Zeroed(sizeof(BatchInstance));
      At<BatchInstance>(instance).matrix.m[3][0] = float(i);
      At<scene::BatchBinding>(binding).instance = instance;
      objects_[i] = instance;
    }
  }
  BatchInstance& Object(uint32_t i) { return At<BatchInstance>(objects_[i]); }
  std::vector<uint32_t> objects_;
};

// The limit applies in list order, before sorting. Objects 2047 to 2999 would be the deepest but
// are left out, so the first entry is object 2046 with key 2056 and the last is object 0 with key
// 10.
TEST_F(MapDrawOrderTest, TakesTheFirst2047ObjectsDeepestFirst) {
  Objects(3000);
  MapDrawOrderBuild(renderer_);
  const MapDrawOrder& order = *g_map_draw_order;
  ASSERT_EQ(order.count, kMapDrawOrderLength);
  EXPECT_EQ(order.settings, Renderer().camera_aux);
  // Key x + 10 for the objects at (x, 0, 0): objects 2046 down to 0.
  for (uint32_t i = 0; i < kMapDrawOrderLength; ++i) {
    ASSERT_EQ(order.entries[i].object, objects_[kMapDrawOrderLength - 1 - i]) << i;
    EXPECT_EQ(float(order.entries[i].key), float(kMapDrawOrderLength - 1 - i) + 10.0f);
  }
}

TEST_F(MapDrawOrderTest, KeyTakesEveryAxisOfThePositionAndNothingElse) {
  // Object 1 gets a binding but no instance, so the order has to cope with a null between two
  // valid objects.
  Objects(3, {1});
  Object(0).matrix.m[3][0] = 1.0f;  // 1 + 2·2 − 3 + 10 = 12
  Object(0).matrix.m[3][1] = 2.0f;
  Object(0).matrix.m[3][2] = 3.0f;
  // The instance's status and the matrix's other rows do not move it.
  Object(0).status = kBatchFinished | kBatchComplete;
  Object(0).matrix.m[0][0] = 50.0f;
  Object(2).matrix.m[3][1] = 5.0f;  // 2 + 10 + 10 = 22
  MapDrawOrderBuild(renderer_);
  const MapDrawOrder& order = *g_map_draw_order;
  ASSERT_EQ(order.count, 3u);
  EXPECT_EQ(order.entries[0].object, objects_[2]);
  EXPECT_EQ(float(order.entries[0].key), 22.0f);
  EXPECT_EQ(order.entries[1].object, objects_[0]);
  EXPECT_EQ(float(order.entries[1].key), 12.0f);
  // The binding without an instance keys at zero, below the others.
  EXPECT_EQ(order.entries[2].object, 0u);
  EXPECT_EQ(float(order.entries[2].key), kMapDrawOrderZero);
}

// The table is kept as long as the list count and the settings address match those it was built
// with; moved objects or a moved view do not count as a change.
TEST_F(MapDrawOrderTest, RebuildsOnlyForANewCountOrSettings) {
  Objects(4);
  MapDrawOrderBuild(renderer_);
  const MapDrawOrder before = *g_map_draw_order;
  // Objects and camera move: the same count and settings keep the table.
  Object(0).matrix.m[3][0] = 100.0f;
  Renderer().view_matrix.m[3][1] = -50.0f;
  MapDrawOrderBuild(renderer_);
  // Compares the whole table, so neither order nor keys nor settings may have been touched by the
  // second call.
  EXPECT_EQ(std::memcmp(&before, &*g_map_draw_order, sizeof(MapDrawOrder)), 0);
  // New settings rebuild with what moved.
  Renderer().camera_aux = NewView(640);
  MapDrawOrderBuild(renderer_);
  EXPECT_EQ(g_map_draw_order->entries[0].object, objects_[0]);
  // Object 0 now lies at 100 - 50 = 50 and the others at -49 to -47, so the object that was last
  // in the old table comes first.
  EXPECT_EQ(float(g_map_draw_order->entries[0].key), 50.0f);
  // An empty list resets the count only; the next list rebuilds.
  const uint32_t settings = g_map_draw_order->settings;
  Renderer().pointer_list_b.count = 0;
  Renderer().camera_aux = NewView(640);
  MapDrawOrderBuild(renderer_);
  EXPECT_EQ(g_map_draw_order->count, 0u);
  // The settings had changed as well, but the empty list returns before they are stored. The count
  // of 0 is what makes the next call with two objects rebuild.
  EXPECT_EQ(g_map_draw_order->settings, settings);
  Renderer().pointer_list_b.count = 2;
  MapDrawOrderBuild(renderer_);
  EXPECT_EQ(g_map_draw_order->count, 2u);
  EXPECT_EQ(g_map_draw_order->settings, Renderer().camera_aux);
}

TEST_F(MapDrawOrderTest, ReadsNoMoreItemsThanTheListStores) {
  Objects(5);
  // Only 5 words were allocated, so trusting the count would read 895 words beyond them as binding
  // addresses.
  Renderer().pointer_list_b.count = 900;  // past its capacity of 5
  MapDrawOrderBuild(renderer_);
  EXPECT_EQ(g_map_draw_order->count, 5u);
}

TEST_F(MapDrawOrderTest, CompareIsDescendingAndNansTie) {
  struct Case {
    float a, b;
    int32_t expected;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // A smaller first key gives 1 and so sorts later. Both order tests fail for a NaN, which leaves
  // 0, and the two zeros compare equal.
  const Case cases[] = {{1, 2, 1}, {2, 1, -1}, {3, 3, 0}, {nan, 1, 0}, {1, nan, 0}, {-0.0f, 0.0f, 0}};
  for (const Case& c : cases) {
    MapDrawOrderEntry a{0, c.a}, b{0, c.b};
    // The comparison reads guest memory: the table's own first two entries hold the pair.
    g_map_draw_order->entries[0] = a;
    g_map_draw_order->entries[1] = b;
    // The comparison takes guest addresses; an entry is 8 bytes, the object word and its key, so
    // the second one lies at + 8.
    EXPECT_EQ(MapDrawOrderCompare(g_map_draw_order.address(), g_map_draw_order.address() + 8), c.expected)
        << c.a << " " << c.b;
  }
}

// --- view effect pass ------------------------------------------------------------------------

class ViewEffectPassTest : public MapViewPassesTest {
 protected:
  // A bit pattern put into the slot colour register beforehand: finding it unchanged shows that
  // the pass did not write the colour.
  static constexpr uint32_t kSentinel = 0x7F7F7F7F;
  void SetUp() override {
    MapViewPassesTest::SetUp();
    if (HasFatalFailure()) return;
    Renderer().camera = NewCamera();
    Renderer().pixel_rect = {0, 0, 1280, 640};
    // Fits the 1280 by 640 rectangle, and the quad's extents follow it: 1 in x against 0.5 in z.
    Renderer().aspect = 2.0f;  // as the last matrices left it
    for (auto& c : Device().constants[orvix::console::kGpuPixelConstantFirst + kPsRegSlotColour]) c = kSentinel;
    math::Matrix44& m = *g_effect_camera_matrix;
    m = math::Matrix44{};
    // Sixteen different values, so that a transposed or partly copied matrix cannot pass for the
    // right one.
    for (uint32_t i = 0; i < 16; ++i) m.m[i / 4][i % 4] = float(i + 1);
    texture_ = Zeroed(orvix::console::kGpuTextureHeaderSize);
    *g_effect_texture = texture_;
  }
  uint32_t texture_ = 0;
};

TEST_F(ViewEffectPassTest, DrawnBatchCoversTheViewWithTheSlotColour) {
  *g_effect_object = ReadyObject(1);
  Renderer().projection_mode = 3;
  // Despite its name this call runs the whole effect pass. Its second argument is the slot, which
  // picks the row of kEffectSlotColours.
  SetupViewMatrices(renderer_, 2);
  ASSERT_EQ(quads_.size(), 1u);
  const QuadDraw& q = quads_[0];
  EXPECT_EQ(q.primitive, 6u);
  EXPECT_EQ(q.count, 4u);
  EXPECT_EQ(q.stride, 56u);
  // At the draw: the effect camera's view, fixed-scale projection.
  EXPECT_EQ(std::memcmp(&q.view, &*g_effect_camera_matrix, sizeof(math::Matrix44)), 0);
  EXPECT_EQ(q.mode, scene::kFixedScaleProjection);
  const std::array<float, 12> first = {-1.0f, 1, -0.5f, 0, 0, 1, 0, 1, 0, 0, 0, 0};
  const std::array<float, 12> last = {1.0f, 1, 0.5f, 0, 0, 1, 1, 0, 0, 0, 1, 1};
  // Compares twelve of the fourteen recorded floats; the last two of each vertex are left open.
  for (uint32_t i = 0; i < 12; ++i) {
    EXPECT_EQ(q.first[i], first[i]) << i;
    EXPECT_EQ(q.last[i], last[i]) << i;
  }
  // Pixel constants share the array with the vertex constants and start at kGpuPixelConstantFirst,
  // so pixel registers need that base while vertex registers are used as they are.
  const auto colour = Shadow(orvix::console::kGpuPixelConstantFirst + kPsRegSlotColour);
  for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(colour[i], kEffectSlotColours[2][i]);
  EXPECT_EQ(Shadow(orvix::console::kGpuPixelConstantFirst + kPsRegFill), (std::array<float, 4>{0, 0, 0, 0}));
  // The fade of the pass colour block is one, and so is the current fade.
  EXPECT_EQ(Shadow(scene::kVsRegDrawParams)[1], 1.0f);
  EXPECT_EQ(float(*scene::g_current_draw_opacity), 1.0f);
  EXPECT_EQ(bound_[0], texture_);
  // at() throws for a stage that was never bound, so this asks for an explicit null binding and
  // not just for the absence of a texture.
  for (uint32_t stage : {1u, 2u, 3u}) EXPECT_EQ(bound_.at(stage), 0u) << stage;
  // The quad under stencil off, then the stencil back on; the mode as it was, matrices rebuilt.
  EXPECT_EQ(StateSets(rs::kStencilEnable), (std::vector<uint32_t>{0, 1}));
  EXPECT_EQ(StateSets(rs::kAlphaBlendEnable), (std::vector<uint32_t>{1}));
  EXPECT_EQ(Renderer().projection_mode, 3u);
  EXPECT_EQ(float(Renderer().view_matrix.m[0][0]), 1.0f);  // the camera's identity again
  // The value is 2, from row 0, column 1 of the effect matrix, and it is found at row 1, column 0
  // because this matrix is kept transposed.
  EXPECT_EQ(float(Renderer().world_view_t.m[1][0]), float(g_effect_camera_matrix->m[0][1]));
}

TEST_F(ViewEffectPassTest, WithoutADrawnBatchOnlyTheClosingStatesAndTheCamera) {
  const uint32_t not_ready = NewMaterial();  // its batch does not apply
  // No object and an object whose batch does not apply must end the same way. The bindings are not
  // cleared between the rounds, so they have to stay empty through both.
  for (uint32_t object : {0u, not_ready}) {
    StateCalls().clear();
    quads_.clear();
    *g_effect_object = object;
    Renderer().projection_mode = 0;
    SetupViewMatrices(renderer_, 1);
    EXPECT_TRUE(quads_.empty()) << object;
    EXPECT_TRUE(bound_.empty()) << object;
    EXPECT_EQ(StateSets(rs::kStencilEnable), (std::vector<uint32_t>{1})) << object;
    EXPECT_EQ(StateSets(rs::kAlphaBlendEnable), (std::vector<uint32_t>{})) << object;
    EXPECT_EQ(LastSet(rs::kStencilFunc), 7u);
    EXPECT_EQ(LastSet(rs::kStencilFail), 2u);
    // The colour is written only for a batch that gets drawn, so the sentinel is still there.
    EXPECT_EQ(uint32_t(Device().constants[orvix::console::kGpuPixelConstantFirst + kPsRegSlotColour][0]), kSentinel);
    EXPECT_EQ(Renderer().projection_mode, 0u);
  }
}

TEST_F(ViewEffectPassTest, NullEffectTextureStillDrawsTheQuad) {
  *g_effect_object = ReadyObject(1);
  *g_effect_texture = 0;
  SetupViewMatrices(renderer_, 3);
  EXPECT_EQ(quads_.size(), 1u);
  // Makes sure that the 0 read below was really bound and is not a default made by the map lookup.
  ASSERT_EQ(bound_.count(0), 1u);
  EXPECT_EQ(bound_[0], 0u);
}

// --- map view render -------------------------------------------------------------------------

class MapViewRenderTest : public MapViewPassesTest {
 protected:
  void SetUp() override {
    MapViewPassesTest::SetUp();
    if (HasFatalFailure()) return;
    Renderer().camera = NewCamera();
    Renderer().view_math = FrustumCreate();
    map_pass_ = NewView(1280);
    // The map pass names no layers and no marker, which leaves the mask slots and the effect pass
    // as the subject of these tests.
    At<ViewRecord>(map_pass_).layers[0] = kNoLayer;
    At<ViewRecord>(map_pass_).layers[1] = kNoLayer;
    At<ViewRecord>(map_pass_).marker_byte = kNoLayer;
    Renderer().camera_aux = NewView(1280);
    *g_effect_object = ReadyObject(1);
    const uint32_t slot = Zeroed(4);
    // Creation returns 1 on success and writes the new texture's address to the guest word at
    // slot.
    ASSERT_EQ(RenderTextureCreate(record_, slot, 64, 64, 33, 0, 0), 1u);
    target_ = At<orvix::be<uint32_t>>(slot);
  }
  void TearDown() override {
    // SetUp can stop before the target exists, so the address is checked. The target goes before
    // the base fixture is torn down.
    if (target_ != 0) RenderTextureDestroy(target_);
    MapViewPassesTest::TearDown();
  }
  uint32_t map_pass_ = 0, target_ = 0;
};

// Counter i stands for slot i + 1, and a slot is drawn once however high its counter is: the
// counters 2, 0 and 1 give two quads, not three. All counters are zero afterwards, so a mark is
// not drawn again in the next frame.
TEST_F(MapViewRenderTest, PendingSlotsAreDrawnAndConsumed) {
  Record().resolve_target = target_;
  Renderer().mark_counters[0] = 2;
  Renderer().mark_counters[2] = 1;
  // An unusual value, so that getting 5 back shows a true restore and not a default the pass
  // happens to write.
  StateValues()[rs::kStencilEnable / 4] = 5;
  const uint32_t depth = StackDepth(rs::kStencilEnable);
  *g_map_pass_flag = 1;
  MapViewRender(renderer_, NewView(1280), map_pass_);
  EXPECT_EQ(quads_.size(), 2u);  // slots 1 and 3
  for (uint32_t w : Renderer().mark_counters) EXPECT_EQ(w, 0u);
  // The mask resolves into the target; the effect texture is its colour view.
  const RenderTexture& t = At<RenderTexture>(target_);
  ASSERT_NE(t.colour_header, 0u);
  // The target has separate headers for depth and colour with different formats; the effect pass
  // must get the colour one.
  EXPECT_EQ(uint32_t(*g_effect_texture), t.colour_header);
  EXPECT_EQ(At<orvix::console::GpuTextureHeader>(t.depth_header).format, kDepthHeaderFormat);
  EXPECT_EQ(At<orvix::console::GpuTextureHeader>(t.colour_header).format, kColourHeaderFormat);
  // State 108 pushed and popped once: its stack as before, its value back; the flag too.
  EXPECT_EQ(StackDepth(rs::kStencilEnable), depth);
  EXPECT_EQ(LastSet(rs::kStencilEnable), 5u);
  EXPECT_EQ(StateSets(rs::kColorWriteEnable), (std::vector<uint32_t>{15, 15}));
  EXPECT_EQ(*g_map_pass_flag, 1u);
  EXPECT_EQ(Renderer().projection_mode, 0u);
  // The view volume is set up from the camera's matrix: its own, as it names no other.
  EXPECT_EQ(uint32_t(At<ViewFrustum>(Renderer().view_math).centre_matrix),
            Renderer().camera + uint32_t(offsetof(ViewRenderRecord, matrix)));
}

// 1279 is one below the width the other tests draw with. The marks are still used up, so they do
// not pile up for a later, wider view.
TEST_F(MapViewRenderTest, NarrowViewDrawsNoSlotButConsumesThem) {
  for (auto& w : Renderer().mark_counters) w = 1;
  MapViewRender(renderer_, NewView(1279), map_pass_);
  EXPECT_TRUE(quads_.empty());
  for (uint32_t w : Renderer().mark_counters) EXPECT_EQ(w, 0u);
  EXPECT_EQ(StateSets(rs::kColorWriteEnable), (std::vector<uint32_t>{}));
}

TEST_F(MapViewRenderTest, MissingResolveTargetLeavesNoTextureAndStillRunsTheEffectPass) {
  Record().resolve_target = 0;
  *g_effect_texture = 0x1234;
  Renderer().mark_counters[1] = 1;
  MapViewRender(renderer_, NewView(1280), map_pass_);
  EXPECT_EQ(uint32_t(*g_effect_texture), 0u);
  EXPECT_EQ(quads_.size(), 1u);
}

// The test is for inequality with zero: NaN equals nothing and so runs the pass, while -0 equals 0
// and does not.
TEST_F(MapViewRenderTest, OverlayPassRunsWhenTheLevelIsNotZero) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  for (float level : {0.0f, 0.5f, nan, -0.0f}) {
    draw_steps_.clear();
    // The level is taken from the renderer's camera_aux and not from the two views handed to the
    // call.
    At<ViewRecord>(Renderer().camera_aux).overlay_level = level;
    MapViewRender(renderer_, NewView(1280), map_pass_);
    const bool ran =
        std::any_of(draw_steps_.begin(), draw_steps_.end(), [](const auto& c) { return c.step == "MapViewOverlayPass"; });
    EXPECT_EQ(ran, !(level == 0.0f)) << level;
  }
}

// --- chain batches ---------------------------------------------------------------------------

class ChainBatchesTest : public MapViewPassesTest {
 protected:
  // Leaves both gates open, a settings record and its chain bit, and installs an empty shape
  // manager that the tests fill through Entries.
  void SetUp() override {
    MapViewPassesTest::SetUp();
    if (HasFatalFailure()) return;
    Renderer().camera_aux = NewView(1280);
    At<ViewRecord>(Renderer().camera_aux).flag_word = kChainBatchesEnabled;
    Renderer().ambient = 0;
    manager_ = Zeroed(sizeof(core::ShapeManager));
    *core::g_shape_manager_instance = manager_;
  }
  // Entries with their three vertex counts and flags.
  void Entries(const std::vector<std::pair<std::array<uint32_t, 3>, uint8_t>>& entries) {
    core::ShapeManager& m = At<core::ShapeManager>(manager_);
    // Room for at least one entry, so an empty list differs from a filled one by its count and not
    // by a null storage address.
    m.entries.data = Zeroed(uint32_t(sizeof(core::ShapeDrawEntry) * std::max<size_t>(entries.size(), 1)));
    m.entries.capacity = uint32_t(entries.size());
    m.entries.count = uint32_t(entries.size());
    for (uint32_t i = 0; i < entries.size(); ++i) {
      core::ShapeDrawEntry& e = At<core::ShapeDrawEntry>(m.entries.data + i * uint32_t(sizeof(core::ShapeDrawEntry)));
      for (uint32_t k = 0; k < 3; ++k) e.vertex_counts[k] = entries[i].first[k];
      e.flags = entries[i].second;
    }
  }
  uint32_t manager_ = 0;
};

// The buffer is the counter's predecessor modulo 3, (counter + 2) % 3, so counter 0 wraps round to
// buffer 2. The start of the second draw reveals the choice, because the first entry has a
// different count in each buffer: 30, 3 and 6.
TEST_F(ChainBatchesTest, DrawsTheBufferOfThePreviousCounterValue) {
  // The second entry starts where the first's count for the chosen buffer ends.
  Entries({{{30, 3, 6}, 0}, {{3, 3, 3}, 0}});
  const uint32_t expected_start[] = {6, 30, 3, 6};  // counters 0 to 3: buffers 2, 0, 1, 2
  for (uint32_t counter = 0; counter < 4; ++counter) {
    first_vertices_.clear();
    At<core::ShapeManager>(manager_).buffer_index = counter;
    ChainBatchesDraw(renderer_);
    EXPECT_EQ(first_vertices_, (std::vector<uint32_t>{0, expected_start[counter]})) << counter;
  }
}

// Fewer than three vertices make no triangle, so the entries of 1 and 2 neither draw nor move the
// start. The entry of 7 counts as two triangles, 6 vertices, and the last draw therefore starts at
// 6.
TEST_F(ChainBatchesTest, ShortEntriesAreSkippedAndCountsTruncate) {
  At<core::ShapeManager>(manager_).buffer_index = 1;  // buffer 0
  Entries({{{1, 0, 0}, 0}, {{7, 0, 0}, 0}, {{2, 0, 0}, 0}, {{3, 0, 0}, 0}});
  ChainBatchesDraw(renderer_);
  EXPECT_EQ(first_vertices_, (std::vector<uint32_t>{0, 6}));
}

TEST_F(ChainBatchesTest, CullStateChangesOnlyWithTheEntryBit) {
  At<core::ShapeManager>(manager_).buffer_index = 1;
  const uint8_t off = ChainEntryFlags::kCullOff;
  Entries({{{3, 0, 0}, 0}, {{3, 0, 0}, off}, {{3, 0, 0}, off}, {{3, 0, 0}, 0}, {{3, 0, 0}, 0}});
  ChainBatchesDraw(renderer_);
  // The state is written on a change and not per entry: 2 for the unflagged start, 0 at the second
  // entry, nothing at the third, 2 again at the fourth and nothing at the fifth.
  EXPECT_EQ(StateSets(rs::kCullMode), (std::vector<uint32_t>{2, 0, 2}));
  EXPECT_EQ(first_vertices_.size(), 5u);
}

TEST_F(ChainBatchesTest, SavedStatesComeBackAndNoEntriesDrawNothing) {
  Entries({});
  const uint32_t saved[] = {rs::kStencilEnable, rs::kZWriteEnable, rs::kSrcBlend, rs::kDestBlend, rs::kAlphaBlendEnable,
                            204, 208, kStateToggled};
  // Each state gets a different value, so restoring two of them in the wrong order would show.
  for (uint32_t i = 0; i < std::size(saved); ++i) StateValues()[saved[i] / 4] = 100 + i;
  ChainBatchesDraw(renderer_);
  EXPECT_TRUE(first_vertices_.empty());
  for (uint32_t i = 0; i < std::size(saved); ++i) {
    EXPECT_EQ(LastSet(saved[i]), 100 + i) << saved[i];
    EXPECT_EQ(StackDepth(saved[i]), 0u) << saved[i];
  }
  // States carry 32-bit words, so the floats travel as their bit patterns. The first write is
  // checked because the last one is the restore.
  EXPECT_EQ(StateSets(204).front(), std::bit_cast<uint32_t>(kChainStateFloat204));
  EXPECT_EQ(StateSets(208).front(), std::bit_cast<uint32_t>(kChainStateFloat208));
  // The blend operation is not in the list of saved states; the draw ends by leaving it at 0.
  EXPECT_EQ(LastSet(rs::kBlendOp), 0u);
}

TEST_F(ChainBatchesTest, ActiveMarkerGivesThePositionConstant) {
  const uint32_t markers = Zeroed(8);
  core::ShortArray& list = Renderer().map_marker_list;
  list.data = markers;
  list.capacity = 2;
  list.count = 2;
  for (uint32_t i = 0; i < 2; ++i) {
    const uint32_t marker = Zeroed(sizeof(LoadedRecord));
    const uint32_t placement = Zeroed(sizeof(MarkerPlacement));
    // The x values 2 and 3 tell the markers apart, and only the second one is flagged active
    // below.
    At<MarkerPlacement>(placement).position = {float(2 + i), 4.0f, 6.0f};
    At<LoadedRecord>(marker).matrix = placement;
    At<LoadedRecord>(marker).flags = i == 1 ? kActiveMarker : 0;
    At<orvix::be<uint32_t>>(markers + 4 * i) = marker;
  }
  *g_chain_batch_block_param = 9.0f;
  Entries({});
  ChainBatchesDraw(renderer_);
  EXPECT_EQ(float(g_marker_position->x), 3.0f);
  // The constant takes half the position, (3, 4, 6) to (1.5, 2, 3), with the block parameter as w,
  // while g_marker_position keeps the full value. It is sent even though there are no entries to
  // draw.
  EXPECT_EQ(Shadow(kVsRegChainBlock + 1), (std::array<float, 4>{1.5f, 2.0f, 3.0f, 9.0f}));
}

// The entry would draw in any buffer, so the silence comes from the gate alone: first the record
// without its bit, then no record. No state call at all means the gate stands before the states
// are saved.
TEST_F(ChainBatchesTest, GatedBySettingsAndItsBit) {
  Entries({{{3, 3, 3}, 0}});
  At<ViewRecord>(Renderer().camera_aux).flag_word = 0;
  ChainBatchesDraw(renderer_);
  Renderer().camera_aux = 0;
  ChainBatchesDraw(renderer_);
  EXPECT_TRUE(first_vertices_.empty());
  EXPECT_TRUE(StateCalls().empty());
}

}  // namespace
}  // namespace tarn::render::test
