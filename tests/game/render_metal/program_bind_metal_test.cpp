// Material programs through the batch draw on the Metal plug-in: what the first bind compiles (the
// graph's text with the key's macros and levels), the pair the plug-in draws with afterwards, the
// programs pre-built for sibling levels and derived keys, the build lock held elsewhere, failed
// compiles and the fallback material, and the shared program cache (hits, stale records flushed,
// sharedProgramsOff). Each graph's constant node carries a tag into the literal of its pixel
// program, so the plug-in's constant registers tell whose program it drew with.
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <chrono>
#include <cstring>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "bridge/guest_function.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/id_hash_index.h"
#include "game/core/object_directory.h"
#include "game/render/cache/container_directory.h"
#include "game/render/cache/container_shutdown.h"
#include "game/render/device_lock.h"
#include "game/render/device_record.h"
#include "game/render/engine_object.h"
#include "game/render/gpu_buffer.h"
#include "game/render/material_set.h"
#include "game/render/materials/builtin_materials.h"
#include "game/render/materials/graph_variants.h"
#include "game/render/materials/material_graph.h"
#include "game/render/materials/program_build.h"
#include "game/render/materials/program_cache.h"
#include "game/render/object_batches.h"
#include "game/render/object_lights.h"
#include "game/render/present_parameters.h"
#include "game/render/render_engine.h"
#include "game/render/render_object.h"
#include "game/render/render_target_stack.h"
#include "game/render/renderer.h"
#include "game/render/resources/registered_resource.h"
#include "game/render/shader_compile.h"
#include "game/render/shader_records.h"
#include "game/render/shadergen/shader_gen_context.h"
#include "game/render/shared_shader_tables.h"
#include "game/types/append_formatted.h"
#include "game/types/class_call.h"
#include "game/types/definition_object.h"
#include "game/types/image_data.h"
#include "orvix/console/critical_section.h"
#include "orvix/console/graphics.h"
#include "orvix/graphics/registers.h"
#include "orvix/graphics/xenos.h"
#include "tests/game/render_metal/metal_plugin_fixture.h"

namespace tarn::render {

// While set, this class's code names a value that does not exist.
uint32_t g_bind_broken_class = 0xFFFFFFFF;

void BindTestAppend(uint32_t context, const std::string& line) {
  const uint32_t text = core::NewLockedZeroed(uint32_t(line.size()) + 1);
  std::memcpy(&core::GuestRef<char>(text), line.data(), line.size());
  types::AppendFormatted(SectionAddress(context, 7), text);
  core::HeapFreeLocked(text);
}
// The variant root ends the pixel program with one literal: the graph's tag, the level macro and
// whether the light and format macros were defined.
uint32_t BindTestRootCode(uint32_t, uint32_t context) {
  BindTestAppend(context,
                 "#ifndef GRAPH_TAG\n#define GRAPH_TAG 0\n#endif\n"
                 "#ifdef MATERIAL_PIXEL_LIGHTS\n#define LIGHTS_SEEN 1\n#else\n#define LIGHTS_SEEN 0\n#endif\n"
                 "#ifdef MATERIAL_NO_FLOAT_TARGET\n#define FORMAT_SEEN 1\n#else\n#define FORMAT_SEEN 0\n#endif\n"
                 "  result = result * material_colour * ambient_colour * fog_colour * light_colour + "
                 "float4(GRAPH_TAG, MATERIAL_LEVEL, LIGHTS_SEEN, FORMAT_SEEN);\n");
  return 1;
}
TARN_GUEST_FUNCTION(BindTestRootCode);
// A constant node names the tag (its first value); every node declares its output.
uint32_t BindTestNodeCode(uint32_t node, uint32_t context) {
  const uint32_t id = types::ClassIdOf(node);
  std::string code;
  if (id == types::kConstantNodeClass) {
    code = "#undef GRAPH_TAG\n#define GRAPH_TAG " +
           std::to_string(int(float(core::GuestRef<types::ConstantNode>(node).values[0]))) + "\n";
  }
  code += std::string("  float4 ") + types::Descriptor(node).output_name[0] + " = float4(0.5, 0.25, 0.125, 1)" +
          (id == g_bind_broken_class ? " + no_such_value" : "") + ";\n";
  BindTestAppend(context, code);
  return 1;
}
TARN_GUEST_FUNCTION(BindTestNodeCode);

namespace {

namespace console = orvix::console;
using core::GuestRef;
using orvix::be;

constexpr uint32_t kVariantRootClass = 1;
constexpr uint32_t kAluConstantRegister = 0x4000;  // SHADER_CONSTANT_000_X
constexpr int32_t kPixelLevel = 14;                // xps_3_0
constexpr float kLevelMacro = 3.0f;                // the value of MATERIAL_LEVEL
constexpr float kPoison = -7.0f;
constexpr uint32_t kPoisonedRegisters = 16;
constexpr uint32_t kOwnerId = 9;  // the owner's id in the object directory

using F4 = std::array<float, 4>;

// A program's literal: the pixel constant register it goes to and its value.
struct Literal {
  uint32_t reg = 0;
  F4 value{};
};

class ProgramBindMetalTest : public test::MetalPluginTest {
 protected:
  void SetUp() override {
    MetalPluginTest::SetUp();
    if (HasFatalFailure()) return;
    ObjectLightsStaticInit();
    ASSERT_EQ(render::DeviceRecordCreate(), 1u);
    device_ = CurrentGpuDevice();
    types::DefinitionImageDataInit();
    for (uint32_t id = 0; id < types::kClassCount; ++id) {
      types::g_class_tables->classes[id].slots[types::kSlotDescribe] =
          id == kVariantRootClass ? TARN_GUEST_ADDRESS(BindTestRootCode) : TARN_GUEST_ADDRESS(BindTestNodeCode);
    }
    g_bind_broken_class = 0xFFFFFFFF;
    ShaderTextsInit();
    ProgramBuildLockStaticInit();
    *g_pixel_shader_profile_id = kPixelLevel;
    *g_shared_programs_off = 0;
    *g_fallback_program_owner = 0;
    *g_current_variant_word = 0;
    *g_scene_pass_switch = 0;
    *g_renderer = Zeroed(sizeof(SceneRenderer));
    pass_ = Zeroed(sizeof(PassLightSet));
    Pass().reference = Zeroed(sizeof(PassReferenceRecord));
    matrix_ = Zeroed(sizeof(math::Matrix44));
    object_ = Zeroed(sizeof(RenderObject));
    GuestRef<RenderObject>(object_).bounds = Zeroed(24);
    set_ = MaterialSetCreate(1);
    ASSERT_NE(set_, 0u);
    resource_ = NewResource();
    MaterialGraphCreateDefault(Graph(0));
    Tag(Graph(0), 1);
    other_vertex_ = ShaderRecord(console::kGpuShaderTypeVertex);
    other_pixel_ = ShaderRecord(console::kGpuShaderTypePixel);
    ASSERT_TRUE(other_vertex_ != 0 && other_pixel_ != 0);
    format_macro_ = RenderFormatSupported(*g_device_record_pointer, kMacroFormat) == 0 ? 1.0f : 0.0f;
  }
  void TearDown() override {
    for (const uint32_t r : resources_) {
      GuestRef<RegisteredResource>(r).ref_count = 1;
      RegisteredResourceRelease(r);
    }
    if (*g_engine != 0) cache::EngineObjectDestroy();
    *core::g_object_directory = 0;
    *g_fallback_program_owner = 0;
    *g_scene_pass_switch = 0;
    *g_renderer = 0;
    types::DefinitionImageDataInit();
    RenderTargetStackRelease();
    *g_device_record_pointer = 0;
    MetalPluginTest::TearDown();
  }

  uint32_t Zeroed(uint32_t size) {
    const uint32_t block = core::NewLockedZeroed(size);
    EXPECT_NE(block, 0u);
    return block;
  }
  PassLightSet& Pass() { return GuestRef<PassLightSet>(pass_); }
  // A resource whose graphs know it as their owner; the batch's set draws it.
  uint32_t NewResource() {
    const uint32_t r = RegisteredResourceCreate(0, 0);
    EXPECT_NE(r, 0u);
    for (uint32_t i = 0; i < kMaterialGraphCount; ++i) {
      GuestRef<MaterialGraph>(MaterialGraphAddress(r, i)).owner = r;
      MaterialGraphRelease(MaterialGraphAddress(r, i));
    }
    resources_.push_back(r);
    GuestRef<MaterialSet>(set_).resource = r;
    return r;
  }
  uint32_t Graph(uint32_t i) { return MaterialGraphAddress(resource_, i); }
  MaterialGraph& At(uint32_t graph) { return GuestRef<MaterialGraph>(graph); }
  // Every constant node of the graph names tag.
  void Tag(uint32_t graph, int tag) {
    for (uint32_t i = 0; i < At(graph).node_count; ++i) {
      const uint32_t n = GuestRef<be<uint32_t>>(At(graph).nodes + 4 * i);
      if (n != 0 && types::ClassIdOf(n) == types::kConstantNodeClass) GuestRef<types::ConstantNode>(n).values[0] = float(tag);
    }
  }
  // The pair of the graph's entry of a program key; 0 when there is none.
  uint32_t PairOfKey(uint32_t graph, uint32_t key) {
    const VariantTable& t = GuestRef<VariantTable>(VariantTableAddress(graph));
    for (uint32_t i = 0; i < t.count; ++i) {
      const VariantEntry& e = GuestRef<VariantEntry>(t.entries + uint32_t(sizeof(VariantEntry)) * i);
      if (e.key == key) return e.pair;
    }
    return 0;
  }
  static bool Complete(uint32_t pair) {
    return pair != 0 && GuestRef<BufferPairRecord>(pair).shader_b != 0u && GuestRef<BufferPairRecord>(pair).shader_a != 0u;
  }

  // Binds other programs and poisons the low pixel constants, so that what the next draw shows
  // is what its bind set.
  void PlugInReset() {
    DeviceLockEnter();
    console::GpuBindShaderB(device_, GuestRef<GpuBufferRecord>(other_vertex_).resource);
    console::GpuBindShaderA(device_, GuestRef<GpuBufferRecord>(other_pixel_).resource);
    const uint32_t poison = Zeroed(kPoisonedRegisters * 16);
    for (uint32_t i = 0; i < kPoisonedRegisters * 4; ++i) GuestRef<be<float>>(poison + 4 * i) = kPoison;
    console::GpuSetPixelShaderConstants(device_, 0, poison, kPoisonedRegisters);
    DrawOnPlugIn();
    DeviceLockLeave();
    ASSERT_TRUE(WaitForRing());
    core::HeapFreeLocked(poison);
  }
  void DrawOnPlugIn() {
    ASSERT_EQ(console::GpuDrawVertices(device_, uint32_t(orvix::graphics::xenos::PrimitiveType::kTriangleList), 0, 3),
              console::kGpuOk);
    console::GpuKickOff(device_);
  }
  // The batch draw after a reset of the plug-in; a draw follows whatever it answers, so that the
  // plug-in shows what it bound.
  uint8_t Draw(uint32_t object = 0) {
    PlugInReset();
    DeviceLockEnter();
    const uint8_t ready = DrawObjectBatches(set_, 0, object, pass_, matrix_, 0, 1.0f, 0);
    DrawOnPlugIn();
    DeviceLockLeave();
    EXPECT_TRUE(WaitForRing());
    return ready;
  }

  std::vector<uint8_t> Code(uint32_t shader, bool vertex) {
    const uint32_t size = Zeroed(4);
    vertex ? console::GpuShaderGetFunctionB(shader, 0, size) : console::GpuShaderGetFunctionA(shader, 0, size);
    const uint32_t bytes = GuestRef<be<uint32_t>>(size);
    const uint32_t code = Zeroed(bytes);
    vertex ? console::GpuShaderGetFunctionB(shader, code, size) : console::GpuShaderGetFunctionA(shader, code, size);
    std::vector<uint8_t> out(&GuestRef<uint8_t>(code), &GuestRef<uint8_t>(code) + bytes);
    core::HeapFreeLocked(code);
    core::HeapFreeLocked(size);
    return out;
  }
  static uint32_t ShaderObject(uint32_t record) { return GuestRef<GpuBufferRecord>(record).resource; }
  // The first literal of the pair's pixel program: the variant root's, which comes before those of
  // the shadowing light's share in the shadowed kinds.
  Literal LiteralOf(uint32_t pair) {
    Literal l;
    const std::vector<uint8_t> code = Code(ShaderObject(GuestRef<BufferPairRecord>(pair).shader_a), false);
    console::GpuShaderCode header;
    std::memcpy(&header, code.data(), sizeof(header));
    EXPECT_GE(uint32_t(header.constant_count), 1u) << "the variant root's literal";
    if (header.constant_count == 0u) return l;
    console::GpuShaderConstant c;
    std::memcpy(&c, code.data() + sizeof(header), sizeof(c));
    l.reg = c.register_index;
    for (uint32_t k = 0; k < 4; ++k) l.value[k] = std::bit_cast<float>(uint32_t(c.value[k]));
    return l;
  }
  uint32_t RegisterCount(uint32_t record, bool vertex) {
    const std::vector<uint8_t> code = Code(ShaderObject(record), vertex);
    console::GpuShaderCode header;
    std::memcpy(&header, code.data(), sizeof(header));
    return header.register_count;
  }
  F4 PlugInPixelConstant(uint32_t reg) {
    F4 v{};
    for (uint32_t c = 0; c < 4; ++c) {
      v[c] = std::bit_cast<float>(
          graphics_->register_file()->Read(kAluConstantRegister + (console::kGpuPixelConstantFirst + reg) * 4 + c));
    }
    return v;
  }
  orvix::graphics::reg::SQ_PROGRAM_CNTL PlugInPrograms() {
    return orvix::graphics::reg::SQ_PROGRAM_CNTL{
        graphics_->register_file()->Read(orvix::graphics::reg::SQ_PROGRAM_CNTL::kRegisterIndex)};
  }
  // The plug-in drew with pair's two programs, the pixel program of the graph tagged tag.
  testing::AssertionResult DrewWith(uint32_t pair, float tag) {
    if (!Complete(pair)) return testing::AssertionFailure() << "no complete pair";
    const BufferPairRecord& p = GuestRef<BufferPairRecord>(pair);
    const auto programs = PlugInPrograms();
    if (uint32_t(programs.vs_num_reg) + 1 != RegisterCount(p.shader_b, true) ||
        uint32_t(programs.ps_num_reg) + 1 != RegisterCount(p.shader_a, false)) {
      return testing::AssertionFailure() << "the plug-in's programs have " << programs.vs_num_reg + 1 << " and "
                                         << programs.ps_num_reg + 1 << " registers, the pair's "
                                         << RegisterCount(p.shader_b, true) << " and " << RegisterCount(p.shader_a, false);
    }
    const Literal l = LiteralOf(pair);
    if (l.value[0] != tag) return testing::AssertionFailure() << "the pair's program is of tag " << l.value[0];
    const F4 seen = PlugInPixelConstant(l.reg);
    if (seen != l.value) return testing::AssertionFailure() << "pixel c" << l.reg << " holds " << seen[0] << ", not the literal";
    return testing::AssertionSuccess();
  }
  // The plug-in still draws with the reset's programs and poisoned constants.
  bool DrewWithTheOthers() {
    const auto programs = PlugInPrograms();
    bool poisoned = true;
    for (uint32_t r = 0; r < kPoisonedRegisters; ++r) poisoned &= PlugInPixelConstant(r) == F4{kPoison, kPoison, kPoison, kPoison};
    return poisoned && uint32_t(programs.vs_num_reg) + 1 == RegisterCount(other_vertex_, true) &&
           uint32_t(programs.ps_num_reg) + 1 == RegisterCount(other_pixel_, false);
  }

  // The engine with the resource registered as kOwnerId in the object directory.
  void SharedCacheOn() {
    const uint32_t directory = Zeroed(sizeof(core::IdRegistry));
    const uint32_t entries = Zeroed(sizeof(core::IdRegistryEntry));
    GuestRef<core::IdRegistry>(directory).entry_count = 1;
    GuestRef<core::IdRegistry>(directory).entries = entries;
    GuestRef<core::IdRegistryEntry>(entries).id = kOwnerId;
    GuestRef<core::IdRegistryEntry>(entries).object = resource_;
    const uint32_t by_address = directory + uint32_t(offsetof(core::IdRegistry, address_index));
    ASSERT_TRUE(core::IdHashInit(by_address, entries, 1, sizeof(core::IdRegistryEntry), core::kEntryObjectOffset));
    core::IdHashInsert(by_address, 0, resource_);
    *core::g_object_directory = directory;
    *g_engine = cache::EngineObjectCreate();
    ASSERT_NE(*g_engine, 0u);
  }
  // The shared record of the graph for the light set's words as they are now and pass word 0.
  uint32_t SharedRecord(uint32_t graph) {
    const uint32_t identity = Zeroed(sizeof(ContainerKey));
    const uint32_t second = Zeroed(4);
    if (GraphVariantKeyBuild(graph, identity, pass_, second, -1) == 0) return 0;
    return cache::ProgramFindEntry(*g_engine, identity, 0);
  }

  uint32_t device_ = 0, pass_ = 0, matrix_ = 0, object_ = 0, set_ = 0, resource_ = 0;
  uint32_t other_vertex_ = 0, other_pixel_ = 0;
  float format_macro_ = 0;
  std::vector<uint32_t> resources_;
};

// Program keys of the light sets the tests draw with (no lights, no transform).
constexpr uint32_t kKeyPlain = 6;          // no lights
constexpr uint32_t kKeyShadowed = 3;       // shadow word set, no light words of key word B
constexpr uint32_t kKeyScenePass = 96;     // one light, pass option 0
constexpr uint32_t kKeyModeChosen = 7;     // shadowed, B's shadows and the chosen-mode bit
constexpr uint32_t kKeyShadows = 1;        // shadowed with B's shadows

TEST_F(ProgramBindMetalTest, TheFirstDrawCompilesTheGraphsTextWithTheKeysMacrosAndLevels) {
  struct Case {
    const char* name;
    uint32_t second_word;
    int32_t pixel_level;
    bool built;
    float lights;
  };
  // A pixel level naming a vertex profile compiles the pixel text as a vertex program, which the
  // device does not take as a pixel shader: the entry stays incomplete and the set is tried again.
  const Case cases[] = {
      {"plain", 0, kPixelLevel, true, 0},
      {"key word B asks for pixel lights", DrawKeyBits::kBLightMacro, kPixelLevel, true, 1},
      {"key word B's vertex level (xvs_3_1)", DrawKeyBits::kBOption3, kPixelLevel, true, 0},
      {"the device's pixel level xps_3_1", 0, kPixelLevel + 1, true, 0},
      {"a pixel level naming a vertex profile", 0, int32_t(kVertexLevelDefault), false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    resource_ = NewResource();
    MaterialGraphCreateDefault(Graph(0));
    Tag(Graph(0), 5);
    Pass().second_word = c.second_word;
    *g_pixel_shader_profile_id = c.pixel_level;
    const uint32_t memory = *g_gpu_memory_count;
    ASSERT_EQ(Draw(), c.built ? 1u : 0u);
    const VariantTable& table = GuestRef<VariantTable>(VariantTableAddress(Graph(0)));
    ASSERT_GE(table.count, 1u);
    const uint32_t pair = GuestRef<VariantEntry>(table.entries).pair;
    if (!c.built) {
      EXPECT_EQ(At(Graph(0)).build_lock, 0u) << "not failed";
      EXPECT_FALSE(Complete(pair));
      EXPECT_TRUE(DrewWithTheOthers()) << "nothing bound";
      continue;
    }
    EXPECT_NE(*g_gpu_memory_count, memory) << "compiled and made";
    EXPECT_TRUE(DrewWith(pair, 5));
    EXPECT_EQ(LiteralOf(pair).value, (F4{5, kLevelMacro, c.lights, format_macro_})) << "the macros the compiler got";
    // The next draw binds the same pair and builds nothing.
    const uint32_t built = *g_gpu_memory_count;
    ASSERT_EQ(Draw(), 1u);
    EXPECT_EQ(*g_gpu_memory_count, built);
    EXPECT_EQ(GuestRef<VariantEntry>(table.entries).pair, pair);
    EXPECT_TRUE(DrewWith(pair, 5));
  }
}

// The ambient colour the generated pixel text reads (c2) is the graph's class-70 colour node,
// its colour times its intensity, put on the device by the draw that builds the programs and by
// every draw after it.
TEST_F(ProgramBindMetalTest, EachDrawSetsTheAmbientRegisterFromTheGraphsColourNode) {
  resource_ = NewResource();
  MaterialGraphCreateDefault(Graph(0));
  Tag(Graph(0), 5);
  uint32_t colour_node = 0;
  for (uint32_t i = 0; i < At(Graph(0)).node_count; ++i) {
    const uint32_t n = GuestRef<be<uint32_t>>(At(Graph(0)).nodes + 4 * i);
    if (n != 0 && types::ClassIdOf(n) == kColourSourceFirstClass) colour_node = n;
  }
  ASSERT_NE(colour_node, 0u) << "the default graph has its ambient colour node";
  ColourSourceNode& c = GuestRef<ColourSourceNode>(colour_node);
  c.colour[0] = 0.5f, c.colour[1] = 0.25f, c.colour[2] = 1.0f, c.fourth = 1.0f, c.intensity = 0.5f;
  ASSERT_EQ(Draw(), 1u);
  EXPECT_EQ(PlugInPixelConstant(2), (F4{0.25f, 0.125f, 0.5f, 1.0f})) << "the building draw";
  ASSERT_EQ(Draw(), 1u);
  EXPECT_EQ(PlugInPixelConstant(2), (F4{0.25f, 0.125f, 0.5f, 1.0f})) << "the next draw, over poisoned registers";
}

TEST_F(ProgramBindMetalTest, TheFirstDrawPrebuildsWhatSiblingLevelsAndDerivedKeysDraw) {
  BuiltinMaterialDefineB(Graph(1));
  Tag(Graph(1), 2);
  BuiltinMaterialDefineC(Graph(3));
  Tag(Graph(3), 3);
  // Level thresholds: from 10 level 1, from 20 level 2 (empty: level 1 is drawn), from 30 level 3.
  RegisteredResource& r = GuestRef<RegisteredResource>(resource_);
  r.parameters[0] = 0.0f, r.parameters[1] = 10.0f, r.parameters[2] = 20.0f, r.parameters[3] = 30.0f;
  Pass().shadow_word = kShadowAllowed;
  Pass().second_word = PassSecondBits::kShadows;
  ASSERT_EQ(Draw(), 1u);
  ASSERT_TRUE(Complete(PairOfKey(Graph(0), kKeyShadows)));
  EXPECT_TRUE(DrewWith(PairOfKey(Graph(0), kKeyShadows), 1));
  EXPECT_EQ(GuestRef<VariantTable>(VariantTableAddress(Graph(2))).count, 0u) << "a level without a graph is left";

  struct Case {
    const char* name;
    float distance;
    uint16_t object_mode;  // RenderObject::flags2
    uint32_t shadow_word, second_word;
    uint8_t scene_pass;
    uint32_t level, key;
    int tag;
  };
  const Case cases[] = {
      // The object's box lies nearer than every depth threshold: the distance switch chooses its
      // cascade.
      {"level 1, the cascade chosen", 15, 0, kShadowAllowed, PassSecondBits::kShadows, 0, 1, kKeyModeChosen, 2},
      {"level 2 has no graph: level 1", 25, 0, kShadowAllowed, PassSecondBits::kShadows, 0, 1, kKeyModeChosen, 2},
      {"level 3, the cascade chosen", 35, 0, kShadowAllowed, PassSecondBits::kShadows, 0, 3, kKeyModeChosen, 3},
      {"shadowed without key word B's light words", 0, 0, kShadowAllowed, 0, 0, 0, kKeyShadowed, 1},
      {"the scene pass", 0, 0, 0, 0, 1, 0, kKeyScenePass, 1},
      {"a distance mode chosen", 0, ConstantModeBits::kMode1, kShadowAllowed, PassSecondBits::kShadows, 0, 0,
       kKeyModeChosen, 1},
      {"the scene pass of level 3", 35, 0, 0, 0, 1, 3, kKeyScenePass, 3},
  };
  const uint32_t built = *g_gpu_memory_count;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RenderObject& o = GuestRef<RenderObject>(object_);
    o.view_distance_squared = c.distance * c.distance;
    o.flags2 = c.object_mode;
    Pass().shadow_word = c.shadow_word;
    Pass().second_word = c.second_word;
    Pass().light_count = 0;
    *g_scene_pass_switch = c.scene_pass;
    ASSERT_EQ(Draw(object_), 1u);
    EXPECT_EQ(*g_gpu_memory_count, built) << "nothing compiled";
    EXPECT_TRUE(DrewWith(PairOfKey(Graph(c.level), c.key), float(c.tag)));
  }
}

TEST_F(ProgramBindMetalTest, ABuildLockHeldByAnotherThreadSkipsTheDrawAtOnce) {
  std::promise<void> held, done;
  std::thread other([&] {
    console::RtlEnterCriticalSection(g_program_build_lock.address());
    held.set_value();
    // A bind that waited for the lock would get it after this bound, and build.
    done.get_future().wait_for(std::chrono::seconds(30));
    console::RtlLeaveCriticalSection(g_program_build_lock.address());
  });
  held.get_future().wait();
  const uint32_t memory = *g_gpu_memory_count;
  const uint8_t first = Draw();
  done.set_value();
  other.join();
  EXPECT_EQ(first, 0u);
  EXPECT_EQ(*g_gpu_memory_count, memory) << "nothing built";
  EXPECT_TRUE(DrewWithTheOthers()) << "nothing bound";
  EXPECT_EQ(GuestRef<VariantTable>(VariantTableAddress(Graph(0))).count, 1u) << "the entry is made";
  EXPECT_EQ(PairOfKey(Graph(0), kKeyPlain), 0u);
  EXPECT_EQ(At(Graph(0)).build_lock, 0u) << "not failed: tried again";
  ASSERT_EQ(Draw(), 1u);
  EXPECT_TRUE(DrewWith(PairOfKey(Graph(0), kKeyPlain), 1));
}

TEST_F(ProgramBindMetalTest, AFailedCompileDrawsTheFallbacksProgramsOrSkipsTheSetForGood) {
  struct Case {
    const char* name;
    bool fallback;
    uint32_t broken_class;
    bool drawn;
  };
  const Case cases[] = {
      {"with a fallback", true, 70, true},  // the default graph's light node
      {"without a fallback", false, 70, false},
      {"the fallback's text fails too", true, types::kConstantNodeClass, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const uint32_t fallback = NewResource();
    FallbackMaterialDefine(MaterialGraphAddress(fallback, 0));
    Tag(MaterialGraphAddress(fallback, 0), 4);
    *g_fallback_program_owner = c.fallback ? fallback : 0u;
    resource_ = NewResource();
    MaterialGraphCreateDefault(Graph(0));
    Tag(Graph(0), 1);
    g_bind_broken_class = c.broken_class;
    ASSERT_EQ(Draw(), c.drawn ? 1u : 0u);
    EXPECT_EQ(At(Graph(0)).build_lock, c.drawn ? 0u : 1u) << "the failed flag";
    if (c.drawn) {
      EXPECT_TRUE(DrewWith(PairOfKey(Graph(0), kKeyPlain), 4)) << "the fallback's program";
    } else {
      EXPECT_TRUE(DrewWithTheOthers());
    }
    // Mended, the text is not compiled again: the set keeps what the first build gave it.
    g_bind_broken_class = 0xFFFFFFFF;
    const uint32_t memory = *g_gpu_memory_count;
    ASSERT_EQ(Draw(), c.drawn ? 1u : 0u);
    EXPECT_EQ(*g_gpu_memory_count, memory);
    if (c.drawn) {
      EXPECT_TRUE(DrewWith(PairOfKey(Graph(0), kKeyPlain), 4));
    }
  }
}

TEST_F(ProgramBindMetalTest, TheSharedCacheHitsFlushesStaleRecordsAndCanBeSwitchedOff) {
  SharedCacheOn();
  // A draw of another key first: its record is the owner's, and no derived key of the plain one.
  Pass().lighting_flags = kRestrictedLighting;
  At(Graph(0)).stamp = 5;
  ASSERT_EQ(Draw(), 1u);
  // Records move as others are added: found again each time.
  auto restricted = [&] {
    Pass().lighting_flags = kRestrictedLighting;
    const uint32_t record = SharedRecord(Graph(0));
    Pass().lighting_flags = 0;
    return record;
  };
  ASSERT_NE(restricted(), 0u);
  Pass().lighting_flags = 0;

  // Each step empties the set's table first (as a reload does), then draws the plain key.
  struct Step {
    const char* name;
    uint32_t stamp;
    int tag;
    uint8_t off;
    bool compiled;
    int drawn_tag;
    uint32_t carried;
    bool record_is_the_entrys;
  };
  const Step steps[] = {
      {"first: compiled and registered", 5, 1, 0, true, 1, 5, true},
      {"a hit: the record's programs, not the changed text", 5, 2, 0, false, 1, 5, true},
      {"another registration: stale, compiled again", 6, 2, 0, true, 2, 6, true},
      {"switched off: compiled, the record left", 6, 3, 1, true, 3, 6, false},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    ProgramTableRelease(VariantTableAddress(Graph(0)));
    At(Graph(0)).stamp = s.stamp;
    Tag(Graph(0), s.tag);
    *g_shared_programs_off = s.off;
    const uint32_t memory = *g_gpu_memory_count;
    ASSERT_EQ(Draw(), 1u);
    EXPECT_EQ(*g_gpu_memory_count != memory, s.compiled);
    const uint32_t pair = PairOfKey(Graph(0), kKeyPlain);
    EXPECT_TRUE(DrewWith(pair, float(s.drawn_tag)));
    const uint32_t record = SharedRecord(Graph(0));
    ASSERT_NE(record, 0u);
    const ProgramEntry& e = GuestRef<ProgramEntry>(record);
    EXPECT_EQ(uint32_t(e.carried), s.carried);
    EXPECT_EQ(uint32_t(e.object) == pair, s.record_is_the_entrys);
    EXPECT_TRUE(Complete(e.object));
    if (s.stamp == 6 && s.off == 0) {
      EXPECT_FALSE(Complete(GuestRef<ProgramEntry>(restricted()).object)) << "the owner's other record flushed";
    }
  }
  *g_shared_programs_off = 0;

  // The flushed key compiles again on its next draw, from the graph's text of now.
  Pass().lighting_flags = kRestrictedLighting;
  const uint32_t memory = *g_gpu_memory_count;
  ASSERT_EQ(Draw(), 1u);
  EXPECT_NE(*g_gpu_memory_count, memory);
  Pass().lighting_flags = 0;
  EXPECT_TRUE(Complete(GuestRef<ProgramEntry>(restricted()).object));
  EXPECT_EQ(uint32_t(GuestRef<ProgramEntry>(restricted()).carried), 6u);
}

}  // namespace
}  // namespace tarn::render
