// The entry manager's meshes of one and two streams as the device sees them: the key their set-up
// builds, the camera axes in the entry's frame, the declaration bound, the bounds register, and a
// draw (indexed or not) for every pass the batch code lets through, under blend states 6 and 7.
#include <array>
#include <cstring>
#include <vector>

#include "game/app/world_record.h"
#include "game/render/material_set.h"
#include "game/render/materials/graph_variants.h"
#include "game/render/materials/material_graph.h"
#include "game/render/materials/program_cache.h"
#include "game/render/device_state.h"
#include "game/render/object_lights.h"
#include "game/render/resources/buffer_records.h"
#include "game/render/resources/registered_resource.h"
#include "game/render/scene_services.h"
#include "game/render/view_record.h"
#include "game/render/shader_records.h"
#include "game/scene/entry_draw_shared.h"
#include "game/scene/managed_mesh_draw.h"
#include "game/scene/mesh_vertices.h"
#include "game/scene/vertex_registers.h"
#include "orvix/console/graphics_probes.h"
#include "tests/support/scene_draw_device_fixture.h"

namespace tarn::scene::test {
namespace {

constexpr uint32_t kBoundsRegister = 60;

class ManagedMeshDrawTest;
ManagedMeshDrawTest* g_test = nullptr;

class ManagedMeshDrawTest : public SceneDrawTest {
 protected:
  void SetUp() override {
    SceneDrawTest::SetUp();
    if (HasFatalFailure()) return;
    StartInstantGpu();
    if (HasFatalFailure()) return;
    NewDeclarationTable(record_, kManagedTwoStreamDeclaration + 1);
    render::ObjectLightsStaticInit();
    *render::g_renderer = renderer_;
    Renderer().ambient = Zeroed(sizeof(app::WorldColourRecord));
    *g_dequant_constant_index = kBoundsRegister;
    g_test = this;
    orvix::console::GpuProbeHooks hooks;
    using orvix::console::Register;
    hooks.draw_vertices_alt = [](Register&, Register&, Register&, Register&, Register&) { g_test->draws_.push_back(true); };
    hooks.draw_vertices = [](Register&, Register&, Register&, Register&, Register&) { g_test->draws_.push_back(false); };
    orvix::console::GpuSetProbeHooks(hooks);
    key_ = Zeroed(sizeof(DrawKey));
  }
  void TearDown() override {
    orvix::console::GpuSetProbeHooks({});
    g_test = nullptr;
    *render::g_renderer = 0;
    SceneDrawTest::TearDown();
  }

  // A render object of passes records whose programs are ready for every key: each of its passes
  // is let through by the batch code.
  uint32_t ReadyObject(uint8_t passes) {
    const uint32_t set = render::MaterialSetCreate(passes);
    const uint32_t resource = render::RegisteredResourceCreate(0, 0);
    const uint32_t pair = render::BufferPairCreate();
    EXPECT_TRUE(set != 0 && resource != 0 && pair != 0);
    At<render::MaterialSet>(set).count = 1;
    At<render::MaterialSet>(set).resource = resource;
    At<render::BufferPairRecord>(pair).ref_count = 1;
    At<render::BufferPairRecord>(pair).shader_b = Zeroed(sizeof(render::GpuBufferRecord));
    At<render::BufferPairRecord>(pair).shader_a = Zeroed(sizeof(render::GpuBufferRecord));
    for (uint32_t level = 0; level < render::kMaterialGraphCount; ++level) {
      const uint32_t graph = render::MaterialGraphAddress(resource, level);
      At<render::MaterialGraph>(graph).build_lock = 1;
      for (uint32_t key = 0; key < render::kTransformClasses * 16 * render::kLightingKinds; ++key) {
        const uint32_t entry = render::VariantTableFindOrAdd(render::VariantTableAddress(graph), key, graph);
        EXPECT_NE(entry, 0u);
        At<render::VariantEntry>(entry).pair = pair;
        At<render::BufferPairRecord>(pair).ref_count = uint16_t(At<render::BufferPairRecord>(pair).ref_count + 1);
      }
    }
    return set;
  }
  // A mesh of the entry with the object, a vertex and an index buffer, and a second buffer when
  // asked for.
  uint32_t Mesh(uint32_t entry, uint32_t object, bool two_streams, uint16_t triangles = 2) {
    const uint32_t mesh = Zeroed(sizeof(ManagedMesh));
    ManagedMesh& m = At<ManagedMesh>(mesh);
    m.entry = entry;
    m.render_object = object;
    m.vertex_buffer = render::VertexBufferRecordCreate(64 * kManagedOneStreamStride, 0);
    m.index_buffer = render::IndexBufferRecordCreate(3 * triangles + 3, 0);
    if (two_streams) m.second_buffer = render::VertexBufferRecordCreate(64 * kManagedSecondStride, 0);
    for (uint32_t i = 0; i < 4; ++i) m.bounds[i] = float(i + 1);
    m.triangle_count = triangles;
    return mesh;
  }
  uint32_t Entry() {
    const uint32_t entry = NewEntry(0);
    At<SceneEntry>(entry).bounds = Zeroed(6 * sizeof(float));
    return entry;
  }
  void Run(uint32_t mesh) {
    draws_.clear();
    StateCalls().clear();
    std::memset(&Device().constants, 0, sizeof(Device().constants));
    ManagedMeshSetup(renderer_, mesh, key_);
    ManagedMeshDraw(renderer_, mesh, key_);
  }
  // An entry manager whose first array holds the words, with capacity for them (or the one given).
  uint32_t Manager(const std::vector<uint32_t>& meshes, uint16_t capacity = 0) {
    const uint32_t manager = Zeroed(sizeof(EntryManager));
    core::ShortArray& a = At<EntryManager>(manager).meshes;
    a.data = Zeroed(uint32_t(4 * meshes.size()));
    a.capacity = capacity != 0 ? capacity : uint16_t(meshes.size());
    a.count = uint16_t(meshes.size());
    for (size_t i = 0; i < meshes.size(); ++i) At<orvix::be<uint32_t>>(a.data + uint32_t(4 * i)) = meshes[i];
    return manager;
  }
  void RunManager(uint32_t manager, uint32_t camera) {
    draws_.clear();
    StateCalls().clear();
    render::ManagerEntriesDraw(manager, camera, 1);
  }
  DrawKey& Key() { return At<DrawKey>(key_); }
  uint32_t Bound() {
    uint32_t bound = 0xFFFFFFFF;
    for (uint32_t i = 0; i <= kManagedTwoStreamDeclaration; ++i) {
      if (At<orvix::console::GpuVertexDeclaration>(Declaration(record_, i)).ref_count != 1u) bound = i;
    }
    return bound;
  }

  std::vector<bool> draws_;  // indexed
  uint32_t key_ = 0;
};

TEST_F(ManagedMeshDrawTest, OneStreamDrawsIndexedTwoStreamsDrawWithoutIndicesOncePerPass) {
  const struct Case {
    bool two_streams;
    uint8_t passes;
    uint32_t declaration;
  } cases[] = {{false, 2, kManagedOneStreamDeclaration}, {true, 3, kManagedTwoStreamDeclaration}, {false, 0, 50}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.two_streams ? "two streams, " : "one stream, ") << int(c.passes) << " passes");
    NewDeclarationTable(record_, kManagedTwoStreamDeclaration + 1);
    const uint32_t mesh = Mesh(Entry(), ReadyObject(c.passes), c.two_streams);
    Run(mesh);
    EXPECT_EQ(draws_, std::vector<bool>(c.passes, !c.two_streams));
    EXPECT_EQ(Bound(), c.declaration);
    EXPECT_EQ(uint32_t(Key().flag_word) & ManagedKeyB::kTwoStreams, c.two_streams ? ManagedKeyB::kTwoStreams : 0u);
    EXPECT_EQ(StateSets(72), std::vector<uint32_t>(c.passes, kManagedBlendSource));
    EXPECT_EQ(StateSets(76), std::vector<uint32_t>(c.passes, kManagedBlendDest));
    EXPECT_EQ(Shadow(kBoundsRegister), (std::array<float, 4>{1, 2, 3, 4}));
    if (c.passes == 0) {
      EXPECT_TRUE(ShadowPending(kBoundsRegister)) << "a draw would have sent it";
    }
  }
}

TEST_F(ManagedMeshDrawTest, ABatchThatIsNotReadyDrawsNothingAndLeavesTheBlendStates) {
  const uint32_t object = render::MaterialSetCreate(2);  // no resource: never ready
  At<render::MaterialSet>(object).count = 1;
  Run(Mesh(Entry(), object, false));
  EXPECT_TRUE(draws_.empty());
  EXPECT_TRUE(StateSets(72).empty());
  EXPECT_TRUE(StateSets(76).empty());
  // No render object at all: the buffers and bounds are still bound.
  Run(Mesh(Entry(), 0, true));
  EXPECT_TRUE(draws_.empty());
  EXPECT_TRUE(ShadowPending(kBoundsRegister));
}

TEST_F(ManagedMeshDrawTest, TheKeyComesFromTheEntryWithItsBitsClearedAndSet) {
  // The light gathering owns key word A bits 0 and 2 to 9 and 31, and key word B bits 0, 1 and 8.
  constexpr uint32_t kGatheredA = 0x800003FD, kGatheredB = 0x103;
  const struct Case {
    uint32_t entry_flags;
    uint8_t ambient_flags;
    bool lit;
  } cases[] = {{SceneEntryFlags::kAmbientKey, kAmbientKeyFlag, true},
               {SceneEntryFlags::kAmbientKey, 0, false},
               {0, kAmbientKeyFlag, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.entry_flags << " " << int(c.ambient_flags));
    const uint32_t entry = Entry();
    At<SceneEntry>(entry).flags = c.entry_flags;
    At<SceneEntry>(entry).light_bits = 0x40010C00;
    At<SceneEntry>(entry).pose_bits = 0xFFFF00F1;
    At<app::WorldColourRecord>(Renderer().ambient).fade = c.ambient_flags;
    Run(Mesh(entry, 0, false));
    EXPECT_EQ(uint32_t(Key().state_word) & ~kGatheredA, 0x00010800u | (c.lit ? kAmbientKeyBit : 0u));
    EXPECT_EQ(uint32_t(Key().flag_word) & ~kGatheredB, (0xFFFF00F0u | ManagedKeyB::kSet) & ~kGatheredB);
    EXPECT_EQ(uint32_t(Key().context_word), uint32_t(Renderer().ambient));
  }
}

// The camera's x and z axes (rows 0 and 2 of its world matrix), turned into the entry's frame by
// its rotation's rows, unless the entry keeps world axes.
TEST_F(ManagedMeshDrawTest, TheCameraAxesGoToTheirRegistersInTheEntrysFrame) {
  const uint32_t camera = Zeroed(sizeof(render::ViewRenderRecord));
  math::Matrix44& c = At<render::ViewRenderRecord>(camera).matrix;
  const float world[4][4] = {{0, 0, 1, 0}, {0, 1, 0, 0}, {-1, 0, 0, 0}, {5, 6, 7, 1}};
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) c.m[i][j] = world[i][j];
  }
  Renderer().camera = camera;
  // The entry turned a quarter about y and scaled by 2.
  const math::Matrix44 own = {{{0, 0, -2, 0}, {0, 2, 0, 0}, {2, 0, 0, 0}, {1, 2, 3, 1}}};
  const uint32_t entry = NewEntry(0, 0, &own);
  At<SceneEntry>(entry).bounds = Zeroed(6 * sizeof(float));
  Run(Mesh(entry, 0, false));
  // x = (0, 0, 1): against rows (0, 0, -2), (0, 2, 0), (2, 0, 0); z = (-1, 0, 0).
  EXPECT_EQ(Shadow(kVsRegCameraXLocal), (std::array<float, 4>{-2, 0, 0, 0}));
  EXPECT_EQ(Shadow(kVsRegCameraZLocal), (std::array<float, 4>{0, 0, -2, 0}));
  EXPECT_TRUE(ShadowPending(kVsRegCameraXLocal) && ShadowPending(kVsRegCameraZLocal));
  At<SceneEntry>(entry).flags = ManagedEntryFlags::kWorldAxes;
  Run(Mesh(entry, 0, false));
  EXPECT_EQ(Shadow(kVsRegCameraXLocal), (std::array<float, 4>{0, 0, 1, 0}));
  EXPECT_EQ(Shadow(kVsRegCameraZLocal), (std::array<float, 4>{-1, 0, 0, 0}));
}

TEST_F(ManagedMeshDrawTest, ADeclarationPastTheTableBindsNothing) {
  NewDeclarationTable(record_, kManagedTwoStreamDeclaration);  // 50 fits, 51 does not
  Run(Mesh(Entry(), ReadyObject(1), true));
  for (uint32_t i = 0; i < kManagedTwoStreamDeclaration; ++i) {
    EXPECT_EQ(uint32_t(At<orvix::console::GpuVertexDeclaration>(Declaration(record_, i)).ref_count), 1u) << i;
  }
  EXPECT_EQ(draws_.size(), 1u) << "the draw goes on";
}

// The manager builds a mesh's key only when its entry is not the one drawn before: a two-stream
// mesh after a mesh of the same entry draws under the first mesh's declaration (50), after a mesh
// of another entry under its own (51).
TEST_F(ManagedMeshDrawTest, TheManagerSetsAMeshUpOnlyWhenItsEntryChanges) {
  const uint32_t object = ReadyObject(2);
  for (const bool same_entry : {true, false}) {
    SCOPED_TRACE(same_entry ? "same entry" : "other entry");
    NewDeclarationTable(record_, kManagedTwoStreamDeclaration + 1);
    const uint32_t first = Entry();
    const uint32_t second = same_entry ? first : Entry();
    RunManager(Manager({Mesh(first, object, false), Mesh(second, object, true)}), Zeroed(sizeof(render::ViewRenderRecord)));
    EXPECT_EQ(draws_, (std::vector<bool>{true, true, false, false})) << "each mesh once per pass";
    EXPECT_EQ(Bound(), same_entry ? kManagedOneStreamDeclaration : kManagedTwoStreamDeclaration);
  }
}

// Null words and meshes without entry are passed over, and the walk ends at the array's storage
// even when its count claims more.
TEST_F(ManagedMeshDrawTest, TheManagerPassesOverEmptyWordsAndStopsAtItsStorage) {
  const uint32_t object = ReadyObject(1);
  const uint32_t camera = Zeroed(sizeof(render::ViewRenderRecord));
  const uint32_t drawn = Mesh(Entry(), object, false);
  const uint32_t entryless = Mesh(0, object, true);
  RunManager(Manager({0, entryless, drawn}), camera);
  EXPECT_EQ(draws_, std::vector<bool>{true});

  const uint32_t manager = Manager({drawn, drawn, drawn}, 2);
  At<EntryManager>(manager).meshes.count = 3;
  At<EntryManager>(manager).meshes.capacity = 2;
  RunManager(manager, camera);
  EXPECT_EQ(draws_, (std::vector<bool>{true, true}));

  At<EntryManager>(manager).meshes.data = 0;
  RunManager(manager, camera);
  EXPECT_TRUE(draws_.empty());
  RunManager(0, camera);
  EXPECT_TRUE(draws_.empty());
}

// The six saved states come back as they were, each stack as deep as before, and the renderer
// keeps its own camera; the meshes see the camera they were given.
TEST_F(ManagedMeshDrawTest, TheManagerDrawsWithItsCameraAndGivesBackStatesAndCamera) {
  const uint32_t device = render::CurrentGpuDevice();
  std::vector<uint32_t> depths;
  for (uint32_t s : render::kManagerSavedStates) {
    render::DeviceStateSet(device, s, s + 5);
    depths.push_back(Record().save_stacks[s].count);
  }
  const uint32_t own = Zeroed(sizeof(render::ViewRenderRecord));
  Renderer().camera = own;
  const uint32_t camera = Zeroed(sizeof(render::ViewRenderRecord));
  At<render::ViewRenderRecord>(camera).matrix.m[0][1] = 1.0f;  // x axis along world y
  const uint32_t entry = Entry();
  At<SceneEntry>(entry).flags = ManagedEntryFlags::kWorldAxes;
  RunManager(Manager({Mesh(entry, ReadyObject(1), false)}), camera);

  EXPECT_EQ(draws_.size(), 1u);
  EXPECT_EQ(Shadow(kVsRegCameraXLocal), (std::array<float, 4>{0, 1, 0, 0}));
  EXPECT_EQ(uint32_t(Renderer().camera), own);
  for (size_t i = 0; i < std::size(render::kManagerSavedStates); ++i) {
    const uint32_t s = render::kManagerSavedStates[i];
    SCOPED_TRACE(s);
    EXPECT_EQ(render::DeviceStateGet(device, s), s + 5);
    ASSERT_FALSE(StateSets(s).empty()) << "restored";
    EXPECT_EQ(StateSets(s).back(), s + 5);
    EXPECT_EQ(uint32_t(Record().save_stacks[s].count), depths[i]);
  }
}

TEST_F(ManagedMeshDrawTest, TheManagerDrawsNothingWithoutRenderer) {
  const uint32_t manager = Manager({Mesh(Entry(), ReadyObject(1), false)});
  *render::g_renderer = 0;
  RunManager(manager, Zeroed(sizeof(render::ViewRenderRecord)));
  EXPECT_TRUE(draws_.empty());
  EXPECT_TRUE(StateCalls().empty());
}

}  // namespace
}  // namespace tarn::scene::test
