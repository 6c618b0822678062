// The geometry passes' entry draws: the rigid entry depth draw and the mesh instance pass draw.
// Which nodes and parts reach the depth-pass part draw (its calls recorded: part number, mode and
// the key's flag word), the fade gate, the opacity each node leaves, the draw-parameter register
// in the device's constant shadow, and the part map of the instance's node entries.
#include <cmath>

#include "game/render/map/mesh_instance_pass_draw.h"
#include "game/scene/draw_opacity.h"
#include "game/scene/rigid_entry_depth_draw.h"
#include "game/scene/blend_set_binding.h"
#include "game/scene/entry_part_draw.h"
#include "game/scene/node_weight_factor.h"
#include "game/scene/object_vertex_constants.h"
#include "game/scene/vertex_registers.h"
#include "tests/support/scene_draw_device_fixture.h"

namespace tarn::scene::test {
namespace {

constexpr uint16_t kShown = 0xF811;

using DrawFn = void (*)(uint32_t, uint32_t, uint32_t);
struct Routine {
  const char* name;
  DrawFn draw;
};
const Routine kRoutines[] = {{"rigid", RigidEntryPartsDraw}, {"instance", render::MeshInstancePassDraw}};

class EntryDepthDrawTest : public SceneDrawTest {
 protected:
  struct Drawn {
    uint32_t part, mode, key_b;
    bool operator==(const Drawn&) const = default;
  };
  std::vector<Drawn> Draws() {
    std::vector<Drawn> out;
    for (const core::LeastFormCall& c : calls_) {
      if (c.routine == "EntryPartDraw") out.push_back({c.words[0], c.words[1], c.words[2]});
    }
    return out;
  }
  std::vector<uint32_t> Parts() {
    std::vector<uint32_t> out;
    for (const Drawn& d : Draws()) out.push_back(d.part);
    return out;
  }
  uint32_t Calls(std::string_view routine) {
    uint32_t n = 0;
    for (const core::LeastFormCall& c : calls_) n += c.routine == routine;
    return n;
  }
  uint32_t Entry(uint8_t nodes, uint16_t variants, uint16_t fade, uint32_t flags = 0) {
    const uint32_t set = NewMeshSet(nodes, variants);
    At<MeshSet>(set).levels.count = variants > 1 ? variants : 0;  // no entries: one level
    const uint32_t entry = NewEntry(set, flags);
    At<SceneEntry>(entry).draw_word_a = fade;
    return entry;
  }
};

TEST_F(EntryDepthDrawTest, TheFadeLevelGatesEachMode) {
  const struct Case {
    uint16_t fade;
    uint32_t mode;
    bool drawn;
  } cases[] = {{8, kDrawPrePass, false}, {8, kDrawPlain, false}, {8, kDrawInQuery, false},
               {9, kDrawPrePass, true},  {9, kDrawPlain, false}, {9, kDrawInQuery, true},
               {0xF810, kDrawPlain, false}, {kShown, kDrawPlain, true}, {kShown, 7, true}};
  for (const Routine& routine : kRoutines) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << routine.name << " fade " << c.fade << " mode " << c.mode);
      calls_.clear();
      const uint32_t entry = Entry(2, 1, c.fade);
      Renderer().cur_opacity = -1.0f;
      routine.draw(renderer_, entry, c.mode);
      EXPECT_EQ(Parts(), c.drawn ? (std::vector<uint32_t>{0, 1}) : std::vector<uint32_t>{});
      if (!c.drawn) {
        EXPECT_EQ(Calls("ObjectVertexConstantsSet"), 0u) << "nothing touched";
        EXPECT_EQ(float(Renderer().cur_opacity), -1.0f);
      }
    }
  }
}

TEST_F(EntryDepthDrawTest, ThePrePassDrawsEveryNodeOpaqueAndTheOthersWeighNodes) {
  const float full = kFullNodeWeight;
  // Node weights: full, exactly at the threshold after the entry's fade, just below it, unordered.
  const float s = float(kShown) * kNodeWeightScale;
  const uint16_t at = uint16_t(std::ceil(kNodeVisibleOpacity / s / kNodeWeightScale));
  const std::vector<uint16_t> weights = {0xFFFF, at, uint16_t(at - 2), 0};
  for (const Routine& routine : kRoutines) {
    for (const uint32_t mode : {kDrawPrePass, kDrawInQuery}) {
      SCOPED_TRACE(testing::Message() << routine.name << " mode " << mode);
      calls_.clear();
      const uint32_t entry = Entry(4, 1, kShown, SceneEntryFlags::kNodeWeights);
      NewWeightRecord(entry, 0, 4, {}, weights);
      Device().constant_dirty[0] = 0;
      routine.draw(renderer_, entry, mode);
      const bool pre = mode == kDrawPrePass;
      const float s_or_full = pre ? full : s;
      // The weights: the part at the threshold is drawn only when its J reaches it.
      std::vector<uint32_t> expect = {0, 1, 2, 3};
      if (!pre) {
        expect = {0};
        if (float(weights[1]) * kNodeWeightScale * s >= kNodeVisibleOpacity) expect.push_back(1);
      }
      EXPECT_EQ(Parts(), expect);
      EXPECT_EQ(Shadow(kVsRegDrawParams)[1], s_or_full) << "the entry opacity, once per entry";
      EXPECT_TRUE(ShadowPending(kVsRegDrawParams));
      EXPECT_EQ(float(*g_current_draw_opacity), s_or_full);
      // The last node looked at leaves its opacity, drawn or not.
      EXPECT_EQ(float(Renderer().cur_opacity), pre ? full : 0.0f);
      for (const Drawn& d : Draws()) EXPECT_EQ(d.mode, mode);
    }
  }
}

TEST_F(EntryDepthDrawTest, PartsFollowTheVariantAndStayInsideTheSet) {
  const struct Case {
    const char* name;
    uint8_t nodes;
    uint16_t variants;
    uint8_t variant;
    std::vector<uint32_t> parts;
  } cases[] = {
      {"variant 1 of 2", 3, 2, 1, {3, 4, 5}},
      {"a variant at the count draws variant 0", 3, 2, 2, {0, 1, 2}},
      {"no level entries: one variant", 2, 1, 1, {0, 1}},
  };
  for (const Routine& routine : kRoutines) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << routine.name << ": " << c.name);
      calls_.clear();
      const uint32_t entry = Entry(c.nodes, c.variants, kShown);
      At<SceneEntry>(entry).level_index = c.variant;
      routine.draw(renderer_, entry, kDrawPrePass);
      EXPECT_EQ(Parts(), c.parts);
    }
    // 200 nodes in two variants: the set holds (400 mod 256) = 144 records. The rigid draw's part
    // numbers wrap at 256, so nodes 56 to 199 of variant 1 draw parts 0 to 143 and the others are
    // past the set; the instance's numbers do not wrap, and all of variant 1 is past it.
    calls_.clear();
    const uint32_t entry = Entry(200, 2, kShown);
    At<SceneEntry>(entry).level_index = 1;
    routine.draw(renderer_, entry, kDrawPrePass);
    const std::vector<uint32_t> parts = Parts();
    if (routine.draw == RigidEntryPartsDraw) {
      ASSERT_EQ(parts.size(), 144u);
      EXPECT_EQ(parts.front(), 0u);
      EXPECT_EQ(parts.back(), 143u);
    } else {
      EXPECT_TRUE(parts.empty());
    }
  }
}

TEST_F(EntryDepthDrawTest, TheKeyAndTheObjectParameterComeFromTheEntry) {
  Renderer().map_view_scalar = 2.0f;
  Renderer().batch_draw_param = 3.0f;
  Renderer().render_mode = 1;
  for (const Routine& routine : kRoutines) {
    for (const uint16_t draw_flags : {uint16_t(0), SceneEntryDrawFlags::kBatchDrawParam}) {
      SCOPED_TRACE(testing::Message() << routine.name << " flags " << draw_flags);
      calls_.clear();
      const uint32_t entry = Entry(1, 1, kShown);
      At<SceneEntry>(entry).flags2 = draw_flags;
      At<SceneEntry>(entry).pose_bits = 0xFFFFFFFF;
      routine.draw(renderer_, entry, kDrawPrePass);
      ASSERT_EQ(Draws().size(), 1u);
      // A part without node entry clears the blend-count bits of the instance's key.
      const uint32_t from_entry = routine.draw == RigidEntryPartsDraw ? 0xF8u : 0x18u;
      EXPECT_EQ(Draws()[0].key_b, from_entry | DrawKeyWordB::kTargetMode);
      EXPECT_EQ(float(Renderer().object_param), draw_flags != 0 ? 3.0f : 2.0f);
      EXPECT_EQ(Calls("ObjectVertexConstantsSet"), 1u);
      EXPECT_EQ(calls_[0].words[2], 0xFFu) << "the whole entry";
    }
  }
}

TEST_F(EntryDepthDrawTest, AnEntryWithoutMeshSetUploadsItsConstantsOnly) {
  for (const Routine& routine : kRoutines) {
    calls_.clear();
    const uint32_t entry = NewEntry(0);
    At<SceneEntry>(entry).draw_word_a = kShown;
    routine.draw(renderer_, entry, kDrawInQuery);
    EXPECT_TRUE(Draws().empty()) << routine.name;
    EXPECT_EQ(Calls("ObjectVertexConstantsSet"), 1u) << routine.name;
    EXPECT_TRUE(ShadowPending(kVsRegDrawParams)) << routine.name;
  }
}

// The instance's node entries: each skips its followers; the walk ends at the count, at an entry
// naming no part, and never runs on past the units however many followers an entry claims.
TEST_F(EntryDepthDrawTest, ThePartMapFollowsTheNodeEntries) {
  using B = BlendRecord;
  const struct Case {
    const char* name;
    uint8_t parts;
    std::vector<BlendRecord> units;
    std::vector<uint8_t> map;  // of parts 0, 1, 2, 3
  } cases[] = {
      {"followers are skipped", 4, {B{2, 0, 1, 0, 0}, B{0, 0, 0, 0, 0}, B{0, 0, 0, 0, 0}}, {2, 0xFF, 0, 0xFF}},
      {"a first entry without part", 4, {B{0xFF, 0, 0, 0, 0}, B{1, 0, 0, 0, 0}}, {0xFF, 0xFF, 0xFF, 0xFF}},
      {"a part past the level is not mapped", 2, {B{3, 0, 0, 0, 0}, B{1, 0, 0, 0, 0}}, {0xFF, 1, 0xFF, 0xFF}},
      {"255 followers end the walk", 4, {B{1, 0, 255, 0, 0}, B{2, 0, 0, 0, 0}}, {0xFF, 0, 0xFF, 0xFF}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const uint32_t entry = Entry(c.parts, 1, kShown);
    NewWeightRecord(entry, 0, 0, c.units);
    uint8_t map[render::kPartMapSize];
    render::MeshInstancePartMap(entry, c.parts, map);
    EXPECT_EQ(std::vector<uint8_t>(map, map + 4), c.map);
  }
  // A count byte past the units stops at their capacity.
  const uint32_t entry = Entry(4, 1, kShown);
  const uint32_t record = NewWeightRecord(entry, 0, 0, {B{0, 0, 0, 0, 0}, B{1, 0, 0, 0, 0}});
  At<WeightRecord>(record).unit_count = 255;
  uint8_t map[render::kPartMapSize];
  render::MeshInstancePartMap(entry, 4, map);
  EXPECT_EQ(map[0], 0u);
  EXPECT_EQ(map[1], 1u);
  // No node: an empty map.
  At<SceneEntry>(entry).pose = 0;
  render::MeshInstancePartMap(entry, 4, map);
  EXPECT_EQ(map[0], render::kNoNodeEntry);
}

TEST_F(EntryDepthDrawTest, AnInstancePartWithANodeEntryBindsItsBlendSetTheRestThePlainConstants) {
  using B = BlendRecord;
  const uint32_t entry = Entry(3, 1, kShown);
  NewWeightRecord(entry, 0, 0, {B{1, 0, 0, 0, 0}});
  At<SceneEntry>(entry).pose_bits = 0xE0;  // blend-count bits, cleared for a part without entry
  Renderer().blend_weights[4] = 7.0f;
  render::MeshInstancePassDraw(renderer_, entry, kDrawInQuery);
  ASSERT_EQ(Calls("BindObjectBlendSet"), 1u);
  for (const core::LeastFormCall& c : calls_) {
    if (c.routine == "BindObjectBlendSet") EXPECT_EQ(c.words[1], 0u) << "part 1's entry";
  }
  const std::vector<Drawn> d = Draws();
  ASSERT_EQ(d.size(), 3u);
  EXPECT_EQ(d[0].key_b & DrawKeyWordB::kBlendCountMask, 0u);
  EXPECT_EQ(Shadow(kVsRegBlendMask), (std::array<float, 4>{0, 0, 0, 0}));
  EXPECT_EQ(Shadow(kVsRegDrawParams)[0], 7.0f);
  EXPECT_EQ(Renderer().cur_node[kCurNodeBlendSet], render::kNoNodeEntry) << "the last part has none";
  EXPECT_EQ(Renderer().cur_node[kCurNodePart], 2u);

}

TEST_F(EntryDepthDrawTest, TheInstanceWordDecidesTheNoTransformFlag) {
  const struct Case {
    uint32_t word;
    uint8_t class_byte;
    bool no_transform;
  } cases[] = {{0x00800000, 20, true}, {0x01000000, 7, true}, {0x01000000, 8, false}, {0, 0, false}};
  for (const Case& c : cases) {
    const uint32_t entry = Entry(1, 1, kShown, c.word);
    At<SceneEntry>(entry).size_measure = c.class_byte;
    At<SceneEntry>(entry).flags2 = c.no_transform ? 0 : SceneEntryDrawFlags::kNoTransform;
    render::MeshInstancePassDraw(renderer_, entry, kDrawPrePass);
    EXPECT_EQ((At<SceneEntry>(entry).flags2 & SceneEntryDrawFlags::kNoTransform) != 0, c.no_transform) << c.word;
  }
}

}  // namespace
}  // namespace tarn::scene::test
