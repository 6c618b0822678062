// Getting the device ready for a batch: each early return and what it leaves undone, the resource
// and its default, the override, the lighting mode, the scene pass switch, the renderer constant
// mode chosen by flags2 and the box depth, the colour constants from the level or from record 0's
// parameters, the remaining constants and the binding caches.
#include "game/render/object_batches.h"

#include <gtest/gtest.h>

#include <bit>
#include <functional>

#include "game/math/curves/curve.h"
#include "game/render/batches/material_arrays.h"
#include "game/render/material_set.h"
#include "game/render/materials/graph_variants.h"
#include "game/render/materials/material_graph.h"
#include "game/render/materials/program_cache.h"
#include "game/render/gpu_buffer.h"
#include "game/render/shader_records.h"
#include "game/render/resources/registered_resource.h"
#include "tests/game/render/object_lighting_fixture.h"

namespace tarn::render::test {
namespace {

// Adds to the lighting fixture a set of two material records and a resource with a graph per
// level. The draws use record 1, while record 0 supplies options and parameters. Every program
// entry shares one buffer pair, so a draw's result depends on which keys of which level have a
// pair, and the tests use this to find out which level or key a draw chose.
class ObjectBatchesTest : public ObjectLightingTest {
 protected:
  void SetUp() override {
    ObjectLightingTest::SetUp();
    // A fatal assertion in the base SetUp only leaves that function, so the failure has to be
    // checked here before its objects are used.
    if (HasFatalFailure()) return;
    set_record_ = MaterialSetCreate(2);
    ASSERT_NE(set_record_, 0u);
    BindState60();
    resource_ = RegisteredResourceCreate(0, 0);
    ASSERT_NE(resource_, 0u);
    pair_ = BufferPairCreate();
    ASSERT_NE(pair_, 0u);
    At<BufferPairRecord>(pair_).ref_count = 1;  // the fixture's, so that no table release frees it
    // Shader records without shader objects: binding them binds none, which the device takes.
    At<BufferPairRecord>(pair_).shader_b = Zeroed(sizeof(GpuBufferRecord));
    At<BufferPairRecord>(pair_).shader_a = Zeroed(sizeof(GpuBufferRecord));
    for (uint32_t level = 0; level < kMaterialGraphCount; ++level) {
      MaterialGraph& l = At<MaterialGraph>(MaterialGraphAddress(resource_, level));
      for (uint32_t c = 0; c < 3; ++c) {
        // Colour c, component i is 10 * (c + 1) + i: the first colour is 10 to 13, the third 30 to
        // 33. The values are the same for each level, so colours show the source but not the level
        // chosen.
        for (uint32_t i = 0; i < 4; ++i) l.colours[c][i] = float(10 * (c + 1) + i);
      }
      ProgramsReady(level);
    }
    MaterialSetOf().resource = resource_;
    // Row 0 becomes 1 to 4 and row 1 becomes 5 to 8, so each float can be recognised in the pixel
    // registers it is copied to.
    math::Matrix44& reference = At<PassReferenceRecord>(reference_).matrix;
    for (int i = 0; i < 4; ++i) {
      reference.m[0][i] = float(i + 1);
      reference.m[1][i] = float(i + 5);
    }
    Renderer().view_matrix.m[0][0] = 1.0f;  // the box depth is the box's maximum x
  }

  MaterialSet& MaterialSetOf() { return At<MaterialSet>(set_record_); }
  // Record 1 sets render state 60 to 1 when its bindings are applied.
  void BindState60() {
    MaterialRecord& r = At<MaterialRecord>(MaterialSetRecord(set_record_, 1));
    // SetUp has already added the binding, so a later call returns here and the record keeps
    // exactly one.
    if (r.binding_count != 0) return;
    MaterialBindingsResize(MaterialSetRecord(set_record_, 1), 1);
    // The bindings address is read only after the resize, which is what provides room for the
    // entry.
    RenderStateBinding& pair = At<RenderStateBinding>(At<MaterialRecord>(MaterialSetRecord(set_record_, 1)).bindings);
    pair.state = 60;
    pair.value = 1;
  }
  // Draws record 1 of the set; the result is 1 when a program was bound and 0 when the draw
  // stopped early. An override of 0 leaves the choice of resource to the set.
  uint8_t Draw(uint32_t object, float alpha = 0.5f, uint32_t resource_override = 0) {
    calls_.clear();
    return DrawObjectBatches(set_record_, 1, object, set_, centre_, 0, alpha, resource_override);
  }
  // Gives level's graph a complete program pair for every program key that ready accepts, and
  // makes it fail the others (no build): a draw binds only such a key of that level.
  void ProgramsReady(uint32_t level, const std::function<bool(uint32_t key)>& ready = [](uint32_t) { return true; }) {
    const uint32_t graph = MaterialGraphAddress(resource_, level);
    // Drops the entries of an earlier call, so a test can narrow the accepted keys again and
    // again. Without it, keys accepted before would still bind.
    ProgramTableRelease(VariantTableAddress(graph));
    // Keeps a missing program missing: with the lock set, a lookup that finds no pair fails
    // instead of building one.
    At<MaterialGraph>(graph).build_lock = 1;
    for (uint32_t h = 0; h < 16; ++h) {
      for (uint32_t t = 0; t < 3; ++t) {
        for (uint32_t k = 0; k < kLightingKinds; ++k) {
          // The key packs three parts: lighting kind lowest, then transform class, then option
          // bits h. Dividing by kLightingKinds and then by kTransformClasses gives h back, and the
          // remainder by kLightingKinds gives the kind. The predicates in the tests rely on this
          // order.
          const uint32_t key = (kTransformClasses * h + t) * kLightingKinds + k;
          if (!ready(key)) continue;
          const uint32_t entry = VariantTableFindOrAdd(VariantTableAddress(graph), key, graph);
          ASSERT_NE(entry, 0u);
          At<VariantEntry>(entry).pair = pair_;
          // Each entry that names the pair holds one count on it, to match the release of the
          // table. The cast is needed because the addition is done in int.
          At<BufferPairRecord>(pair_).ref_count = uint16_t(At<BufferPairRecord>(pair_).ref_count + 1);
        }
      }
    }
  }
  // Only level has programs: a draw that binds answers 1 only when it chose level.
  void OnlyLevelReady(uint32_t level) {
    // The other levels are not skipped: their tables are emptied and locked too, so programs from
    // SetUp or an earlier case cannot satisfy the draw.
    for (uint32_t l = 0; l < kMaterialGraphCount; ++l) {
      ProgramsReady(l, [&](uint32_t) { return l == level; });
    }
  }
  static uint32_t Kind(uint32_t key) { return key % kLightingKinds; }
  // Tests the dirty masks, not the register values. Writing a register with the value it already
  // has would therefore still be noticed, provided that the write marks its group.
  bool NothingSent() { return uint64_t(Device().constant_dirty[0]) == 0 && uint64_t(Device().constant_dirty[1]) == 0; }

  uint32_t set_record_ = 0, resource_ = 0, pair_ = 0;
};

TEST_F(ObjectBatchesTest, ARecordPastTheSetSetsNothing) {
  BindState60();
  calls_.clear();
  // Calls the function directly because Draw is fixed to record 1. The set has records 0 and 1, so
  // index 2 is the first one outside, and it is refused before a binding is applied.
  EXPECT_EQ(DrawObjectBatches(set_record_, 2, object_, set_, centre_, 0, 0.5f, 0), 0u) << "past the set's records";
  EXPECT_TRUE(StateCalls().empty());
  EXPECT_TRUE(NothingSent());
}

TEST_F(ObjectBatchesTest, WithoutAResourceTheBindingsAreDoneAndNoConstantsSet) {
  // Takes away the set's own resource, so that only the default can make a draw succeed.
  MaterialSetOf().resource = 0;
  *g_default_resource = resource_;
  struct Case {
    const char* name;
    uint8_t default_switch;
    uint32_t record0_flags;
    uint8_t result;
  };
  // The default is used only when its switch is on and record 0 has neither option bit. Each of
  // the first three rows breaks one of these conditions.
  const Case cases[] = {
      {"default switch off", 0, 0, 0},
      {"record 0 keeps the default away (0x1000)", 1, 0x1000, 0},
      {"record 0 keeps the default away (0x800)", 1, 0x800, 0},
      {"the default resource", 1, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    *g_default_resource_switch = c.default_switch;
    At<MaterialRecord>(MaterialSetRecord(set_record_, 0)).options = c.record0_flags;
    EXPECT_EQ(RenderObjectResourceOrDefault(set_record_), c.result != 0 ? resource_ : 0u);
    // Clears the masks so that marks found after the draw belong to this case.
    Device().constant_dirty[0] = 0;
    Device().constant_dirty[1] = 0;
    StateCalls().clear();
    EXPECT_EQ(Draw(object_), c.result);
    // The same single state call is expected whether the draw succeeds or not: bindings are
    // applied even when no resource is found.
    EXPECT_EQ(StateCalls(), (std::vector<StateCall>{{device_, 60, kNoSampler, 1}})) << "the bindings are done";
    if (c.result == 0) {
      EXPECT_TRUE(NothingSent());
    }
  }
}

TEST_F(ObjectBatchesTest, TheConstantsGoToTheirRegisters) {
  // Fills the fourth word of pixel register 9 with ones. The expected blend of 0 can then only
  // come from the draw writing it.
  Device().constants[orvix::console::kGpuPixelConstantFirst + 9][3] = 0xFFFFFFFF;
  // An alpha other than the helper's default of 0.5, expected in the first component of both pixel
  // register 8 and vertex register 117.
  ASSERT_EQ(Draw(object_, 0.25f), 1u);
  EXPECT_EQ(Pixel(8), (Float4{0.25f, 0.0f, 0.0f, kBatchConstantG1}));
  EXPECT_EQ(Vertex(117), (Float4{0.25f, 0.0f, 0.0f, kBatchConstantG1}));
  EXPECT_EQ(Vertex(8), (Float4{1.0f, 1.0f, 1.0f, 1.0f}));
  // The colours are not in register order: colour 1 goes to register 2, colour 2 to register 0 and
  // colour 3 to register 1.
  EXPECT_EQ(Pixel(2), (Float4{10, 11, 12, 13})) << "colour 1";
  EXPECT_EQ(Pixel(0), (Float4{20, 21, 22, 23})) << "colour 2";
  EXPECT_EQ(Pixel(1), (Float4{30, 31, 32, 33})) << "colour 3";
  EXPECT_EQ(Pixel(3), (Float4{1, 2, 3, 4})) << "the reference matrix's first row";
  // The second row is 5, 6, 7, 8, but only its first three floats are used; the blend takes the
  // place of the 8.
  EXPECT_EQ(Pixel(9), (Float4{5, 6, 7, 0})) << "its next three floats and the blend";
}

TEST_F(ObjectBatchesTest, ColoursComeFromRecordZerosParameters) {
  const uint32_t record0 = MaterialSetRecord(set_record_, 0);
  const uint32_t values = Zeroed(3 * sizeof(float));
  // Parameter 0 animated: three constant curves; parameter 1 static.
  const float curve_values[3] = {0.5f, 1.5f, 2.5f};
  for (uint32_t i = 0; i < 3; ++i) At<orvix::be<float>>(values + 4 * i) = curve_values[i];
  const uint32_t header = Zeroed(4);
  At<scene::ParamElement>(header) = {0, 0, 3 << 2, 0};
  ElementListBuild(record0, 1, header, values);
  const uint32_t constant = Zeroed(16);
  for (uint32_t i = 0; i < 4; ++i) At<orvix::be<float>>(constant + 4 * i) = float(i) + 0.25f;
  // The header block is used again for the second element, so the first build must already have
  // taken what it needs from it.
  At<scene::ParamElement>(header) = {1, 0, 0, 1};
  ElementListBuild(record0, 1, header, constant);
  // The second build must add to the list, not replace it: parameter 0 is still found. Parameter 2
  // is left out on purpose, to reach the fallback.
  ASSERT_NE(FindElementAt20(record0, 0), 0u);
  EXPECT_EQ(FindElementAt20(record0, 2), 0u);

  // Asks for all three colours from parameters. Colour 1 looks for parameter 2, colour 2 for
  // parameter 0 and colour 3 for parameter 1; the missing one falls back to the level's colour.
  MaterialSetOf().flags_word = BatchColourSources::kColour1 | BatchColourSources::kColour2 | BatchColourSources::kColour3;
  // Whatever an earlier program left in the three registers, the draw sets each of them.
  for (const float left : {7.0f, -3.0f}) {
    SCOPED_TRACE(left);
    for (const uint32_t reg : {0u, 1u, 2u}) {
      // The register shadow holds raw 32-bit words, so the float's bits are stored, not its
      // converted value.
      for (auto& word : Device().constants[orvix::console::kGpuPixelConstantFirst + reg]) word = std::bit_cast<uint32_t>(left);
    }
    ASSERT_EQ(Draw(object_), 1u);
    EXPECT_EQ(Pixel(2), (Float4{10, 11, 12, 13})) << "no parameter 2: the level's colour 1";
    // Three curves give three components; the fourth is filled with 1. The static parameter has
    // four floats of its own and needs no filling.
    EXPECT_EQ(Pixel(0), (Float4{0.5f, 1.5f, 2.5f, 1.0f})) << "curves at device constant A, then device constant B";
    EXPECT_EQ(Pixel(1), (Float4{0.25f, 1.25f, 2.25f, 3.25f}));
  }
}

TEST_F(ObjectBatchesTest, AnOverrideDrawsLevelZeroWithTheBlendOfDeviceConstantA) {
  OnlyLevelReady(0);
  // The override is the set's own resource, so the colours and programs are the same as in a plain
  // draw and only the override path differs.
  ASSERT_EQ(Draw(object_, 0.5f, resource_), 1u) << "level 0 bound";
  EXPECT_EQ(Pixel(9)[3], 0.0f);
}

TEST_F(ObjectBatchesTest, TheObjectsDistanceChoosesTheLevelAndTheBlend) {
  RegisteredResource& r = At<RegisteredResource>(resource_);
  const float thresholds[4] = {1.0f, 3.0f, 0.0f, 0.0f};
  for (uint32_t i = 0; i < 4; ++i) r.parameters[i] = thresholds[i];
  struct Case {
    const char* name;
    float distance_squared;
    uint32_t level1_objects;
    uint32_t level;
    float blend;
  };
  // The comparison uses the distance, not its square. A square of 4 is distance 2, and between the
  // thresholds 1 and 3 that blends (2 - 1) / (3 - 1) = 0.5. A square of 16 is distance 4, past 3,
  // so level 1 is chosen and its blend starts at 0.
  const Case cases[] = {
      {"nearer than the first threshold", 0.25f, 2, 0, 0.0f},
      {"half way to level 1", 4.0f, 2, 0, 0.5f},
      {"at level 1", 16.0f, 2, 1, 0.0f},
      {"level 1 not available", 16.0f, 1, 0, 1.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A count of 2 makes level 1 available and a count of 1 does not. In that last case the draw
    // stays on level 0 with the blend at its full 1.
    r.graphs[1].node_count = c.level1_objects;
    Object().view_distance_squared = c.distance_squared;
    OnlyLevelReady(c.level);
    calls_.clear();
    ASSERT_EQ(Draw(object_), 1u) << "level " << c.level << " bound";
    EXPECT_EQ(Pixel(9)[3], c.blend);
  }
}

TEST_F(ObjectBatchesTest, TheLightingModeFollowsTheKeyTheObjectAndThePass) {
  struct Case {
    const char* name;
    bool object, live_lights, restricted;
    uint8_t pass_mode;
    uint32_t mode;
  };
  const Case cases[] = {
      {"no object", false, false, false, 1, 0},
      {"no object, restricted lighting", false, false, true, 1, 2},
      {"light list not live", true, false, false, 1, 0},
      {"pass mode 1", true, true, false, 1, 2},
      {"pass mode 2", true, true, false, 2, 1},
      {"pass mode 3", true, true, false, 3, 1},
      {"pass mode 0", true, true, false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Object().flags = c.live_lights ? kLightListLive : 0;
    Set().lighting_flags = c.restricted ? kRestrictedLighting : 0;
    // The mode shares its byte with the colour flag, so the flag is added back in each case;
    // otherwise the draw would take the path without colour constants.
    At<PassReferenceRecord>(reference_).mode = uint8_t(c.pass_mode | kPassReferenceHasColour);
    ASSERT_EQ(Draw(c.object ? object_ : 0), 1u);
    (void)c.mode;  // the mode reaches the pixel booleans: object_batches_metal_test.cpp
  }
  Object().flags = kLightListLive;
  // Writes the mode without the colour flag. Neither this nor the missing reference below makes
  // the draw fail.
  At<PassReferenceRecord>(reference_).mode = 1;
  ASSERT_EQ(Draw(object_), 1u) << "a reference without colour sets no constants";
  Set().reference = 0;
  ASSERT_EQ(Draw(object_), 1u) << "a pass without constants";
}

TEST_F(ObjectBatchesTest, TheScenePassSwitchSetsModeOneAndOneLight) {
  *g_scene_pass_switch = 1;
  // The pass starts with shadows allowed and a light count of 0, the opposite of what the scene
  // pass must leave, so both checks below see a change.
  Set().shadow_word = kShadowAllowed;
  Set().light_count = 0;
  Renderer().light_count = 1;
  Renderer().light_list[0] = NewLight(kPointLight, 1);
  SetPassLights({NewLight(kPointLight, 2, LightLightingBits::kPerPixel)});
  // The scene pass binds a key of pass flag 0x8 (option bit 0 of the program key).
  ProgramsReady(0, [](uint32_t key) { return (key / kLightingKinds / kTransformClasses & 1) != 0; });
  // Succeeds only if the key has the lowest option bit, since no other key of level 0 has a
  // program.
  ASSERT_EQ(Draw(object_), 1u);
  EXPECT_EQ(Set().light_count, 1u);
  EXPECT_EQ(uint32_t(Set().shadow_word) & kShadowAllowed, 0u);
  *g_scene_pass_switch = 0;
}

TEST_F(ObjectBatchesTest, Flags2AndTheBoxDepthChooseTheRendererConstantMode) {
  struct Case {
    const char* name;
    uint16_t flags2;
    float box_max_x;
    uint8_t mode;
    bool applied;
  };
  // The box depth equals its maximum x. 30 is below T1 and T2, 50 is below T2 only, 150 is above
  // both, and 1 is below T0. The depth of 1000 in the first two rows shows that a single flag is
  // taken without a depth test.
  const Case cases[] = {
      {"0x2000 alone: mode 2 without a depth test", 0x2000, 1000.0f, 2, true},
      {"0x8000 alone: mode 0", 0x8000, 1000.0f, 0, true},
      {"0x6000 below T2 only: 0x4000 stays, mode 3", 0x6000, 50.0f, 3, true},
      {"0x6000 below T1 and T2: mode 2 from the last step", 0x6000, 30.0f, 2, true},
      {"0x6000 above both: nothing changes", 0x6000, 150.0f, 0, false},
      {"no bits, below T0", 0x0000, 1.0f, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The chosen mode is stored in cascade_level. It is reset for each case, because the row where
    // nothing changes expects 0 and the row before it leaves 2.
    Renderer().cascade_level = 0u;
    Object().flags2 = c.flags2;
    SetBox({0, 0, 0}, {c.box_max_x, 1, 1});
    Set().shadow_word = kShadowAllowed;
    Set().second_word = PassSecondBits::kShadows;
    // Shadowed lighting with the second word's 0x2: kind 7 while the mode bit is set, else 1.
    ProgramsReady(0, [&](uint32_t key) { return Kind(key) == (c.applied ? 7u : 1u); });
    // The mode bit is cleared before the draw returns, so it cannot be read afterwards. The bound
    // key shows it instead: only kind 7 has a program when the bit should be set, only kind 1 when
    // it should not.
    ASSERT_EQ(Draw(object_), 1u) << "the mode bit is " << (c.applied ? "set" : "clear") << " during the choice";
    EXPECT_EQ(uint32_t(Renderer().cascade_level), uint32_t(c.mode));
    EXPECT_EQ(uint32_t(Set().second_word) & PassSecondBits::kModeChosen, 0u) << "and cleared after";
  }
  Renderer().cascade_level = 0u;
  // The first table row shows that this flag selects mode 2. The second word is now 0, so the mode
  // must stay 0.
  Object().flags2 = 0x2000;
  Set().second_word = 0;
  // The last case left only kind 7 ready; this draw has no shadow bit and needs other kinds to be
  // available again.
  ProgramsReady(0);
  ASSERT_EQ(Draw(object_), 1u);
  EXPECT_EQ(uint32_t(Renderer().cascade_level), 0u) << "the switch needs the second word's bit 0x2";
}

TEST_F(ObjectBatchesTest, AFarDrawWithoutVariantRestoresTheShadowBitAndSetsNoFurtherConstants) {
  for (uint32_t level = 0; level < kMaterialGraphCount; ++level) ProgramsReady(level, [](uint32_t) { return false; });
  // Exactly the threshold, so the test also fixes that the limit itself counts as far.
  Object().view_distance_squared = kFarThreshold;
  Set().shadow_word = kShadowAllowed;
  Set().second_word = PassSecondBits::kShadows;
  EXPECT_EQ(Draw(object_), 0u);
  // The far draw chose without the shadow bit, so the mode bit did not count: the key of no
  // lights and no shadow (kind 6) was looked up, and added.
  const VariantTable& table = At<VariantTable>(VariantTableAddress(MaterialGraphAddress(resource_, 0)));
  // A failed lookup still leaves its key in the table, without a program pair. That makes the key
  // the draw asked for readable here.
  ASSERT_EQ(table.count, 1u);
  EXPECT_EQ(Kind(At<VariantEntry>(table.entries).key), 6u);
  // The draw takes the bit away while it chooses a program, and the early return after the failed
  // bind must still put it back.
  EXPECT_EQ(uint32_t(Set().shadow_word), kShadowAllowed) << "set again before the return";
  // Draw passes an alpha of 0.5, which would stand in the first component had the constants been
  // set.
  EXPECT_EQ(Pixel(8), (Float4{})) << "no constants after a failed bind";
}

TEST_F(ObjectBatchesTest, TheRenderersBindingCachesAreInvalidatedUpToTheirCounts) {
  Renderer().sampler_cache_a.count = 2;
  // The count must be limited to the size of the array, or the loop would write past the cache.
  Renderer().sampler_cache_b.count = 9;  // more than it holds
  for (auto& e : Renderer().sampler_cache_a.entries) e = 3;
  for (auto& e : Renderer().sampler_cache_b.entries) e = 3;
  ASSERT_EQ(Draw(object_), 1u);
  EXPECT_EQ(Renderer().sampler_cache_a.entries[1], kUncachedSampler);
  // The first cache has a count of 2, so entries 0 and 1 are reset, while entry 2 keeps the 3
  // stored above.
  EXPECT_EQ(Renderer().sampler_cache_a.entries[2], 3u);
  EXPECT_EQ(Renderer().sampler_cache_b.entries[5], kUncachedSampler);
}

TEST_F(ObjectBatchesTest, OnePixelRegisterGoesIntoTheShadowWithItsGroupMarked) {
  const uint32_t data = Zeroed(32);
  for (uint32_t i = 0; i < 8; ++i) At<orvix::be<float>>(data + 4 * i) = float(i + 1);
  // The arguments are the first register, the data address and the number of registers. One
  // register takes four floats, so only 1 to 4 of the eight are used.
  SetPsConstantsCached(9, data, 1);
  EXPECT_EQ(Pixel(9), (Float4{1, 2, 3, 4}));
  EXPECT_EQ(uint64_t(Device().constant_dirty[0]), 0u);
  // One bit covers four registers, counted from the top of the 64-bit mask: register 9 is in group
  // 9 / 4 = 2, so bit 63 - 2 = 61 is set. The mask at index 0 stays clear because it does not
  // cover pixel registers.
  EXPECT_EQ(uint64_t(Device().constant_dirty[1]), uint64_t(1) << (63 - 2));
  SetPsConstantsCached(20, data, 2);
  // Two registers starting at 20 put the second four floats in register 21.
  EXPECT_EQ(Pixel(21), (Float4{5, 6, 7, 8}));
  // The accepted writes left marks, so the mask is cleared before the refused one. The pixel
  // registers are 0 to 255, which makes 256 the first bad index.
  Device().constant_dirty[1] = 0;
  SetPsConstantsCached(256, data, 1);
  EXPECT_EQ(uint64_t(Device().constant_dirty[1]), 0u) << "past the pixel registers: refused";
}

}  // namespace
}  // namespace tarn::render::test
