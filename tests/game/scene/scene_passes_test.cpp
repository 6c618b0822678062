// The scene's shadow map passes on the device fixture: pass scheduling and its sort, the shadow
// map pass of a slot with its casters, proxies and slot matrix, group proxies, and the pass
// results drawn per rendered element.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

#include "bridge/guest_function.h"
#include "game/render/view_record.h"
#include "game/core/game_clock.h"
#include "game/core/step_order_log.h"
#include "game/core/short_array.h"
#include "game/math/matrix_axes.h"
#include "game/math/matrix_inverse.h"
#include "game/math/matrix_product.h"
#include "game/math/projection.h"
#include "game/render/lights/shadow_cameras.h"
#include "game/render/device_record.h"
#include "game/render/loaded_record.h"
#include "game/render/mesh_set.h"
#include "game/render/object_bounds.h"
#include "game/render/render_object.h"
#include "game/render/render_target.h"
#include "game/render/pass_registers.h"
#include "game/render/resources/texture.h"
#include "game/render/scene_pass_globals.h"
#include "game/render/scene_record.h"
#include "game/render/scene_services.h"
#include "game/objects/game_object.h"
#include "game/objects/object_alloc.h"
#include "game/scene/meshgroups/mesh_group.h"
#include "game/scene/meshgroups/mesh_group_builder.h"
#include "game/scene/meshgroups/mesh_group_list.h"
#include "game/scene/node_records.h"
#include "game/scene/scene_objects_pass.h"
#include "game/render/view_frustum.h"
#include "game/scene/shadows/group_proxy.h"
#include "game/scene/shadows/scene_passes.h"
#include "game/scene/vertex_registers.h"
#include "orvix/console/graphics_probes.h"
#include "tests/game/render/material_pass_tables.h"
#include "tests/game/render/render_device_fixture.h"
#include "tests/support/instant_gpu.h"
#include "tests/support/scene_draw_fixture.h"

namespace tarn::scene {
namespace {

using render::LoadedRecord;
using render::PassRecordFlags;
using render::RenderObject;
using render::SceneRenderer;

using render::kRenderTargetRecordSize;
// The layer bit shared by the scene's layer mask record and the casters' light masks. A caster
// with 0x8000 instead has no bit in common with it and is not drawn.
constexpr uint16_t kLayer = 0x0004;
// Size of the node matrix table. A pass's slot number indexes it, so tests must keep slots below
// 16.
constexpr uint32_t kNodes = 16;
// Byte offset of a setter in the device's table; 400 / 4 makes it entry 100.
constexpr uint32_t kSamplerState = 400;
constexpr float kLightFarRange = 20.0f;
constexpr float kLightOuterAngle = 45.0f;
constexpr math::Vec3f kConeLightPosition = {0, -5, 0};
constexpr float kSceneExtent = 10.0f;  // the scene box: ±kSceneExtent
constexpr float kUnwritten = 99.0f;     // a matrix element no set-up writes
constexpr uint16_t kFullyShown = 0xFFFF;  // the objects' draw word

// The fixture's state values, for the setters of states it has none for.
struct FixtureStates : render::test::RenderDeviceTest {
  using RenderDeviceTest::StateValues;
};

std::vector<std::pair<uint32_t, uint32_t>> g_sampler_values;  // (sampler, value)
// Only records the pair and stores no state value, so sampler changes are checked through this
// list and not through the state snapshots.
void SceneTestSamplerSet400(uint32_t, uint32_t sampler, uint32_t value) { g_sampler_values.push_back({sampler, value}); }
TARN_GUEST_FUNCTION(SceneTestSamplerSet400);
// Stores the value at word 204 / 4 = 51, so a change of this state shows up in the snapshots.
void SceneTestStateSet204(uint32_t, uint32_t value) { FixtureStates::StateValues()[204 / 4] = value; }
TARN_GUEST_FUNCTION(SceneTestStateSet204);
// The values sent to state 208 in order, repeats included, which is how a needless rewrite would
// be noticed.
std::vector<uint32_t> g_depth_bias_sets;
void SceneTestStateSet208(uint32_t, uint32_t value) {
  g_depth_bias_sets.push_back(value);
  FixtureStates::StateValues()[208 / 4] = value;
}
TARN_GUEST_FUNCTION(SceneTestStateSet208);

// What one caster draw met at the device: the caster or group whose world-view it sent, the model
// that drew (a group's, through its proxy) and key word B of the vertex shader bound.
struct CasterDraw {
  // The object is 0 when the draw's placement carried no tag.
  uint32_t object, model, key_b;
  uint32_t bias_x;  // the bias register's x in the constant shadow, and whether it waits to go
  bool bias_dirty;
};
class ScenePassTest;
ScenePassTest* g_test = nullptr;

// A scene with its camera, layer mask, shadow view, node table and four slot textures; pass
// records of each kind and casters in groups are added by the tests. Casters and groups draw one
// mesh through the scene's pass material, on a command ring read at once.
class ScenePassTest : public render::test::RenderDeviceTest {
 protected:
  void SetUp() override {
    RenderDeviceTest::SetUp();
    // A fatal failure in the base set-up returns only from there, so it is checked before the
    // device is used.
    if (HasFatalFailure()) return;
    // These setters have to be in the table before the first pass runs, since the base fixture has
    // none for these three states.
    Device().set_state[kSamplerState / 4] = TARN_GUEST_ADDRESS(SceneTestSamplerSet400);
    Device().set_state[204 / 4] = TARN_GUEST_ADDRESS(SceneTestStateSet204);
    Device().set_state[208 / 4] = TARN_GUEST_ADDRESS(SceneTestStateSet208);
    // These lists are globals and would otherwise still hold what the test before recorded.
    g_sampler_values.clear();
    g_depth_bias_sets.clear();
    *render::g_shadow_sampler_slot = 3;
    *render::g_pass_constant_register = 20;
    *render::g_aux_columns_register = 40;
    *render::g_slot_matrix_register = 44;
    *render::g_bias_vector_register = 50;
    *render::g_pixel_shader_profile_id = 10;
    *render::g_device_mode_class = 7;
    *render::g_scaled_view_flag = 0;
    math::Store(*render::g_shadow_texture_matrix, math::kIdentity);
    render::ShadowCamerasStaticInit();

    scene_ = Zeroed(sizeof(SceneRenderer));
    SceneRenderer& s = S();
    s.target_mode = 0;
    // Two frustums: the aux one is the shadow view that a pass sets up for its light, the other
    // belongs to the main view.
    s.view_math_aux = Zeroed(sizeof(render::ViewFrustum));
    s.view_math = Zeroed(sizeof(render::ViewFrustum));
    // The viewer as the scene renderer makes it, looking from its own (identity) matrix.
    const uint32_t camera = render::ViewRenderRecordCreate();
    At<render::ViewRenderRecord>(camera).param_a = 1.0f;  // field of view
    At<render::ViewRenderRecord>(camera).param_b = 1.0f;  // near
    At<render::ViewRenderRecord>(camera).param_c = 50.0f;  // far
    s.camera = camera;
    math::Store(s.cascade_params.min, {-kSceneExtent, -kSceneExtent, -kSceneExtent});
    math::Store(s.cascade_params.max, {kSceneExtent, kSceneExtent, kSceneExtent});
    const uint32_t layer = Zeroed(sizeof(render::SceneLayerMaskRecord));
    At<render::SceneLayerMaskRecord>(layer).layer_mask = kLayer;
    s.layer_mask_record = layer;
    // The dispatch does nothing while this count is 0, so it is raised here. No object stands
    // behind it; tests that add a visible object set it back to 0 first.
    s.visible_objects.count = 1;
    math::Store(s.slot_bias_matrix, math::kIdentity);
    for (auto& t : s.small_targets) t = SlotTexture();
    nodes_ = Zeroed(kNodes * sizeof(math::Matrix44));
    // Identity matrices, so that once Pass writes a distance into a node's x translation, that is
    // the node's whole offset.
    for (uint32_t i = 0; i < kNodes; ++i) math::Store(Node(i), math::kIdentity);
    *render::g_record_matrix_table = {nodes_, kNodes, kNodes};  // the node matrix table
    core::StepOrderLogInstall(&draw_steps_);
    StartDraws();
  }
  void TearDown() override {
    // The hooks go before g_test and the GPU, since a draw in between would call into a test that
    // is being taken down.
    orvix::console::GpuSetProbeHooks({});
    g_test = nullptr;
    pass_tables_.reset();
    gpu_.reset();
    // The log writes into draw_steps_, a member of this test, so it must be detached before the
    // test object goes away.
    core::StepOrderLogInstall(nullptr);
    RenderDeviceTest::TearDown();
  }

  // Builds what a draw needs, then starts the ring and watches it. The order matters at the end:
  // g_test is set before the hooks that use it, and both the draw hook and the bind watcher are
  // placed in one hook set, because installing takes the whole set.
  void StartDraws() {
    namespace console = orvix::console;
    using B = test::SceneDrawBuilder;
    B::NewDeclarationTable(record_, 1);
    S().pass_material = B::NewMaterial();
    mesh_ = B::NewMesh(test::Contiguous({1}));
    material_ = B::NewMaterial();
    gpu_ = std::make_unique<orvix::test::InstantGpu>(memory());
    ConfigureRing();
    if (HasFatalFailure()) return;
    g_test = this;
    console::GpuProbeHooks hooks;
    hooks.draw_vertices_alt = [](console::Register&, console::Register&, console::Register&, console::Register&,
                                 console::Register&) { g_test->OnDraw(); };
    render::test::MaterialPassTables::WatchBinds(hooks);
    console::GpuSetProbeHooks(hooks);
    pass_tables_ = std::make_unique<render::test::MaterialPassTables>();
  }
  // Works out which caster or group a draw belongs to from the tag in its world-view matrix, then
  // notes the model, the shader key and the bias register as they stand at that moment.
  void OnDraw() {
    CasterDraw d{};
    // The tag in the placement's column 3 comes through the view's unchanged.
    const uint32_t tag = uint32_t(std::bit_cast<float>(VertexRegister(kVsRegWorldViewT + 3)[0]));
    // Tags count from 1, so the 0 of an unmarked matrix names nothing. Tag 1 is tagged_[0].
    if (tag >= 1 && tag <= tagged_.size()) {
      d.object = tagged_[tag - 1];
      // Groups and render objects are laid out differently, so the model must be read through the
      // type that fits.
      const bool group = std::find(groups_.begin(), groups_.end(), d.object) != groups_.end();
      d.model = group ? uint32_t(At<MeshGroup>(d.object).mesh_set) : uint32_t(O(d.object).mesh_set);
    }
    d.key_b = render::test::MaterialPassTables::BoundKey(render::kVertexShaderTable).word1;
    const uint32_t reg = *render::g_bias_vector_register;
    d.bias_x = Device().constants[reg][0];
    // One dirty bit covers four registers, counted from the top bit down. Register 50 is in group
    // 50 / 4 = 12, which is bit 63 - 12 = 51.
    d.bias_dirty = (Device().constant_dirty[0] & (1ull << (63 - reg / 4))) != 0;
    draws_.push_back(d);
  }
  // One element per draw in draw order, so an object drawn twice appears twice.
  std::vector<uint32_t> DrawnObjects() const {
    std::vector<uint32_t> out;
    for (const CasterDraw& d : draws_) out.push_back(d.object);
    return out;
  }

  // Looks the scene up in guest memory at each call, so a test reads what the pass left there and
  // not a copy.
  SceneRenderer& S() { return At<SceneRenderer>(scene_); }
  math::Matrix44& Node(uint32_t i) { return At<math::Matrix44>(nodes_ + i * sizeof(math::Matrix44)); }
  LoadedRecord& P(uint32_t pass) { return At<LoadedRecord>(pass); }
  RenderObject& O(uint32_t object) { return At<RenderObject>(object); }

  // A texture with its own render target and a companion depth texture. With depth kept in colour,
  // the pass returns that companion.
  uint32_t SlotTexture() {
    const uint32_t t = Zeroed(sizeof(render::TextureRecord));
    At<render::TextureRecord>(t).render_target = Zeroed(kRenderTargetRecordSize);
    At<render::TextureRecord>(t).depth_texture = Zeroed(sizeof(render::TextureRecord));
    return t;
  }
  // A light as pass record in slot node whose view-space translation puts it at distance d on x.
  // Its own matrix is unturned: a cone light looks along +y from kConeLightPosition at the casters
  // around the origin; a light without range sits at the origin (its cameras ignore or add that).
  uint32_t Pass(uint8_t kind, uint16_t flags, uint16_t node, float d) {
    const uint32_t pass = Zeroed(sizeof(render::LoadedRecord));
    LoadedRecord& r = P(pass);
    r.type = kind;
    r.flags = flags;
    // The slot is the index of the node whose translation gives the pass its distance, so two
    // passes in one list need different slots to have different distances.
    r.slot = node;
    r.extra_value = 0.5f;
    r.far_range = kLightFarRange;
    r.outer_angle = kLightOuterAngle;
    // A period of 1 refreshes a cascade on each frame; CascadePass overwrites these bytes.
    for (uint8_t& u : r.cascade_update) u = 1;
    const uint32_t matrix = Zeroed(sizeof(math::Matrix44));
    math::Mat4f m = math::kIdentity;
    // A fitted light stays at the origin, while the other kinds get the cone position 5 units down
    // the y axis.
    if (kind != render::kPassKindFitted) m[3] = {kConeLightPosition.x, kConeLightPosition.y, kConeLightPosition.z, 1};
    math::Store(At<math::Matrix44>(matrix), m);
    r.matrix = matrix;
    // Only x is set, so the squared distance the sort uses is d times d.
    Node(node).m[3][0] = d;
    EXPECT_TRUE(core::ShortArrayPushWord(scene_ + offsetof(SceneRenderer, projector_list), pass));
    return pass;
  }
  uint32_t Caster(uint32_t pass, uint32_t group = 0, uint32_t flags = 0) {
    // A scene entry, drawn fully shown through its model's one part.
    const uint32_t o = Zeroed(sizeof(RenderObject));
    O(o).draw_word_a = kFullyShown;
    const uint32_t transform = Zeroed(sizeof(math::Matrix44));
    math::Store(At<math::Matrix44>(transform), math::kIdentity);
    // Must follow the Store above, which would wipe the tag out of column 3.
    Tag(At<math::Matrix44>(transform), o);
    O(o).transform = transform;
    const uint32_t bounds = Zeroed(sizeof(render::SceneBox));
    // A box of 2 units a side around the origin. Tests read its faces back from the caster box and
    // measure the eye's distance from it.
    math::Store(At<render::SceneBox>(bounds).min, {-1, -1, -1});
    math::Store(At<render::SceneBox>(bounds).max, {1, 1, 1});
    O(o).bounds = bounds;
    O(o).light_mask = kLayer;
    // The group the caster belongs to, or 0 for a caster on its own.
    O(o).pointer_array = group;
    O(o).flags = flags;
    O(o).fade = 2.0f;
    // Each caster gets a mesh set of its own, so the set's address shows whether it drew itself or
    // stood in for its group.
    O(o).mesh_set = Model();
    // The pass's caster list; adding the object here is what makes it a candidate for this pass.
    EXPECT_TRUE(core::ShortArrayPushWord(pass + offsetof(LoadedRecord, first_list), o));
    return o;
  }
  // A mesh set of one part of the fixture's mesh: each draw of an object draws once.
  uint32_t Model() {
    // The sets share one mesh and material, but each call makes a new set, so comparing set
    // addresses tells models apart.
    const uint32_t set = test::SceneDrawBuilder::NewMeshSet(1);
    test::SceneDrawBuilder::SetPart(set, 0, mesh_, {material_});
    return set;
  }
  uint32_t Group(uint32_t stamp) {
    const uint32_t g = Zeroed(sizeof(MeshGroup));
    // A group whose stamp equals g_frame_stamp counts as ready. With another stamp the pass walks
    // the members to find out.
    At<MeshGroup>(g).value = stamp;
    At<MeshGroup>(g).mesh_set = Model();
    math::Store(At<MeshGroup>(g).transform, math::kIdentity);
    // After the Store, which would overwrite the tag.
    TagGroup(g);
    return g;
  }
  // Appends a GameObject whose render object is object to group's members.
  void AddMember(uint32_t group, uint32_t object) {
    // Members are game objects, not render objects, so the caster is wrapped in one that points to
    // it.
    const uint32_t node = Zeroed(sizeof(objects::GameObject));
    At<objects::GameObject>(node).render = object;
    At<objects::GameObject>(node).arena_handle = objects::kNoArenaHandle;
    EXPECT_TRUE(core::ShortArrayPushWord(group + offsetof(MeshGroup, members), node));
  }
  // Marks the placement (column 3, which an affine placement leaves 0) with the thing's tag.
  void Tag(math::Matrix44& placement, uint32_t thing) {
    // The push comes first, so the size is already the new tag: the first thing marked gets 1.
    // Such small whole numbers are exact as floats.
    tagged_.push_back(thing);
    placement.m[0][3] = float(tagged_.size());
  }
  void TagGroup(uint32_t group) {
    // Listed as a group as well, so that OnDraw reads its model through MeshGroup.
    groups_.push_back(group);
    Tag(At<MeshGroup>(group).transform, group);
  }
  // Reads the list as it stands in memory, so after a dispatch it shows the sorted order.
  uint32_t PassAt(uint32_t i) { return At<orvix::be<uint32_t>>(S().projector_list.data + 4 * i); }
  size_t StepCount(std::string_view step) const {
    return size_t(std::count_if(draw_steps_.begin(), draw_steps_.end(), [&](const auto& c) { return c.step == step; }));
  }
  // Returns the raw words of the register, so tests compare them with the bit patterns of floats.
  std::array<uint32_t, 4> VertexRegister(uint32_t reg) {
    std::array<uint32_t, 4> out;
    for (int i = 0; i < 4; ++i) out[i] = Device().constants[reg][i];
    return out;
  }
  // view(pose) × projection (view alone without one).
  static math::Matrix44 ViewProjection(const math::Matrix44& pose, const math::Matrix44* projection) {
    math::Matrix44 view, product;
    math::Matrix44InverseAffine(&view, &pose);
    // A null projection gives the view alone, which is what the fitted light's camera is compared
    // with.
    if (projection == nullptr) return view;
    math::Matrix44Multiply(&product, &view, projection);
    return product;
  }
  // The slot matrix of a pass: viewInverse(main) × the pass's view_projection × bias × texture, transposed.
  math::Matrix44 SlotReference(const math::Matrix44& main_view_inverse, const math::Matrix44& view_projection) {
    math::Matrix44 a, b, c, expected;
    // The result is compared byte for byte, so the products are taken in exactly this order.
    // Grouping them differently could change the last bits of a float.
    math::Matrix44Multiply(&a, &main_view_inverse, &view_projection);
    math::Matrix44Multiply(&b, &a, &S().slot_bias_matrix);
    math::Matrix44Multiply(&c, &b, &*render::g_shadow_texture_matrix);
    math::Matrix44Transpose(&expected, &c);
    return expected;
  }
  // A copy of the whole state array, so one comparison covers states a test did not think of.
  std::vector<uint32_t> StateSnapshot() { return {StateValues(), StateValues() + orvix::console::kGpuStateCount}; }

  uint32_t scene_ = 0, nodes_ = 0, mesh_ = 0, material_ = 0;
  std::vector<uint32_t> tagged_;  // casters and groups, by tag - 1
  std::vector<uint32_t> groups_;
  std::unique_ptr<render::test::MaterialPassTables> pass_tables_;
  std::vector<core::StepOrderEntry> draw_steps_;
  std::unique_ptr<orvix::test::InstantGpu> gpu_;
  std::vector<CasterDraw> draws_;
};

// Runs the dispatch with one of its two lists empty each time: first a pass with nothing visible,
// then a visible count with no pass. In both cases it must return before touching the device, but
// still reset the frame's fields.
TEST_F(ScenePassTest, EmptyListsTouchNoStateAndOnlyClearTheFrameFields) {
  for (int visible : {0, 1}) {
    // Several bits are set, so clearing more than the one expected flag would show, and the stale
    // slot count of 3 has to go back to 0.
    S().render_flags = 0xFF;
    S().slot_count = 3;
    S().visible_objects.count = uint16_t(visible);
    if (visible == 0) Pass(4, 0, 1, 1.0f);  // a pass but nothing visible
    else S().projector_list.count = 0;           // visible but no pass
    StateCalls().clear();
    ScenePassDispatch(scene_);
    EXPECT_TRUE(StateCalls().empty());
    EXPECT_TRUE(g_sampler_values.empty());
    EXPECT_EQ(uint32_t(S().render_flags), 0xFFu & ~render::SceneFlags::kFinalPassConstants);
    EXPECT_EQ(S().slot_count, 0);
  }
}

// Checks the key alone, without a sort. A pass at x = 3 has the squared distance 9, and its key is
// the bit pattern of that float, 0x41100000. Positive floats keep their order when their bits are
// compared as unsigned integers, so sorting by key sorts by distance.
TEST_F(ScenePassTest, SortKeysOrderByDistanceThenFittedThenIneligibleKindTwo) {
  struct Case {
    uint8_t kind;
    uint16_t flags;
    float d;
    uint32_t key;
  };
  const float x = 3.0f;
  const uint32_t distance = std::bit_cast<uint32_t>(std::fma(0.0f, 0.0f, std::fma(x, x, 0.0f * 0.0f)));
  const std::array<Case, 6> cases{{
      {3, 0, x, kFittedPassKey},
      {2, PassRecordFlags::kKind2Enabled, x, distance},
      {2, PassRecordFlags::kKind2Enabled | PassRecordFlags::kKind2Held, x, kIneligiblePassKey},
      {2, PassRecordFlags::kKind2Enabled | PassRecordFlags::kKind2Off, x, kIneligiblePassKey},
      {2, 0, x, kIneligiblePassKey},
      {1, PassRecordFlags::kKind2Held, x, distance},  // the kind-2 rule is kind 2's alone
  }};
  // Each case takes its own slot, so no pass overwrites the distance of another. The key function
  // is given the address of the list element, not the pass itself.
  for (size_t i = 0; i < cases.size(); ++i) {
    Pass(cases[i].kind, cases[i].flags, uint16_t(i), cases[i].d);
    EXPECT_EQ(ScenePassSortKey(S().projector_list.data + 4 * uint32_t(i)), cases[i].key) << i;
  }
}

// Five passes compete for four slots. The two at distance 2 tie and keep the order they were added
// in, the one at 50 follows, the fitted one comes after them in spite of its distance of 0.5, and
// the held one ends last and gets no slot.
TEST_F(ScenePassTest, FiveRecordsRenderTheFourNearestEligibleAndClearTheRest) {
  const uint32_t far = Pass(2, PassRecordFlags::kKind2Enabled | PassRecordFlags::kRendered, 1, 50.0f);
  const uint32_t held = Pass(2, PassRecordFlags::kKind2Enabled | PassRecordFlags::kKind2Held, 2, 1.0f);
  const uint32_t near_a = Pass(2, PassRecordFlags::kKind2Enabled, 3, 2.0f);
  const uint32_t fitted = Pass(3, PassRecordFlags::kRendered, 4, 0.5f);
  const uint32_t near_b = Pass(2, PassRecordFlags::kKind2Enabled, 5, 2.0f);  // equal to near_a
  const uint32_t caster_a = Caster(near_a), caster_b = Caster(near_b);
  ScenePassDispatch(scene_);
  const std::array<uint32_t, 5> order{near_a, near_b, far, fitted, held};
  for (uint32_t i = 0; i < 5; ++i) EXPECT_EQ(PassAt(i), order[i]) << i;
  EXPECT_EQ(S().slot_count, 4);
  // Two of these carried kRendered from the start, so the flag must also survive on a pass that is
  // rendered again.
  for (uint32_t p : {near_a, near_b, far, fitted}) EXPECT_NE(P(p).flags & PassRecordFlags::kRendered, 0) << p;
  EXPECT_EQ(P(held).flags & PassRecordFlags::kRendered, 0);
  // The slots are rendered in that order: near_a's caster first.
  EXPECT_EQ(DrawnObjects(), (std::vector<uint32_t>{caster_a, caster_b}));
}

// The zero is pushed first, so finding it in second place shows that the sort moved it behind the
// real pass. It takes up no slot.
TEST_F(ScenePassTest, AnEmptyPassListElementSortsLastAndIsSkipped) {
  ASSERT_TRUE(core::ShortArrayPushWord(scene_ + offsetof(SceneRenderer, projector_list), 0));
  const uint32_t pass = Pass(2, PassRecordFlags::kKind2Enabled, 1, 1.0f);
  ScenePassDispatch(scene_);
  EXPECT_EQ(PassAt(0), pass);
  EXPECT_EQ(PassAt(1), 0u);
  EXPECT_EQ(S().slot_count, 1);
}

// Each kind is dispatched alone, so it is within the first four and only its kind and flags can
// keep it from being rendered.
TEST_F(ScenePassTest, IneligibleRecordsInTheFirstFourAreNotRendered) {
  struct Case {
    uint8_t kind;
    uint16_t flags;
    bool rendered;
  };
  const std::array<Case, 5> cases{{
      {1, 0, false},
      {4, 0, false},
      {3, PassRecordFlags::kNotPrepared, false},
      {2, PassRecordFlags::kKind2Enabled, true},
      {3, 0, true},
  }};
  for (const Case& c : cases) {
    // Empties the list, so the pass of the case before does not take part.
    S().projector_list.count = 0;
    const uint32_t pass = Pass(c.kind, c.flags, 1, 1.0f);
    ScenePassDispatch(scene_);
    EXPECT_EQ((P(pass).flags & PassRecordFlags::kRendered) != 0, c.rendered) << int(c.kind);
    EXPECT_EQ(S().slot_count, c.rendered ? 1 : 0);
  }
}

// Runs the dispatch at two shader profile levels, each with and without depth kept in colour.
// Level 11 sends the final pass through the cascades; level 10 renders it a second time into slot
// 0.
TEST_F(ScenePassTest, EveryRenderStateReadsBackAsBeforeAndTheFinalPassFollowsTheLevel) {
  struct Case {
    uint32_t level;
    uint8_t depth_in_colour;
    bool cascaded;
  };
  for (const Case c : {Case{10, 0, false}, Case{11, 0, true}, Case{10, 1, false}, Case{11, 1, true}}) {
    SCOPED_TRACE(c.level * 10 + c.depth_in_colour);
    S().projector_list.count = 0;
    S().target_mode = c.depth_in_colour;
    S().large_target = SlotTexture();
    // The cascaded pass is skipped when its texture is 0 wide, so a width is needed for the level
    // 11 cases.
    At<render::TextureRecord>(S().large_target).width = 256;
    *render::g_pixel_shader_profile_id = c.level;
    Pass(2, PassRecordFlags::kKind2Enabled, 1, 1.0f);
    const uint32_t final_pass = Pass(3, PassRecordFlags::kFinalPass, 2, 1.0f);
    Caster(final_pass);
    // Each state gets a value of its own, 0x1000 plus its offset, so a state restored with the
    // value of another would be caught.
    for (uint32_t s : {40u, 48u, 56u, 60u, 96u, 204u, 208u, 212u, 312u}) StateValues()[s / 4] = 0x1000 + s;
    const auto before = StateSnapshot();
    draw_steps_.clear();
    // A marker the cascade set-up overwrites, so it tells afterwards whether the cascades were set
    // up.
    S().cascades[0].projection.m[0][0] = kUnwritten;
    ScenePassDispatch(scene_);
    EXPECT_EQ(StateSnapshot(), before);
    EXPECT_EQ(uint32_t(S().main_light), final_pass) << "the final pass is the main light";
    EXPECT_EQ(float(S().cascades[0].projection.m[0][0]) != kUnwritten, c.cascaded) << "the cascades set up";
    EXPECT_EQ((S().render_flags & render::SceneFlags::kFinalPassConstants) != 0, c.cascaded);
    // The prepare step's slot, and for the lower level the final pass again into slot 0.
    EXPECT_EQ(StepCount("RenderTextureResolve"), c.cascaded ? 1u : 2u);
    // The first sampler change goes to slot 3, the one named by g_shadow_sampler_slot. Its value
    // is 0 with depth in colour and all ones without.
    ASSERT_FALSE(g_sampler_values.empty());
    EXPECT_EQ(g_sampler_values.front(), std::make_pair(3u, c.depth_in_colour != 0 ? 0u : 0xFFFFFFFFu));
    // The next case reads the front of this list, which must be its own first change.
    g_sampler_values.clear();
  }
}

TEST_F(ScenePassTest, WithoutAFinalCandidateTheFinalPassKeepsItsPreviousValue) {
  // A marker that matches no pass made here, so an unwanted write of the light would be seen.
  S().main_light = 0x1234;
  Pass(3, PassRecordFlags::kFinalCandidate, 1, 1.0f);  // 0x0800 without 0x4000
  ScenePassDispatch(scene_);
  EXPECT_EQ(uint32_t(S().main_light), 0x1234u);
}

// Gives each factor of the slot matrix a value other than identity, so leaving one out would
// change the result. It renders into slot 2 and compares with a reference built from the same
// matrix functions.
TEST_F(ScenePassTest, TheSlotMatrixTakesMainCameraSpaceToTheSlotTexture) {
  const uint32_t pass = Pass(2, PassRecordFlags::kKind2Enabled, 1, 4.0f);
  math::Mat4f pose = math::kIdentity;
  pose[3] = {4.0f, 1.0f, -2.0f, 1.0f};
  math::Store(At<math::Matrix44>(P(pass).matrix), pose);  // a cone light's camera is its matrix
  math::Mat4f main_pose = math::kIdentity;
  main_pose[3] = {0.5f, 0.25f, 3.0f, 1.0f};
  math::Store(S().camera_to_world, main_pose);
  math::Mat4f bias = math::kIdentity;
  // Takes clip space to texture space: x from -1 to 1 becomes 0 to 1, and y is flipped, so y = 1
  // becomes -0.5 + 0.5 = 0.
  bias[0][0] = 0.5f, bias[1][1] = -0.5f, bias[3][0] = 0.5f, bias[3][1] = 0.5f;
  math::Store(S().slot_bias_matrix, bias);
  math::Mat4f texture = math::kIdentity;
  texture[2][2] = 2.0f;
  math::Store(*render::g_shadow_texture_matrix, texture);
  // A copy and not a reference, because the pass puts its own camera in this field while it runs.
  const math::Matrix44 saved_view_inverse = S().camera_to_world;

  ScenePassA(scene_, pass, 2);

  // Host reference: viewInverse(main) × view(pass) × projection × bias × texture.
  math::Matrix44 pass_pose, projection;
  math::Store(pass_pose, pose);
  math::BuildPerspectiveMatrixFov(&projection, kLightOuterAngle * render::kConeShadowScale, 1.0f,
                                  render::kSphereShadowNear, kLightFarRange);
  const math::Matrix44 view_projection = ViewProjection(pass_pose, &projection);
  const math::Matrix44 expected = SlotReference(saved_view_inverse, view_projection);
  // Compares the whole matrix as bytes, in the slot the call was given.
  EXPECT_EQ(std::memcmp(&S().slot_matrices[2], &expected, sizeof(expected)), 0);
  // The camera is the scene's again.
  EXPECT_EQ(std::memcmp(&S().camera_to_world, &saved_view_inverse, sizeof(saved_view_inverse)), 0);
  // The shadow view works on the pass pose with the pass's world-to-clip product.
  EXPECT_EQ(uint32_t(At<render::ViewFrustum>(S().view_math_aux).centre_matrix),
            scene_ + offsetof(SceneRenderer, camera_to_world));
  // Its planes are those of the pass's world-to-clip product.
  const uint32_t reference = render::FrustumCreate();
  ASSERT_NE(reference, 0u);
  // The reference frustum gets the same centre matrix and the same product as the pass used, so
  // its planes can be compared as bytes.
  At<render::ViewFrustum>(reference).centre_matrix = scene_ + offsetof(SceneRenderer, camera_to_world);
  const uint32_t product = Zeroed(sizeof(math::Matrix44));
  At<math::Matrix44>(product) = view_projection;
  render::ViewSetupMath(reference, product);
  EXPECT_EQ(std::memcmp(&At<render::ViewFrustum>(S().view_math_aux).planes, &At<render::ViewFrustum>(reference).planes,
                        sizeof(render::ViewFrustum::planes)),
            0);
}

// Mixes the kinds of caster in one fitted pass: two in a ready group, one on its own, two in a
// group that is not ready, and one on another layer. Four draws are expected: the ready group
// once, the single caster, and the two rejected ones each for themselves.
TEST_F(ScenePassTest, CastersOfAReadyGroupDrawOnceThroughTheirProxy) {
  *g_frame_stamp = 7u;
  const uint32_t pass = Pass(3, 0, 1, 1.0f);
  const uint32_t ready = Group(7);
  const uint32_t stale = Group(8);  // another stamp: ready only when its members resolve
  At<MeshGroup>(stale).members.count = 1;  // a member list without storage does not resolve
  const uint32_t first = Caster(pass, ready);
  const uint32_t second = Caster(pass, ready);
  const uint32_t loner = Caster(pass, 0, render::CasterFlags::kScaleBias);
  const uint32_t rejected_a = Caster(pass, stale);
  const uint32_t rejected_b = Caster(pass, stale);
  const uint32_t other_layer = Caster(pass);
  O(other_layer).light_mask = 0x8000;
  const uint32_t first_model = O(first).mesh_set;
  const math::Matrix44 saved_view_inverse = S().camera_to_world;

  // The count runs on across tests, so only its growth during this pass is compared.
  const uint64_t counted = ShadowCastersDrawn();
  ScenePassA(scene_, pass, 0);
  EXPECT_EQ(ShadowCastersDrawn() - counted, draws_.size()) << "the frame summary counts each caster drawn";

  std::vector<uint32_t> drawn;
  for (const CasterDraw& d : draws_) {
    drawn.push_back(d.object);
    EXPECT_NE(d.key_b & DrawKeyWordB::kPass1, 0u) << "the fitted kind's mode";
    // The ready group draws its model once, at its placement, through its first member's proxy;
    // the others their own.
    EXPECT_EQ(d.model, d.object == ready ? uint32_t(At<MeshGroup>(ready).mesh_set) : uint32_t(O(d.object).mesh_set));
  }
  // Both lists are sorted, so the test fixes what is drawn and not the order.
  std::sort(drawn.begin(), drawn.end());
  std::vector<uint32_t> expected{ready, loner, rejected_a, rejected_b};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(drawn, expected);
  EXPECT_EQ(uint32_t(O(first).mesh_set), first_model);  // the proxy ended after its draw
  EXPECT_EQ(At<MeshGroup>(ready).flags & (MeshGroupFlags::kProxyInPass | MeshGroupFlags::kProxyActive), 0);
  // The mark for a group found not ready lasts only for the pass; the next pass decides afresh.
  EXPECT_EQ(At<MeshGroup>(stale).flags & MeshGroupFlags::kNotReady, 0);
  // Two casters point to the stale group, but it is listed once.
  EXPECT_EQ(S().rejected_groups.count, 1);
  (void)second;
  // The refit received the box of the visible casters: the slot's camera is the light's camera
  // around that box (its view alone: the refit's product has no projection).
  const render::SceneBox& box = At<render::SceneBox>(ScenePassCasterBox());
  EXPECT_EQ(float(box.min.x), -1.0f);
  EXPECT_EQ(float(box.max.z), 1.0f);
  // The light camera is worked out again from the box the pass collected, and the slot matrix must
  // come from that same camera.
  const uint32_t pose = Zeroed(sizeof(math::Matrix44)), projection = Zeroed(sizeof(math::Matrix44));
  EXPECT_EQ(render::LightCameraSetup(pass, pose, projection, ScenePassCasterBox(), 1.0f), 1u);
  const math::Matrix44 slot = SlotReference(saved_view_inverse, ViewProjection(At<math::Matrix44>(pose), nullptr));
  EXPECT_EQ(std::memcmp(&S().slot_matrices[0], &slot, sizeof(slot)), 0);
}

TEST_F(ScenePassTest, ACasterWantingItsDistanceGetsTheEntrysDistanceAndSizeMeasure) {
  struct Case {
    const char* name;
    uint16_t classification;
    bool refreshed;
  };
  const Case cases[] = {
      {"refresh wanted", render::CasterClass::kRefreshDistance, true},
      {"wanted and suppressed", render::CasterClass::kRefreshDistance | render::CasterClass::kRefreshSuppressed, false},
      {"not wanted", 0, false},
  };
  // The eye 10 along x from a 2-wide box: 9 away.
  At<render::ViewRenderRecord>(S().camera).matrix.m[3][0] = 10.0f;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    S().projector_list.count = 0;
    const uint32_t pass = Pass(2, PassRecordFlags::kKind2Enabled, 1, 1.0f);
    const uint32_t o = Caster(pass);
    O(o).map_flags = c.classification;
    // The presets 5 and 7 are recognisable afterwards, so a caster that should be left alone can
    // be seen to have kept them.
    O(o).view_distance_squared = 5.0f;
    O(o).size_measure = 7;
    // What the object lists' own update makes of it.
    const uint32_t reference = Zeroed(sizeof(RenderObject));
    O(reference).bounds = O(o).bounds;
    // The eye is the translation row of the camera matrix, which starts after three rows of 16
    // bytes, at offset 48.
    render::ObjectDistanceUpdate(reference, render::CameraWorldMatrix(S().camera) + 48);
    // If the real measure happened to be 7 too, the test could not tell a refreshed caster from an
    // untouched one.
    ASSERT_NE(O(reference).size_measure, 7);
    ScenePassA(scene_, pass, 0);
    // The eye is at x = 10 and the nearest face of the box at x = 1, so the distance is 9 and its
    // square 81.
    EXPECT_EQ(float(O(o).view_distance_squared), c.refreshed ? 81.0f : 5.0f);
    EXPECT_EQ(O(o).size_measure, c.refreshed ? O(reference).size_measure : 7);
  }
}

// With no caster to take in, the box stays as it started, with min at the constant and max at its
// negative. The slot matrix must still be written and the texture resolved, or the slot would keep
// what an earlier frame left in it.
TEST_F(ScenePassTest, AFittedPassWithoutCastersRefitsToTheStartingBoxAndStillWritesItsSlot) {
  const uint32_t pass = Pass(3, 0, 1, 1.0f);
  for (auto& row : S().slot_matrices[1].m)
    for (auto& v : row) v = 99.0f;
  ScenePassA(scene_, pass, 1);
  const render::SceneBox& box = At<render::SceneBox>(ScenePassCasterBox());
  EXPECT_EQ(float(box.min.y), kBoxStartConstant);
  EXPECT_EQ(float(box.max.y), -kBoxStartConstant);
  EXPECT_NE(float(S().slot_matrices[1].m[0][0]), 99.0f);
  EXPECT_TRUE(draws_.empty());
  EXPECT_EQ(StepCount("RenderTextureResolve"), 1u);
}

// Three casters but only two bias changes after the set-up: the first caster brings 0.5, the
// second has the same and sends nothing, and the scaled third brings 1.0. The state receives the
// negated value, while the bias vector holds the positive one.
TEST_F(ScenePassTest, TheDepthBiasIsRewrittenOnlyWhenItChanges) {
  const uint32_t pass = Pass(2, PassRecordFlags::kKind2Enabled, 1, 1.0f);
  Caster(pass);
  Caster(pass);
  Caster(pass, 0, render::CasterFlags::kScaleBias);
  ScenePassA(scene_, pass, 0);
  // Once at the set-up with the current bias (0), then 0.5 once, then 1.0.
  EXPECT_EQ(g_depth_bias_sets, (std::vector<uint32_t>{std::bit_cast<uint32_t>(-0.0f), std::bit_cast<uint32_t>(-0.5f),
                                                      std::bit_cast<uint32_t>(-1.0f)}));
  EXPECT_EQ(float(S().slot_bias_vector.v[0]), 1.0f);
  // The bias vector sits in the device's constant shadow, marked to go with the draw it changed for.
  EXPECT_EQ(VertexRegister(50)[0], std::bit_cast<uint32_t>(1.0f));
  ASSERT_EQ(draws_.size(), 3u);
  EXPECT_EQ(draws_.back().bias_x, std::bit_cast<uint32_t>(1.0f));
  EXPECT_TRUE(draws_.back().bias_dirty);
}

// Pixel constants follow the vertex constants in the device's one constant array, so pixel
// register 20 is read at kGpuPixelConstantFirst + 20.
TEST_F(ScenePassTest, ThePassConstantGoesToItsPixelRegister) {
  const uint32_t pass = Pass(2, PassRecordFlags::kKind2Enabled, 1, 1.0f);
  for (uint32_t i = 0; i < 4; ++i) S().slot_pass_constant.v[i] = float(i + 1);
  ScenePassA(scene_, pass, 0);
  for (uint32_t i = 0; i < 4; ++i)
    EXPECT_EQ(VertexRegister(orvix::console::kGpuPixelConstantFirst + 20)[i], std::bit_cast<uint32_t>(float(i + 1)));
}

TEST_F(ScenePassTest, DepthInColourReturnsTheCompanionAndKeepsTheBiasRegister) {
  S().target_mode = 1;
  const uint32_t pass = Pass(2, PassRecordFlags::kKind2Enabled, 1, 1.0f);
  Caster(pass);
  const uint32_t companion = At<render::TextureRecord>(S().small_targets[0]).depth_texture;
  // Filled with a value that is not a bias, so reading 0 afterwards proves that the set-up wrote
  // the register.
  for (auto& w : Device().constants[50]) w = 0xABCD;
  // A bias left from an earlier pass, which the set-up must replace before it writes the register.
  S().slot_bias_vector.v[0] = 3.0f;
  EXPECT_EQ(ScenePassA(scene_, pass, 0), companion);
  // Zero at the set-up; drawing moves the bias to 0.5 without rewriting the register.
  EXPECT_EQ(VertexRegister(50)[0], std::bit_cast<uint32_t>(0.0f));
}

// Returns 0 and resolves nothing. The camera is checked as well, since a pass that gave up halfway
// could leave the light's camera in the scene.
TEST_F(ScenePassTest, ASlotWithoutATextureIsSkipped) {
  const uint32_t pass = Pass(2, PassRecordFlags::kKind2Enabled, 1, 1.0f);
  S().small_targets[0] = 0;
  const math::Matrix44 saved_view_inverse = S().camera_to_world;
  EXPECT_EQ(ScenePassA(scene_, pass, 0), 0u);
  EXPECT_EQ(StepCount("RenderTextureResolve"), 0u);
  EXPECT_EQ(std::memcmp(&S().camera_to_world, &saved_view_inverse, sizeof(saved_view_inverse)), 0);
}

// Dispatches two passes of which only the second in order is rendered, then draws the results. The
// slot goes with the place in the list, so the one rendered pass uses slot 1 although the slot
// count is 1.
TEST_F(ScenePassTest, ApplyDrawsEachRenderedElementWithItsOwnSlot) {
  Pass(1, 0, 1, 1.0f);  // element 0: never rendered
  const uint32_t rendered = Pass(2, PassRecordFlags::kKind2Enabled, 2, 2.0f);
  ScenePassDispatch(scene_);
  // The kind 1 pass is nearer, at 1 against 2, so it sorts first and the rendered pass lands at
  // index 1.
  ASSERT_EQ(PassAt(1), rendered);
  ASSERT_EQ(S().slot_count, 1);
  for (uint32_t s : {48u, 60u, 72u, 76u, 312u}) StateValues()[s / 4] = 0x2000 + s;
  auto before = StateSnapshot();
  // The objects pass leaves depth tests on and every colour channel written.
  before[orvix::console::render_state::kZEnable / 4] = 1;
  // These two words are changed in the expected snapshot because the objects pass, run for the
  // light, leaves its own values there.
  before[orvix::console::render_state::kColorWriteEnable / 4] = 0x0F;
  draw_steps_.clear();
  // Cleared so that the light found here afterwards must come from the apply step.
  S().light_list[0] = 0;
  ScenePassApply(scene_);
  EXPECT_EQ(uint32_t(S().light_list[0]), rendered) << "the objects pass ran for the pass's light";
  EXPECT_EQ(S().light_count, 1u);
  EXPECT_EQ(S().render_flags & scene::kLightPass, 0u);
  // Slot 1's matrix is the one bound.
  for (uint32_t r = 0; r < 4; ++r)
    for (uint32_t c = 0; c < 4; ++c)
      EXPECT_EQ(Device().constants[44 + r][c], std::bit_cast<uint32_t>(float(S().slot_matrices[1].m[r][c])));
  EXPECT_EQ(StateSnapshot(), before);
}

// No dispatch has run, so the slot count is still 0 and the apply step has to return before any
// state call.
TEST_F(ScenePassTest, ApplyWithoutSlotsTouchesNothing) {
  StateCalls().clear();
  ScenePassApply(scene_);
  EXPECT_TRUE(StateCalls().empty());
  EXPECT_EQ(uint32_t(S().light_list[0]), 0u) << "no objects pass";
}

TEST_F(ScenePassTest, EntryListsExchangeByTheirFlag) {
  Pass(2, PassRecordFlags::kKind2Enabled, 1, 1.0f);
  // The lists are exchanged as part of the dispatch, so there is a pass in the list as well as
  // this source count.
  S().entry_source_count = 1;
  const uint32_t list_a = scene_ + offsetof(SceneRenderer, entry_list_a);
  const uint32_t list_b = scene_ + offsetof(SceneRenderer, entry_list_b);
  const uint32_t entry = Zeroed(24);
  // An entry is 24 bytes, written here as six different words, so a copy that is short or shifted
  // would not compare equal.
  for (uint32_t i = 0; i < 6; ++i) At<orvix::be<uint32_t>>(entry + 4 * i) = 0x100 + i;
  ASSERT_TRUE(ShortArrayPush24(list_a, entry));
  ASSERT_TRUE(ShortArrayPush24(list_a, entry));
  S().entry_list_flag = 0;  // A is copied to B after the passes
  ScenePassDispatch(scene_);
  ASSERT_EQ(S().entry_list_b.count, 2);
  // Looks at the second entry, at byte 24, to show that the copy goes past the first.
  EXPECT_EQ(std::memcmp(&At<uint8_t>(S().entry_list_b.data + 24), &At<uint8_t>(entry), 24), 0);
  S().entry_list_flag = 1;  // B moves to A before the passes and is emptied
  ScenePassDispatch(scene_);
  // The two entries copied to B by the dispatch before come back to A. The count is 2 and not 4,
  // so A's old contents are replaced and not added to.
  EXPECT_EQ(S().entry_list_a.count, 2);
  EXPECT_EQ(S().entry_list_b.count, 0);
  (void)list_b;
}

// A group as the world's build makes it (members, owner, slot) and as the merge leaves it (merged
// model, placement, its flag), its members' entries the pass's casters.
struct BuiltGroup {
  uint32_t list = 0, group = 0;
  // The two vectors run in parallel: entries[i] is the render object of objects[i].
  std::vector<uint32_t> objects, entries;
};

class BuiltGroupPassTest : public ScenePassTest {
 protected:
  // Makes the members, lets the world's own function build the group from them, then fills in by
  // hand what the merge would add. The casters are made without a group and linked to it at the
  // end, because the group does not exist before.
  BuiltGroup Build(uint32_t pass, uint32_t members) {
    BuiltGroup b;
    b.list = Zeroed(sizeof(MeshGroupList));
    const uint32_t bucket = Zeroed(sizeof(core::U32Vector));
    const uint32_t candidates = Zeroed(members * sizeof(MeshGroupCandidate));
    // The bucket is a vector over the candidate array, with its size and capacity both equal to
    // the number of members.
    At<core::U32Vector>(bucket) = {candidates, int32_t(members), int32_t(members)};
    for (uint32_t i = 0; i < members; ++i) {
      const uint32_t entry = Caster(pass);
      const uint32_t object = Zeroed(sizeof(objects::GameObject));
      At<objects::GameObject>(object).render = entry;
      At<objects::GameObject>(object).arena_handle = objects::kNoArenaHandle;
      // The object's count starts at 1; ExpectListFieldsIntact looks for the same 1 after the
      // pass.
      At<objects::GameObject>(object).count = 1;
      At<MeshGroupCandidate>(candidates + i * sizeof(MeshGroupCandidate)) = {object, 0u, 1u};
      b.objects.push_back(object);
      b.entries.push_back(entry);
    }
    EXPECT_TRUE(MeshGroupCreateInCell(bucket, b.list, 1, b.list));
    // The list was empty, so its first element is the group just made.
    b.group = At<orvix::be<uint32_t>>(At<MeshGroupList>(b.list).groups.data);
    MeshGroup& g = At<MeshGroup>(b.group);
    g.mesh_set = Model();
    math::Store(g.transform, math::kIdentity);
    // Comes after the transform is stored, since the tag sits in that matrix.
    TagGroup(b.group);
    math::Store(g.bounds.min, {-1, -1, -1});
    math::Store(g.bounds.max, {1, 1, 1});
    // Assigned and not added, so later checks can expect this flag to be the only one set.
    g.flags = MeshGroupFlags::kIndexedObjects;
    for (uint32_t entry : b.entries) O(entry).pointer_array = b.group;
    return b;
  }
  // What the group's list owns is as the build left it.
  void ExpectListFieldsIntact(const BuiltGroup& b, uint32_t model, uint16_t model_refs) {
    const MeshGroup& g = At<MeshGroup>(b.group);
    EXPECT_EQ(uint32_t(g.owner), b.list);
    EXPECT_EQ(int32_t(g.slot_index), kMeshGroupNoSlot);
    EXPECT_EQ(uint32_t(g.mesh_set), model);
    // An unchanged count shows that the proxy gave back any reference it took to the merged model.
    EXPECT_EQ(At<render::MeshSet>(model).ref_count, model_refs);
    EXPECT_EQ(g.flags & MeshGroupFlags::kIndexedObjects, MeshGroupFlags::kIndexedObjects);
    // A fatal check, because the loop below reads as many words as the test expects members.
    ASSERT_EQ(uint32_t(g.members.count), b.objects.size());
    for (uint32_t i = 0; i < b.objects.size(); ++i) {
      EXPECT_EQ(uint32_t(At<orvix::be<uint32_t>>(g.members.data + 4 * i)), b.objects[i]);
      EXPECT_EQ(uint32_t(At<objects::GameObject>(b.objects[i]).count), 1u);
    }
  }
};

// Follows a group from its build through a pass to its dissolving, to show that standing in for
// its members does not disturb what the list needs to release it.
TEST_F(BuiltGroupPassTest, ABuiltGroupDrawsThroughItsProxyAndLeavesItsListsFieldsAlone) {
  *g_frame_stamp = 7u;  // the fresh group's stamp is older: its members are walked
  const uint32_t pass = Pass(3, 0, 1, 1.0f);
  const BuiltGroup b = Build(pass, 3);
  const uint32_t model = At<MeshGroup>(b.group).mesh_set;
  const uint16_t model_refs = At<render::MeshSet>(model).ref_count;
  // Kept so that the member which served as proxy can be seen to have its own model back.
  std::vector<uint32_t> own_sets;
  for (uint32_t entry : b.entries) own_sets.push_back(O(entry).mesh_set);

  ScenePassA(scene_, pass, 0);

  ASSERT_EQ(draws_.size(), 1u) << "one proxy draw for the whole group";
  EXPECT_EQ(draws_[0].object, b.group) << "at the group's placement";
  EXPECT_EQ(draws_[0].model, model);
  for (uint32_t i = 0; i < b.entries.size(); ++i) EXPECT_EQ(uint32_t(O(b.entries[i]).mesh_set), own_sets[i]);
  EXPECT_EQ(At<MeshGroup>(b.group).flags & ~MeshGroupFlags::kIndexedObjects, 0) << "the pass's bits are cleared";
  ExpectListFieldsIntact(b, model, model_refs);

  // Dissolving walks the same members and queues the merged set on its owner.
  MeshGroupListClear(b.list);
  // Dissolving takes the link to the group off each entry, so no caster still points to it.
  for (uint32_t entry : b.entries) EXPECT_EQ(uint32_t(O(entry).pointer_array), 0u);
  ASSERT_EQ(int32_t(At<MeshGroupList>(b.list).deferred.count), 1);
  EXPECT_EQ(uint32_t(At<DeferredSetRelease>(At<MeshGroupList>(b.list).deferred.data).mesh_set), model);
}

// One member that fails is enough to refuse the proxy for the whole group. Both entries are then
// drawn with their own models, the flagged one too, in the order they were added.
TEST_F(BuiltGroupPassTest, AMemberThatIsNotDrawableMakesEveryMemberDrawOnItsOwn) {
  *g_frame_stamp = 7u;
  const uint32_t pass = Pass(3, 0, 1, 1.0f);
  const BuiltGroup b = Build(pass, 2);
  const uint32_t model = At<MeshGroup>(b.group).mesh_set;
  const uint16_t model_refs = At<render::MeshSet>(model).ref_count;
  O(b.entries[1]).flags = O(b.entries[1]).flags | kEntryNotDrawable;

  const uint64_t counted = ShadowCastersDrawn();
  ScenePassA(scene_, pass, 0);
  EXPECT_EQ(ShadowCastersDrawn() - counted, draws_.size()) << "the frame summary counts each caster drawn";

  std::vector<uint32_t> drawn;
  for (const CasterDraw& d : draws_) {
    drawn.push_back(d.object);
    EXPECT_EQ(d.model, uint32_t(O(d.object).mesh_set)) << "their own models";
  }
  EXPECT_EQ(drawn, b.entries);
  EXPECT_EQ(At<MeshGroup>(b.group).flags & MeshGroupFlags::kNotReady, 0);
  ExpectListFieldsIntact(b, model, model_refs);
  MeshGroupListClear(b.list);
}

// One way to begin a proxy: the object's caster flags and the group's flags beforehand.
struct ProxyCase {
  uint32_t object_flags;
  uint8_t group_state;
};

class GroupProxyTest : public ScenePassTest, public ::testing::WithParamInterface<ProxyCase> {};

// Begins and ends a proxy directly, without a pass. The object must show the group's model,
// placement and bounds in between and its own again at the end.
TEST_P(GroupProxyTest, BeginPointsTheObjectAtTheGroupAndEndRestoresIt) {
  const ProxyCase c = GetParam();
  const uint32_t group = Group(0);
  At<MeshGroup>(group).flags = c.group_state;
  const uint32_t object = Zeroed(sizeof(RenderObject));
  O(object).flags = c.object_flags;
  // Three different made-up addresses, so a field restored from the wrong place would be noticed.
  O(object).mesh_set = 0x1000, O(object).transform = 0x2000, O(object).bounds = 0x3000;
  const bool never = (c.group_state & MeshGroupFlags::kNoProxy) != 0;

  EXPECT_EQ(GroupProxyBegin(group, object), never ? 0u : object);
  // The active flag is set even when the proxy is refused, so GroupProxyEnd has to follow in that
  // case as well.
  EXPECT_NE(At<MeshGroup>(group).flags & MeshGroupFlags::kProxyActive, 0);
  if (never) {
    EXPECT_EQ(uint32_t(O(object).mesh_set), 0x1000u);
  } else {
    EXPECT_EQ(uint32_t(O(object).mesh_set), uint32_t(At<MeshGroup>(group).mesh_set));
    // An object with kPositionOnly points at a position and not at a matrix, so it gets the
    // address of the translation row, 48 bytes in.
    const uint32_t matrix = group + offsetof(MeshGroup, transform);
    EXPECT_EQ(uint32_t(O(object).transform),
              (c.object_flags & render::CasterFlags::kPositionOnly) != 0 ? matrix + 48 : matrix);
    EXPECT_EQ(uint32_t(O(object).bounds), group + offsetof(MeshGroup, bounds));
    // For the time of the proxy the parked flag moves out of flags into a mark in flags2, from
    // which the end call can put it back.
    const bool parked = (c.object_flags & render::CasterFlags::kParked) != 0;
    EXPECT_EQ(O(object).flags & render::CasterFlags::kParked, 0u);
    EXPECT_EQ((O(object).flags2 & render::CasterMarks::kParkedMark) != 0, parked);
  }
  // The end call gets only the group, so what was replaced must have been kept at the start.
  GroupProxyEnd(group);
  EXPECT_EQ(At<MeshGroup>(group).flags & MeshGroupFlags::kProxyActive, 0);
  EXPECT_EQ(uint32_t(O(object).mesh_set), 0x1000u);
  EXPECT_EQ(uint32_t(O(object).transform), 0x2000u);
  EXPECT_EQ(uint32_t(O(object).bounds), 0x3000u);
  EXPECT_EQ(uint32_t(O(object).flags), c.object_flags);
  EXPECT_EQ(uint32_t(O(object).flags2), 0u);
}

// Covers the two object flags singly and together, and a refused proxy on a parked object, whose
// flag must then stay where it is.
INSTANTIATE_TEST_SUITE_P(
    Cases, GroupProxyTest,
    ::testing::Values(ProxyCase{0, 0}, ProxyCase{render::CasterFlags::kPositionOnly, 0},
                      ProxyCase{render::CasterFlags::kParked, 0},
                      ProxyCase{render::CasterFlags::kParked | render::CasterFlags::kPositionOnly, 0},
                      ProxyCase{render::CasterFlags::kParked, MeshGroupFlags::kNoProxy}));

// The cascaded pass over a scene whose shadow texture is 256 wide and whose clock stands at frame.
class CascadedPassTest : public ScenePassTest {
 protected:
  void SetUp() override {
    ScenePassTest::SetUp();
    if (HasFatalFailure()) return;
    S().large_target = SlotTexture();
    At<render::TextureRecord>(S().large_target).width = 256;
    At<render::TextureRecord>(S().large_target).height = 256;
    *render::g_cascade_constant_register = 60;
    // The clock is zeroed, so passes run at frame 0 unless a test sets the counter.
    clock_ = Zeroed(sizeof(core::GameClock));
    *core::g_game_clock = clock_;
    At<render::ViewRenderRecord>(S().camera).param_a = 1.0f;  // frame period 2 for a period byte of 2
  }
  // Makes a fitted pass marked as the final one, with its own refresh period per cascade, and
  // replaces the light matrix Pass gave it.
  uint32_t CascadePass(std::array<uint8_t, 4> periods) {
    const uint32_t pass = Pass(3, PassRecordFlags::kFinalPass, 1, 1.0f);
    std::memcpy(P(pass).cascade_update, periods.data(), periods.size());
    // A sun travelling straight down: the casters about the viewer stand within every cascade's
    // depth range.
    math::Store(At<math::Matrix44>(P(pass).matrix), {{{1, 0, 0, 0}, {0, 0, -1, 0}, {0, 1, 0, 0}, {0, 0, 0, 1}}});
    return pass;
  }
  uint32_t BigCaster(uint32_t pass, uint32_t flags = 0) {
    const uint32_t o = Caster(pass, 0, flags);
    // Casters are zeroed when made, and one with a small size measure is culled from the cascades,
    // so tests that expect draws use this.
    O(o).size_measure = 10;  // above every cascade's threshold
    return o;
  }
  uint32_t Drawn() const { return uint32_t(draws_.size()); }
  // Pixel registers share the constant array with the vertex registers, starting at
  // kGpuPixelConstantFirst.
  std::array<uint32_t, 4> PixelRegister(uint32_t reg) {
    return VertexRegister(orvix::console::kGpuPixelConstantFirst + reg);
  }
  uint32_t clock_ = 0;
};

// Draws one caster under several period settings and frames, and counts the cascades that drew it.
// With period 2, frame 0 refreshes cascades 0 and 2 and frame 1 the other two. The byte 0x82 works
// as 2 once bit 7 is left out, so on frame 1 cascade 0 rests and three draws remain.
TEST_F(CascadedPassTest, PeriodBytesPickTheRefreshedCascades) {
  struct Case {
    std::array<uint8_t, 4> periods;
    uint32_t frame;
    uint32_t drawn;    // cascades that draw the one caster
    uint16_t visible;  // marks a visible object receives either way
  };
  const Case cases[] = {
      {{1, 1, 1, 1}, 7, 4, 0xF000},  // every cascade, every frame
      {{0, 1, 1, 1}, 0, 3, 0xF000},  // cascade 0 never refreshes yet still marks
      {{2, 2, 2, 2}, 0, 2, 0xF000},  // staggered: cascades 0 and 2 on even frames
      {{2, 2, 2, 2}, 1, 2, 0xF000},  // cascades 1 and 3 on odd frames
      {{0x82, 1, 1, 1}, 1, 3, 0xF000},  // bit 7 belongs to the set-up, not the period
  };
  S().visible_objects.count = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.frame * 1000 + c.periods[0]);
    S().projector_list.count = 0;
    At<core::GameClock>(clock_).frame_counter = c.frame;
    const uint32_t pass = CascadePass(c.periods);
    const uint32_t caster = BigCaster(pass);
    // A visible object that does not cast in this pass. It shows that the cascade marks in bits
    // 0xF000 are given to visible objects also for cascades that are not refreshed.
    const uint32_t shown = Caster(pass);
    O(shown).flags = render::CasterFlags::kCascadeVisible;
    O(shown).size_measure = 10;
    O(shown).light_mask = 0;  // not a caster of this pass
    // Set back first, so that the object becomes the list's only element in each case.
    S().visible_objects.count = 0;
    ASSERT_TRUE(core::ShortArrayPushWord(scene_ + offsetof(SceneRenderer, visible_objects), shown));
    draws_.clear();
    ScenePassB(scene_, pass);
    EXPECT_EQ(Drawn(), c.drawn);
    for (const CasterDraw& d : draws_) {
      EXPECT_EQ(d.object, caster);
      EXPECT_NE(d.key_b & DrawKeyWordB::kPass1, 0u) << "every cascade draws in the fitted mode";
    }
    EXPECT_EQ(O(shown).flags2 & 0xF000, c.visible);
    // The projection mode used for the cascades must be back at 0 for whatever is drawn next.
    EXPECT_EQ(S().projection_mode, 0u);
  }
}

TEST_F(CascadedPassTest, AFramePeriodOfZeroSkipsTheCascade) {
  // In single precision 2^32 + 1 cannot be held and rounds to 2^32, whose low 32 bits are 0.
  At<render::ViewRenderRecord>(S().camera).param_a = 65536.0f;  // 2^32 + 1 frames: 0 in its low word
  // The cascades that hold the caster when each refreshes every frame...
  const uint32_t every = CascadePass({1, 1, 1, 1});
  const uint32_t caster = BigCaster(every);
  ScenePassB(scene_, every);
  // The marks left on the caster tell which cascades hold it; 0x1000 stands for the first one.
  const uint16_t holding = uint16_t(O(caster).flags2 & 0xF000);
  // Without a cascade past the first, the second half would expect no draws and prove nothing.
  ASSERT_NE(holding & 0xE000, 0) << "a cascade past the first holds the caster";
  // ...draw it again, but for the first, whose period comes out as 0.
  S().projector_list.count = 0;
  draws_.clear();
  const uint32_t pass = CascadePass({2, 1, 1, 1});
  BigCaster(pass);
  ScenePassB(scene_, pass);
  // If the caster was held by all four, 0xF000 & 0xE000 leaves three bits and so three draws.
  EXPECT_EQ(Drawn(), uint32_t(std::popcount(uint32_t(holding & 0xE000))));
}

// An empty caster list must not stop the constants, because the shaders still read them. Each
// cascade's matrix is built again here from the pose and projection the set-up left in its record.
TEST_F(CascadedPassTest, WithoutCastersConstantsAreStillUploadedAndMatchTheHostReference) {
  const uint32_t pass = CascadePass({1, 1, 1, 1});
  math::Mat4f main_pose = math::kIdentity;
  main_pose[3] = {0.5f, 0.25f, 3.0f, 1.0f};
  math::Store(S().camera_to_world, main_pose);
  math::Mat4f near = math::kIdentity, far = math::kIdentity;
  // The two target matrices differ, so using the wrong one shows: the first serves cascades 0 to
  // 2, the second cascade 3.
  near[0][0] = 0.5f, near[3][0] = 0.5f;
  far[1][1] = -0.5f, far[3][1] = 0.25f;
  math::Store(S().large_target_matrices[0], near);
  math::Store(S().large_target_matrices[1], far);
  math::Mat4f texture = math::kIdentity;
  texture[2][2] = 2.0f;
  math::Store(*render::g_shadow_texture_matrix, texture);
  // Copied before the pass, which replaces the scene's camera while it works.
  const math::Matrix44 saved = S().camera_to_world;
  for (auto& c : S().cascades) c.projection.m[0][0] = kUnwritten;

  ScenePassB(scene_, pass);

  EXPECT_EQ(Drawn(), 0u);
  math::Matrix44 a, b, t;
  for (uint32_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    // The light's cascade i, as the set-up left it.
    const render::CascadeRecord& cascade = S().cascades[i];
    EXPECT_NE(float(cascade.projection.m[0][0]), kUnwritten);
    const math::Matrix44 vp = ViewProjection(cascade.pose, &cascade.projection);
    math::Matrix44Multiply(&a, &saved, &vp);
    math::Matrix44Multiply(&b, &a, &S().large_target_matrices[i == 3 ? 1 : 0]);
    math::Matrix44Multiply(&t, &b, &*render::g_shadow_texture_matrix);
    // A cascade takes three registers, one for each of the first three columns of its matrix.
    // Column 1 of cascade 2 is constant 3 * 2 + 1 = 7, in pixel register 67.
    for (uint32_t c = 0; c < 3; ++c) {
      for (uint32_t r = 0; r < 4; ++r) EXPECT_EQ(float(S().cascade_constants[3 * i + c].v[r]), float(t.m[r][c]));
      const auto reg = PixelRegister(60 + 3 * i + c);
      for (uint32_t r = 0; r < 4; ++r) EXPECT_EQ(reg[r], std::bit_cast<uint32_t>(float(t.m[r][c])));
    }
  }
  EXPECT_EQ(std::memcmp(&S().camera_to_world, &saved, sizeof(saved)), 0);
  EXPECT_EQ(uint32_t(S().cascade_level), 0u);
}

// With the scaled view flag set the cascades draw no caster and count none, but the object still
// gets its drawn mark and its four cascade marks.
TEST_F(CascadedPassTest, ScaledViewDrawsNothingButStillMarksPartListObjectsDrawn) {
  *render::g_scaled_view_flag = 1;
  const uint32_t pass = CascadePass({1, 1, 1, 1});
  const uint32_t parts = BigCaster(pass, render::CasterFlags::kDrawByteAfterParts);
  // A non-zero node table is what makes the set count as having a part list.
  At<render::MeshSet>(O(parts).mesh_set).node_table = Zeroed(4);  // a part list
  const uint64_t counted = ShadowCastersDrawn();
  ScenePassB(scene_, pass);
  EXPECT_EQ(Drawn(), 0u);
  EXPECT_EQ(ShadowCastersDrawn(), counted) << "no caster counted";
  EXPECT_EQ(O(parts).visible_mark, render::kDrawByteAfterParts);
  EXPECT_EQ(O(parts).flags2 & 0xF000, 0xF000);
}

// Two members of a ready group become one proxy draw in each of the four cascades. A third caster
// is too small and is culled, so it gets no cascade marks.
TEST_F(CascadedPassTest, ProxiesStandInForReadyGroupsAndSmallCastersAreCulled) {
  *g_frame_stamp = 7u;
  const uint32_t pass = CascadePass({1, 1, 1, 1});
  const uint32_t ready = Group(7);
  const uint32_t a = Caster(pass, ready);
  const uint32_t b = Caster(pass, ready);
  O(a).size_measure = 10, O(b).size_measure = 10;
  // The group's stamp already matches the frame, and its member list names the same two casters
  // that point to it.
  AddMember(ready, a);
  AddMember(ready, b);
  const uint32_t small = Caster(pass);
  O(small).size_measure = 1;  // below the candidate threshold
  ScenePassB(scene_, pass);
  // One proxy draw per cascade, drawn through the first member.
  EXPECT_EQ(Drawn(), 4u);
  for (const CasterDraw& d : draws_) {
    EXPECT_EQ(d.object, ready) << "at the group's placement";
    EXPECT_EQ(d.model, uint32_t(At<MeshGroup>(ready).mesh_set)) << "the proxy's";
  }
  EXPECT_EQ(O(small).flags2 & 0xF000, 0);
  EXPECT_EQ(At<MeshGroup>(ready).flags & (MeshGroupFlags::kProxyInPass | MeshGroupFlags::kNotReady), 0);
}

// Tries a texture 0 wide and then no texture at all. The marker in cascade 0 survives both, so the
// pass stops before its set-up and not merely before drawing.
TEST_F(CascadedPassTest, AMissingOrZeroWideShadowTextureSkipsThePass) {
  const uint32_t pass = CascadePass({1, 1, 1, 1});
  BigCaster(pass);
  At<render::TextureRecord>(S().large_target).width = 0;
  S().cascades[0].projection.m[0][0] = kUnwritten;
  ScenePassB(scene_, pass);
  S().large_target = 0;
  ScenePassB(scene_, pass);
  EXPECT_EQ(float(S().cascades[0].projection.m[0][0]), kUnwritten) << "no cascade set up";
  EXPECT_EQ(Drawn(), 0u);
}

// Classified casters are dropped by the direction of the light. Kinds 4 and 5 accept opposite
// directions along the camera's y axis, and kind 3 fails the height test under a light that kind 2
// passes.
TEST_F(CascadedPassTest, ClassifiedCastersFaceTheLightAndPassTheHeightTest) {
  struct Case {
    uint16_t kind;
    math::Vec3f light;  // direction in row 1 of the light matrix
    bool drawn;
  };
  const Case cases[] = {
      {4, {0, 1, 0}, true},   {4, {0, -1, 0}, false},  // the camera axis is +y
      {5, {0, -1, 0}, true},  {5, {0, 1, 0}, false},
      {3, {0, 0, 1}, false},  // straight down: taller than its footprint allows
      {2, {0, 0, 1}, true},   // kind 2 takes no height test
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind * 10 + (c.drawn ? 1 : 0));
    S().projector_list.count = 0;
    const uint32_t pass = CascadePass({1, 1, 1, 1});
    // Only row 1 of this matrix is filled, which replaces the downward sun that CascadePass set.
    const uint32_t light = Zeroed(sizeof(math::Matrix44));
    At<math::Matrix44>(light).m[1][0] = c.light.x, At<math::Matrix44>(light).m[1][1] = c.light.y;
    At<math::Matrix44>(light).m[1][2] = c.light.z;
    P(pass).matrix = light;
    const uint32_t o = BigCaster(pass);
    // The kind is shifted into its field beside the present bit, without which the caster would
    // not count as classified.
    O(o).map_flags = uint16_t(render::CasterClass::kPresent | (c.kind << render::CasterClass::kKindShift));
    O(o).cull_distance = 100.0f;
    draws_.clear();
    ScenePassB(scene_, pass);
    // One draw for each of the four cascades, or none: the classification decides for the whole
    // pass.
    EXPECT_EQ(Drawn(), c.drawn ? 4u : 0u);
  }
}

}  // namespace
}  // namespace tarn::scene
