// The program cache of material graphs: program keys and the variant keys' feature bits as
// tables, the variant table, the variant key's owner and channel, the bind that builds (the
// graph's generated texts compiled by the run-time compiler) and binds the pair after, the build
// lock held elsewhere, the failed flag, the fallback material, pre-builds of the owner's other
// sets, and the shared program cache: hits, stale records flushed, sharedProgramsOff.
#include "game/render/materials/program_cache.h"

#include <gtest/gtest.h>

#include <cstring>
#include <future>
#include <string>
#include <thread>

#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/object_directory.h"
#include "game/render/cache/container_directory.h"
#include "game/render/cache/container_shutdown.h"
#include "game/render/device_record.h"
#include "game/render/engine_object.h"
#include "game/render/gpu_buffer.h"
#include "game/render/materials/builtin_materials.h"
#include "game/render/materials/graph_variants.h"
#include "game/render/materials/material_graph.h"
#include "game/render/materials/program_build.h"
#include "game/render/present_parameters.h"
#include "game/render/render_engine.h"
#include "game/render/resources/registered_resource.h"
#include "game/render/shader_compile.h"
#include "game/render/shader_records.h"
#include "game/render/shared_shader_tables.h"
#include "game/render/shadergen/variant_builders.h"
#include "bridge/guest_function.h"
#include "game/render/shadergen/input_formatters.h"
#include "game/render/shadergen/shader_gen_context.h"
#include "game/types/append_formatted.h"
#include "game/types/class_call.h"
#include "game/types/class_factory.h"
#include "game/types/definition_object.h"
#include "game/types/image_data.h"
#include "orvix/console/critical_section.h"
#include "orvix/console/shader_library.h"
#include "tests/game/render/render_device_fixture.h"

namespace tarn::render::test {

// The nodes' code in these tests is HLSL the run-time compiler takes: the variant root sets the
// pixel result from its first input, every other node declares its outputs as a constant plus its
// inputs. While g_broken_class is set, that class's code does not compile.
uint32_t g_broken_class = 0xFFFFFFFF;

// The heap block is zeroed and one byte longer than the line, so the copied characters end in a
// null. It is scratch for this one append and is freed before returning; the code itself lands in
// section 7 of the generator context.
void AppendCode(uint32_t context, const std::string& line) {
  const uint32_t text = core::NewLockedZeroed(uint32_t(line.size()) + 1);
  std::memcpy(&core::GuestRef<char>(text), line.data(), line.size());
  types::AppendFormatted(SectionAddress(context, 7), text);
  core::HeapFreeLocked(text);
}
std::string GuestString(uint32_t address) { return &core::GuestRef<char>(address); }

uint32_t ProgramTestRootCode(uint32_t node, uint32_t context) {
  const types::TypeDescriptor& d = types::Descriptor(node);
  AppendCode(context, "  result = result * " + GuestString(FormatInputFloat4(d.inputs, 1, 1, 1, 1)) + ";\n");
  return 1;
}
TARN_GUEST_FUNCTION(ProgramTestRootCode);

// Stands in for the describe member of every class but the root's. A node with inputs a and b and
// one output named x yields "float4 x = float4(0.25, 0.5, 0.75, 1) + a + b;", so a downstream node
// can refer to x by name.
uint32_t ProgramTestNodeCode(uint32_t node, uint32_t context) {
  const types::TypeDescriptor& d = types::Descriptor(node);
  std::string value = "float4(0.25, 0.5, 0.75, 1)";
  // Input records lie 20 bytes apart. A class without inputs has a zero address there, and its
  // value stays the bare constant.
  for (uint32_t i = 0; d.inputs != 0 && i < d.input_count; ++i) {
    value += " + " + GuestString(FormatInputFloat4(d.inputs + 20 * i, 0, 0, 0, 0));
  }
  // The name is declared nowhere in the text, so the run-time compiler rejects the whole shader,
  // not only this node's line.
  if (types::ClassIdOf(node) == g_broken_class) value += " + no_such_value";
  for (uint32_t k = 0; k < types::kOutputCount; ++k) {
    // Output 0 is declared even when its kind is 0; the others need a nonzero kind. Declaring too
    // few would leave a linked input naming an unknown variable.
    if (k == 0 || d.output_kind[k] != 0u) AppendCode(context, "  float4 " + std::string(d.output_name[k]) + " = " + value + ";\n");
  }
  return 1;
}
TARN_GUEST_FUNCTION(ProgramTestNodeCode);

namespace {

using orvix::be;
// The class id whose describe slot receives ProgramTestRootCode in SetUp; all other ids receive
// ProgramTestNodeCode.
constexpr uint32_t kVariantRootClass = 1;

constexpr int32_t kPixelLevel = 14;  // xps_3_0

// Each test starts with one resource whose graph 0 holds the default material and whose graphs 1
// to 3 are empty, plus a zeroed draw state record at key_. No resource sits in an engine slot
// until a test calls EngineWithResource, so variant keys cannot be built before that.
class ProgramCacheTest : public RenderDeviceTest {
 protected:
  void SetUp() override {
    RenderDeviceTest::SetUp();
    if (HasFatalFailure()) return;
    // The class tables must be filled first, because the loop below overwrites their describe
    // slots and a later fill would undo it.
    types::DefinitionImageDataInit();
    for (uint32_t id = 0; id < types::kClassCount; ++id) {
      types::g_class_tables->classes[id].slots[types::kSlotDescribe] =
          id == kVariantRootClass ? TARN_GUEST_ADDRESS(ProgramTestRootCode) : TARN_GUEST_ADDRESS(ProgramTestNodeCode);
    }
    // Reset here because a test may end with a class still broken, as the fallback test does with
    // class 70.
    g_broken_class = 0xFFFFFFFF;
    ShaderTextsInit();
    ProgramBuildLockStaticInit();
    *g_pixel_shader_profile_id = kPixelLevel;
    *g_shared_programs_off = 0;
    *g_fallback_program_owner = 0;
    *g_current_variant_word = 0;
    // The resource has to exist before Graph(0) is used, since graph addresses are computed from
    // resource_.
    resource_ = NewResource();
    key_ = Zeroed(sizeof(DrawStateRecord));
    MaterialGraphCreateDefault(Graph(0));
    ASSERT_NE(At<MaterialGraph>(Graph(0)).root, 0u);
  }
  void TearDown() override {
    for (const uint32_t r : resources_) {
      // Whatever references a test has left on the resource, the count is forced to 1 so that the
      // single release below is the last one.
      At<RegisteredResource>(r).ref_count = 1;
      RegisteredResourceRelease(r);
    }
    // The engine is made on demand by EngineWithResource, so a test that never called it may have
    // none to destroy.
    if (*g_engine != 0) cache::EngineObjectDestroy();
    *g_fallback_program_owner = 0;
    types::DefinitionImageDataInit();  // the classes' own members back
    RenderDeviceTest::TearDown();
  }
  // Creates a resource with four empty graphs that name it as owner and records it for TearDown.
  // The owner is written before each release, and callers fill the graphs they need afterwards.
  uint32_t NewResource() {
    const uint32_t r = RegisteredResourceCreate(0, 0);
    EXPECT_NE(r, 0u);
    for (uint32_t i = 0; i < kMaterialGraphCount; ++i) {
      At<MaterialGraph>(MaterialGraphAddress(r, i)).owner = r;
      MaterialGraphRelease(MaterialGraphAddress(r, i));  // the new resource's variant block
    }
    resources_.push_back(r);
    return r;
  }
  // A resource of 0 means the fixture's own resource_, so most tests pass just the graph index.
  uint32_t Graph(uint32_t i, uint32_t resource = 0) { return MaterialGraphAddress(resource ? resource : resource_, i); }
  DrawStateRecord& Key() { return At<DrawStateRecord>(key_); }
  const VariantTable& Table(uint32_t graph) { return At<VariantTable>(VariantTableAddress(graph)); }
  // This is not a plain lookup: ProgramSetFind appends an entry when the table has none for the
  // key, so calling it can raise the table's count.
  uint32_t Entry(uint32_t graph, uint32_t pass = 0) { return ProgramSetFind(graph, key_, pass, 0); }
  // Gives 0 while the entry has no built pair. It goes through Entry, so it too may append an
  // entry.
  uint32_t PairOf(uint32_t graph, uint32_t pass = 0) { return At<VariantEntry>(Entry(graph, pass)).pair; }
  // A pair counts as built only with both shader records present; a zero pair is tested first
  // because it cannot be dereferenced.
  bool Complete(uint32_t pair) {
    return pair != 0 && At<BufferPairRecord>(pair).shader_b != 0u && At<BufferPairRecord>(pair).shader_a != 0u;
  }
  // The engine with the resource in its slot 3: object word 3 for every key of the resource's graphs.
  void EngineWithResource(uint32_t resource) {
    // An engine that already exists is kept and only slot 3 is replaced. The slot is written
    // directly, without adding a reference to the resource.
    if (*g_engine == 0) *g_engine = cache::EngineObjectCreate();
    ASSERT_NE(*g_engine, 0u);
    At<EngineObject>(*g_engine).resources[3].first = resource;
  }
  // Finds the engine's shared record for the graph and the current draw key. A result of 0 can
  // mean that no variant key could be built or that no record exists, so a test that expects 0
  // needs the owner in a slot to tell the two apart.
  uint32_t SharedRecord(uint32_t graph, uint32_t pass = 0) {
    const uint32_t identity = Zeroed(sizeof(ContainerKey));
    const uint32_t second = Zeroed(4);
    At<be<uint32_t>>(second) = pass;
    if (GraphVariantKeyBuild(graph, identity, key_, second, -1) == 0) return 0;
    return cache::ProgramFindEntry(*g_engine, identity, 0);
  }

  uint32_t resource_ = 0, key_ = 0;
  std::vector<uint32_t> resources_;
};

// The expected keys follow (12 * options + transform) * 8 + kind. Options add 1 for pass 0x8, 2
// for flag byte 0x20, 4 for B 0x4000 and 8 for B 0x8000. Pass 0x8 alone with lights gives 12 * 1 *
// 8 = 96; all four options with transform 1 and kind 4 give (12 * 15 + 1) * 8 + 4 = 1452.
TEST_F(ProgramCacheTest, KindTransformAndOptionBitsMakeTheKey) {
  // (key word A, key word B, light count, flag byte, pass) -> (kind, key).
  struct Case {
    const char* name;
    uint32_t a, b;
    uint8_t lights, flag_byte;
    uint32_t pass;
    uint32_t kind, key;
  };
  // Bits 30 and 31 of key word A outrank the light count: the last but one row has a light and is
  // still kind 4. Without those bits the count decides between kind 6 for none and kind 0 for
  // some. B 0x8 or 0x10 gives transform 1, and B 0x40 raises it to 2 only when one of them is
  // present.
  const Case cases[] = {
      {"no lights", 0, 0, 0, 0, 0, 6, 6},
      {"lights", 0, 0, 2, 0, 0, 0, 0},
      {"per pixel, B 0x1", 0x40000000, 0x1, 0, 0, 0, 4, 4},
      {"per pixel", 0x40000000, 0, 0, 0, 0, 5, 5},
      {"bit 30 wins over 31", 0xC0000000, 0x3, 0, 0, 0, 4, 4},
      {"shadowed, B 0x2", 0x80000000, 0x2, 0, 0, 0, 1, 1},
      {"shadowed, B 0x2 and 0x80000", 0x80000000, 0x80002, 0, 0, 0, 7, 7},
      {"shadowed, B 0x1", 0x80000000, 0x1, 0, 0, 0, 2, 2},
      {"shadowed, B 0x80000 alone", 0x80000000, 0x80000, 0, 0, 0, 3, 3},
      {"node matrix", 0, 0x8, 1, 0, 0, 0, 8},
      {"skin palette, no blend targets", 0, 0x10, 1, 0, 0, 0, 8},
      {"blend targets", 0, 0x18 | 0x40, 1, 0, 0, 0, 16},
      {"blend targets without a transform", 0, 0xE0, 1, 0, 0, 0, 0},
      {"pass 0x8", 0, 0, 1, 0, 0x8, 0, 96},
      {"flag byte 0x20", 0, 0, 1, 0x20, 0, 0, 192},
      {"B 0x4000", 0, 0x4000, 1, 0, 0, 0, 384},
      {"B 0x8000", 0, 0x8000, 1, 0, 0, 0, 768},
      {"everything", 0x40000000, 0xC019, 1, 0x20, 0x8, 4, (12 * 15 + 1) * 8 + 4},
      {"bits the key leaves out", 0x12345, 0x300, 0, 0x40, 0x37, 6, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The record is cleared for each row so that no bit of the previous row leaks into the key.
    Key() = DrawStateRecord{};
    Key().state_word = c.a;
    Key().flag_word = c.b;
    Key().zero_byte = c.lights;
    Key().flag_byte = c.flag_byte;
    EXPECT_EQ(ProgramLightingKind(key_), c.kind);
    EXPECT_EQ(ProgramKeyOf(key_, c.pass), c.key);
    const uint32_t kind = Zeroed(4);
    // The lookup is made through Graph(1), which has no nodes: finding or appending an entry needs
    // the graph's table, not a material.
    const uint32_t entry = ProgramSetFind(Graph(1), key_, c.pass, kind);
    ASSERT_NE(entry, 0u);
    EXPECT_EQ(At<VariantEntry>(entry).key, c.key);
    EXPECT_EQ(At<VariantEntry>(entry).owner, Graph(1));
    // The kind is stored in the top byte of the word, so kind 5 reads back as 0x05000000.
    EXPECT_EQ(At<be<uint32_t>>(kind), c.kind << 24) << "the kind word";
  }
  // Keys of equal kind, transform and options share one entry; a new key appends one.
  const uint32_t count = Table(Graph(1)).count;
  // Three lights with B 0x300 give key 0, which the "lights" row has already put in the table, so
  // even this first lookup leaves the count alone.
  Key() = DrawStateRecord{};
  Key().zero_byte = 3;
  Key().flag_word = 0x300;
  const uint32_t a = Entry(Graph(1));
  Key().zero_byte = 1;
  Key().state_word = 0x1234;
  EXPECT_EQ(Entry(Graph(1)), a);
  EXPECT_EQ(Table(Graph(1)).count, count);
  // B 0x10 gives transform 1 and 0x4000 gives option 4, so the key is (12 * 4 + 1) * 8 = 392,
  // which none of the rows above produced.
  Key().flag_word = 0x10 | 0x4000;
  Entry(Graph(1));
  EXPECT_EQ(Table(Graph(1)).count, count + 1);
}

// Checks the mapping in both directions. It is not one to one: B bits 3 and 4 both give feature
// 0x0200, so the way back has to pick one of them, and the second table pins that choice.
TEST_F(ProgramCacheTest, FeatureBitsFollowTheDrawStateAndItemFlagsGiveItBack) {
  // (state word, flag word, byte, flag byte, second state word) -> feature bits.
  struct Case {
    uint32_t state, flags;
    uint8_t byte, flag_byte;
    uint32_t second, bits;
  };
  // The last row sets many bits that must not count: state bits 0 to 29, B bits 2 and 20, every
  // flag byte bit but 0x20 and every second-word bit but bit 3. Only B bits 6, 14 and 15 come
  // through.
  const Case cases[] = {
      {0, 0, 0, 0, 0, 0},
      {0, 0, 0, 0, 1u << 3, 0x0008},
      {1u << 30, 0, 0, 0, 0, 0x0010},
      {0, 1u << 0, 0, 0, 0, 0x0020},
      {1u << 31, 0, 0, 0, 0, 0x0040},
      {0, 1u << 1, 0, 0, 0, 0x0080},
      {0, 0, 5, 0, 0, 0x0100},
      {0, 1u << 3, 0, 0, 0, 0x0200},
      {0, 1u << 4, 0, 0, 0, 0x0200},
      {0, 1u << 6, 0, 0, 0, 0x0400},
      {0, 0, 0, 0x20, 0, 0x0800},
      {0, 1u << 14, 0, 0, 0, 0x1000},
      {0, 1u << 15, 0, 0, 0, 0x2000},
      {0, 1u << 19, 0, 0, 0, 0x4000},
      {0x3FFFFFFF, (1u << 2) | (1u << 6) | (1u << 14) | (1u << 15) | (1u << 20), 0, 0xDF, 0xFFFFFFF7, 0x0400 | 0x1000 | 0x2000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bits);
    DrawStateRecord s{};
    s.state_word = c.state;
    s.flag_word = c.flags;
    s.zero_byte = c.byte;
    s.flag_byte = c.flag_byte;
    EXPECT_EQ(VariantFeatureBitsOf(s, c.second), c.bits);
  }
  // A draw item's flag word bit by bit: its draw state, whose feature bits are the item's flags.
  struct Item {
    uint32_t bit, state, flags, second;
    uint8_t byte, flag_byte;
  };
  // Item flag 10 comes back as B bit 5, while the table above reaches feature 0x0400 through bit
  // 6; either bit gives the feature. Item flag 11 also sets bit 1 of the second word, which adds
  // no feature bit.
  const Item items[] = {
      {3, 0, 0, 1u << 3, 0, 0},          {4, 1u << 30, 0, 0, 0, 0},   {5, 0, 1u << 0, 0, 0, 0},
      {6, 1u << 31, 0, 0, 0, 0},         {7, 0, 1u << 1, 0, 0, 0},    {8, 0, 0, 0, 1, 0},
      {9, 0, 1u << 3, 0, 0, 0},          {10, 0, 1u << 5, 0, 0, 0},   {11, 0, 0, 1u << 1, 0, 0x20},
      {12, 0, 1u << 14, 0, 0, 0},        {13, 0, 1u << 15, 0, 0, 0},  {14, 0, 1u << 19, 0, 0, 0},
      {2, 0, 0, 0, 0, 0},                {15, 0, 0, 0, 0, 0},
  };
  for (const Item& i : items) {
    SCOPED_TRACE(i.bit);
    DrawStateRecord s{};
    // Starts as a nonzero pattern so that a row expecting 0 fails if the function leaves the word
    // unwritten.
    uint32_t second = 0xFFFF;
    DrawStateOfItemFlags(1u << i.bit, s, second);
    EXPECT_EQ(uint32_t(s.state_word), i.state);
    EXPECT_EQ(uint32_t(s.flag_word), i.flags | 1u << 8) << "bit 8 always";
    EXPECT_EQ(second, i.second);
    EXPECT_EQ(s.zero_byte, i.byte);
    EXPECT_EQ(s.flag_byte, i.flag_byte);
    // Item bits 3 to 14 survive the round trip unchanged. Bits 2 and 15 stand for the flags on
    // either side of that range, which are dropped.
    const uint32_t feature = i.bit >= 3 && i.bit <= 14 ? 1u << i.bit : 0u;
    EXPECT_EQ(VariantFeatureBitsOf(s, second), feature);
  }
}

TEST_F(ProgramCacheTest, TheVariantKeyNamesTheOwnersObjectWordAndTheGraphsChannel) {
  const uint32_t out = Zeroed(sizeof(ContainerKey));
  const uint32_t second = Zeroed(4);
  At<be<uint32_t>>(second) = 1u << 3;
  Key().flag_word = 1u << 14;
  // The key's kind is the owner's object word, taken from an engine slot or the object directory.
  // With neither, the build reports 0.
  EXPECT_EQ(GraphVariantKeyBuild(Graph(2), out, key_, second, -1), 0u) << "neither registered nor in a slot";
  EngineWithResource(resource_);
  *g_current_variant_word = 0x1234;
  ASSERT_EQ(GraphVariantKeyBuild(Graph(2), out, key_, second, -1), 1u);
  const ContainerKey& k = At<ContainerKey>(out);
  EXPECT_EQ(k.kind, 3u) << "the engine slot's number";
  EXPECT_EQ(k.word0, 0x0008u | 0x1000u);
  // The channel fills the top byte and the low byte of the variant word the next one: channel 2
  // with 0x1234 gives 0x02340000, and the 0x12 is dropped.
  EXPECT_EQ(k.word1, (2u << 24) | (0x34u << 16)) << "channel 2, the variant word's low byte";
  EXPECT_EQ(k.origin, 0u);
  // A graph that is none of its owner's four, or that has no owner, gets no key.
  const uint32_t stray = Zeroed(sizeof(MaterialGraph));
  At<MaterialGraph>(stray).owner = resource_;
  EXPECT_EQ(GraphVariantKeyBuild(stray, out, key_, second, -1), 0u);
  At<MaterialGraph>(stray).owner = 0;
  EXPECT_EQ(GraphVariantKeyBuild(stray, out, key_, second, -1), 0u);
  EXPECT_EQ(GraphChannel(Graph(3)), 3);
}

TEST_F(ProgramCacheTest, TheMacroListFollowsKeyWordB) {
  // Room for four defines of 8 bytes each. The block is zeroed, so the first name of 0 ends the
  // list when names() reads it back.
  const uint32_t macros = Zeroed(4 * sizeof(orvix::console::ShaderDefine));
  auto names = [&] {
    std::vector<std::string> out;
    for (uint32_t i = 0; i < 4; ++i) {
      const orvix::console::ShaderDefine& d = At<orvix::console::ShaderDefine>(macros + 8 * i);
      if (d.name == 0u) break;
      out.push_back(&At<char>(d.name));
      EXPECT_NE(d.value, 0u);
    }
    return out;
  };
  // Whether the device supports the format decides if the extra macro is expected, so the test
  // holds on either kind of device.
  const bool format_missing = RenderFormatSupported(*g_device_record_pointer, kMacroFormat) == 0;
  std::vector<std::string> level{"MATERIAL_LEVEL"};
  if (format_missing) level.push_back("MATERIAL_NO_FLOAT_TARGET");
  ProgramBuildMacros(macros, key_);
  EXPECT_EQ(names(), level);
  Key().flag_word = DrawKeyBits::kBLightMacro;
  ProgramBuildMacros(macros, key_);
  // The light macro goes to the front and shifts the others, so the order of the list is checked
  // and not just its contents.
  level.insert(level.begin(), "MATERIAL_PIXEL_LIGHTS");
  EXPECT_EQ(names(), level);
}

TEST_F(ProgramCacheTest, TheFirstBindBuildsTheNextBindsThePairItBuilt) {
  // The owner is in no engine slot, so no variant key can be built and no shared record holds the
  // pair. That is why its count is 1 here, against 2 in the shared cache test.
  ASSERT_EQ(ProgramSetBind(Graph(0), key_, 0), 1u);
  const uint32_t pair = PairOf(Graph(0));
  ASSERT_TRUE(Complete(pair));
  EXPECT_EQ(At<BufferPairRecord>(pair).ref_count, 1u) << "the entry's reference";
  for (const uint32_t record : {uint32_t(At<BufferPairRecord>(pair).shader_b), uint32_t(At<BufferPairRecord>(pair).shader_a)}) {
    EXPECT_NE(At<GpuBufferRecord>(record).resource, 0u) << "a shader object";
    EXPECT_EQ(At<GpuBufferRecord>(record).ref_count, 1u);
  }
  EXPECT_EQ(At<MaterialGraph>(Graph(0)).build_lock, 0u);
  // The GPU memory count and the pair's address together show a second build: either would be
  // expected to change if new shader objects were made.
  const uint32_t memory = *g_gpu_memory_count;
  ASSERT_EQ(ProgramSetBind(Graph(0), key_, 0), 1u);
  EXPECT_EQ(PairOf(Graph(0)), pair) << "nothing built again";
  EXPECT_EQ(*g_gpu_memory_count, memory);
}


// The lock has to be held by another thread, since a critical section lets its owner enter again.
// While that thread runs, the checks are EXPECT: an ASSERT would return early and destroy a thread
// that is still joinable, which ends the program.
TEST_F(ProgramCacheTest, ABuildLockHeldElsewhereGivesZeroAtOnceAndTheNextBindBuilds) {
  std::promise<void> held, done;
  std::thread other([&] {
    orvix::console::RtlEnterCriticalSection(g_program_build_lock.address());
    held.set_value();
    done.get_future().wait();
    orvix::console::RtlLeaveCriticalSection(g_program_build_lock.address());
  });
  // Waits until the other thread really owns the lock; without this the bind could run first and
  // build.
  held.get_future().wait();
  // The bind must return instead of waiting. The other thread lets go only after done is set
  // further down, so a waiting bind would hang the test.
  EXPECT_EQ(ProgramSetBind(Graph(0), key_, 0), 0u);
  EXPECT_EQ(Table(Graph(0)).count, 1u) << "the entry is made";
  EXPECT_EQ(PairOf(Graph(0)), 0u) << "nothing built";
  EXPECT_EQ(At<MaterialGraph>(Graph(0)).build_lock, 0u) << "not failed: tried again later";
  done.set_value();
  other.join();
  EXPECT_EQ(ProgramSetBind(Graph(0), key_, 0), 1u);
  EXPECT_TRUE(Complete(PairOf(Graph(0))));
}

// The graph's build_lock doubles as the failed flag: 1 after a compile error, and left at 0 when
// the lock was merely busy.
TEST_F(ProgramCacheTest, AFailedCompileMarksTheSetAndItIsNotTriedAgain) {
  g_broken_class = 70;  // the default graph's light node
  EXPECT_EQ(ProgramSetBind(Graph(0), key_, 0), 0u);
  EXPECT_EQ(At<MaterialGraph>(Graph(0)).build_lock, 1u);
  EXPECT_EQ(PairOf(Graph(0)), 0u);
  // The node code compiles again from here on, so the second refusal can come only from the flag
  // and not from another failed compile.
  g_broken_class = 0xFFFFFFFF;
  const uint32_t memory = *g_gpu_memory_count;
  EXPECT_EQ(ProgramSetBind(Graph(0), key_, 0), 0u) << "a failed set binds nothing";
  EXPECT_EQ(*g_gpu_memory_count, memory) << "and builds nothing";
}

TEST_F(ProgramCacheTest, AFailedCompileTakesTheFallbackMaterialsText) {
  const uint32_t fallback = NewResource();
  // The fallback sits in graph 0 of a separate resource, so it is not one of the bound graph's own
  // sets.
  FallbackMaterialDefine(Graph(0, fallback));
  *g_fallback_program_owner = fallback;
  EngineWithResource(resource_);
  // Class 70 stays broken through the whole bind, so success means that the text finally compiled
  // came from somewhere other than the graph's own nodes.
  g_broken_class = 70;
  ASSERT_EQ(ProgramSetBind(Graph(0), key_, 0), 1u);
  EXPECT_EQ(At<MaterialGraph>(Graph(0)).build_lock, 0u);
  EXPECT_TRUE(Complete(PairOf(Graph(0))));
  // The owner is in slot 3, so a variant key can be built and the 0 really means that no record
  // was added.
  EXPECT_EQ(SharedRecord(Graph(0)), 0u) << "fallback programs stay out of the shared cache";
}

TEST_F(ProgramCacheTest, ABuildPrebuildsTheOwnersOtherSetsAndTheDerivedKeys) {
  BuiltinMaterialDefineB(Graph(1));  // five sources
  BuiltinMaterialDefineC(Graph(3));
  ASSERT_EQ(At<MaterialGraph>(Graph(2)).node_count, 0u);
  Key().state_word = DrawKeyBits::kAShadowed;
  Key().flag_word = DrawKeyBits::kBSecond;
  Key().zero_byte = 2;
  ASSERT_EQ(ProgramSetBind(Graph(0), key_, 0), 1u);
  // The same key, the derived key of light count 1 without the light words and pass 0x2C, the key
  // with key word B's 0x80000 turned, and the shadowed key without B's 0x3.
  DrawStateRecord derived{};
  // With one light the kind is 0, and of pass 0x2C only bit 0x8 enters the key, as option 1, so
  // this key is 96.
  derived.zero_byte = 1;
  const uint32_t derived_key = Zeroed(sizeof(DrawStateRecord));
  At<DrawStateRecord>(derived_key) = derived;
  // The last two are written out in the key formula with options 0 and transform 0: kind 7 is
  // shadowed with B 0x2 and 0x80000, and kind 3 is shadowed with 0x80000 alone.
  const uint32_t keys[] = {ProgramKeyOf(key_, 0), ProgramKeyOf(derived_key, 0x2C), (12 * 0 + 0) * 8 + 7,
                           (12 * 0 + 0) * 8 + 3};
  for (const uint32_t graph : {Graph(0), Graph(1), Graph(3)}) {
    SCOPED_TRACE(graph);
    for (const uint32_t key : keys) {
      bool built = false;
      // The table is walked by hand, 12 bytes an entry, because Entry() would append a missing key
      // and so hide that it was never pre-built.
      for (uint32_t i = 0; i < Table(graph).count; ++i) {
        const VariantEntry& e = At<VariantEntry>(Table(graph).entries + 12 * i);
        built |= e.key == key && Complete(e.pair);
      }
      EXPECT_TRUE(built) << "key " << key;
    }
  }
  EXPECT_EQ(Table(Graph(2)).count, 0u) << "a set of fewer than two sources is left";
}

TEST_F(ProgramCacheTest, TheSharedCacheHitsFlushesAStaleRecordAndCanBeSwitchedOff) {
  EngineWithResource(resource_);
  // The stamp is copied into the record's carried field when the program is built, and a later
  // bind compares the two to decide whether the record still fits.
  At<MaterialGraph>(Graph(0)).stamp = 5;
  ASSERT_EQ(ProgramSetBind(Graph(0), key_, 0), 1u);
  const uint32_t record = SharedRecord(Graph(0));
  ASSERT_NE(record, 0u);
  const uint32_t pair = PairOf(Graph(0));
  EXPECT_EQ(At<ProgramEntry>(record).object, pair);
  EXPECT_EQ(At<ProgramEntry>(record).carried, 5u) << "the set's registry key";
  EXPECT_EQ(At<BufferPairRecord>(pair).ref_count, 2u) << "the record's and the entry's";

  // A hit: the set's table emptied, the next bind takes the record's pair without a compile.
  ProgramTableRelease(VariantTableAddress(Graph(0)));
  // Emptying the table dropped the entry's reference only. The record's own reference keeps the
  // pair alive, so the same address must come back.
  const uint32_t memory = *g_gpu_memory_count;
  ASSERT_EQ(ProgramSetBind(Graph(0), key_, 0), 1u);
  EXPECT_EQ(PairOf(Graph(0)), pair);
  EXPECT_EQ(*g_gpu_memory_count, memory);

  // Another registration (another stamp): the record is stale, flushed and rebuilt.
  ProgramTableRelease(VariantTableAddress(Graph(0)));
  At<MaterialGraph>(Graph(0)).stamp = 6;
  ASSERT_EQ(ProgramSetBind(Graph(0), key_, 0), 1u);
  const uint32_t rebuilt = PairOf(Graph(0));
  EXPECT_TRUE(Complete(rebuilt));
  EXPECT_EQ(SharedRecord(Graph(0)), record) << "the same record, replaced";
  EXPECT_EQ(At<ProgramEntry>(record).object, rebuilt);
  EXPECT_EQ(At<ProgramEntry>(record).carried, 6u);

  // Switched off: the build compiles and leaves the record alone.
  ProgramTableRelease(VariantTableAddress(Graph(0)));
  *g_shared_programs_off = 1;
  ASSERT_EQ(ProgramSetBind(Graph(0), key_, 0), 1u);
  // The comparison is sound because the record still holds a reference to the earlier pair, so its
  // address cannot have been given to the new one.
  EXPECT_NE(PairOf(Graph(0)), rebuilt);
  EXPECT_TRUE(Complete(PairOf(Graph(0))));
  EXPECT_EQ(At<ProgramEntry>(record).object, rebuilt);
  *g_shared_programs_off = 0;
}

TEST_F(ProgramCacheTest, VariantPreparationSharesItemPairsOfItsStampAndBuildsTheRest) {
  // A directory of one element (object word 9) for the resource, and three items of the engine:
  // one of channel 0 ready with the graph's stamp, one of channel 0 with another flag word and no
  // pair, one of channel 1.
  const uint32_t directory = Zeroed(sizeof(core::IdRegistry));
  const uint32_t entries = Zeroed(sizeof(core::IdRegistryEntry));
  At<core::IdRegistry>(directory).entry_count = 1;
  At<core::IdRegistry>(directory).entries = entries;
  At<core::IdRegistryEntry>(entries).id = 9;
  At<core::IdRegistryEntry>(entries).object = resource_;
  *core::g_object_directory = directory;
  // Creates the engine but leaves slot 3 empty, so the object word can only come from the
  // directory, as 9.
  EngineWithResource(0);
  At<MaterialGraph>(Graph(0)).stamp = 4;
  // A hand-made pair: two zeroed shader records make it look complete without compiling. Its count
  // of 1 stands for the item's reference, so sharing it must raise the count to 2.
  const uint32_t ready = BufferPairCreate();
  At<BufferPairRecord>(ready).ref_count = 1;
  At<BufferPairRecord>(ready).shader_b = Zeroed(sizeof(GpuBufferRecord));
  At<BufferPairRecord>(ready).shader_a = Zeroed(sizeof(GpuBufferRecord));
  struct Item {
    uint32_t flags, channel, pair;
  };
  // The third item has a ready pair too, but it belongs to channel 1, so preparing Graph(0) must
  // pass over it and end with two entries.
  const Item items[] = {{1u << 5, 0, ready}, {1u << 12, 0, 0}, {0, 1, ready}};
  for (uint32_t i = 0; i < 3; ++i) {
    const uint32_t item = Zeroed(sizeof(ProgramEntry));
    ProgramEntry& it = At<ProgramEntry>(item);
    it.key.kind = 9;
    it.key.word0 = items[i].flags;
    it.key.word1 = items[i].channel << kVariantChannelShift;
    it.object = items[i].pair;
    // Equal to the graph's stamp of 4, which is what allows the ready pair to be shared.
    it.carried = 4;
    ASSERT_TRUE(cache::ProgramEntryInsert(*g_engine + uint32_t(offsetof(EngineObject, programs)), i, item));
  }
  *g_current_variant_word = 0x77;

  // With the build lock set, the ready item's pair is still shared.
  At<MaterialGraph>(Graph(0)).build_lock = 1;
  // The build lock stops compiling only. The first item's pair is taken over, while the second
  // item gets an entry with no pair.
  GraphVariantPrepare(Graph(0), 0);
  ASSERT_EQ(Table(Graph(0)).count, 2u) << "one entry per item of the channel";
  EXPECT_EQ(At<VariantEntry>(Table(Graph(0)).entries).pair, ready);
  EXPECT_EQ(At<BufferPairRecord>(ready).ref_count, 2u);
  EXPECT_EQ(At<VariantEntry>(Table(Graph(0)).entries + 12).pair, 0u) << "nothing built";
  EXPECT_EQ(*g_current_variant_word, 0x77u) << "given back";

  At<MaterialGraph>(Graph(0)).build_lock = 0;
  // The second run finds both entries by key and adds none. The count on the ready pair stays 2,
  // so it is not referenced again, and only the empty entry is compiled.
  GraphVariantPrepare(Graph(0), 0);
  EXPECT_EQ(At<BufferPairRecord>(ready).ref_count, 2u) << "a ready entry is left";
  EXPECT_TRUE(Complete(At<VariantEntry>(Table(Graph(0)).entries + 12).pair)) << "built";
  EXPECT_EQ(Table(Graph(1)).count, 0u);
  *core::g_object_directory = 0;
}

TEST_F(ProgramCacheTest, WithoutABuildBufferTheBuildFailsAndTheFlagStays) {
  // The entry is made before the heap is filled, since appending to the table may itself need
  // memory.
  const uint32_t entry = Entry(Graph(0));
  std::vector<uint32_t> filler;
  // Leave less than the build buffer's size in the heap.
  for (uint32_t b; (b = core::NewLocked(0x100000)) != 0;) filler.push_back(b);
  EXPECT_EQ(ProgramSetBuild(Graph(0), key_, 0, 1, -1, entry, 0), 0u);
  // The blocks are given back before the checks, so later work and TearDown have a heap to use.
  for (const uint32_t b : filler) core::HeapFreeLocked(b);
  // Running out of memory is not recorded as a failed compile, so the set is not shut out of later
  // builds.
  EXPECT_EQ(At<MaterialGraph>(Graph(0)).build_lock, 0u);
  EXPECT_EQ(At<VariantEntry>(entry).pair, 0u);
}

TEST_F(ProgramCacheTest, TheParameterRefreshTakesTheColourSourcesAndTheEnvironment) {
  BuiltinMaterialDefineB(Graph(0, NewResource()));
  const uint32_t owner = resources_.back();
  const uint32_t set = Graph(0, owner);
  // Class 70 is the first colour source: colour (1, 2, 3), fourth 4, intensity 0.5.
  uint32_t light = 0;
  for (uint32_t i = 0; i < At<MaterialGraph>(set).node_count; ++i) {
    const uint32_t n = At<be<uint32_t>>(At<MaterialGraph>(set).nodes + 4 * i);
    if (types::ClassIdOf(n) == 70) light = n;
  }
  ASSERT_NE(light, 0u);
  ColourSourceNode& c = At<ColourSourceNode>(light);
  c.colour[0] = 1.0f, c.colour[1] = 2.0f, c.colour[2] = 3.0f, c.fourth = 4.0f, c.intensity = 0.5f;
  // Bits 0x6000 are there to be cleared and 0x12 to survive, which shows that the refresh changes
  // only its own bits.
  At<RegisteredResource>(owner).header_word = 0x6000u | 0x12u;
  ProgramSetUpdateParams(set);
  // The intensity scales the three colour components but not the fourth: 1, 2 and 3 times 0.5,
  // then 4 as it is.
  const float expected[] = {0.5f, 1.0f, 1.5f, 4.0f};
  for (uint32_t k = 0; k < 4; ++k) EXPECT_EQ(float(At<MaterialGraph>(set).colours[0][k]), expected[k]);
  EXPECT_EQ(uint32_t(At<RegisteredResource>(owner).header_word), 0x12u) << "no environment: the bits cleared";
  // An environment object of class 90 at the root's link 15.
  const uint32_t environment = types::CreateObjectByType(set, 90);
  types::CheckedInput(At<MaterialGraph>(set).root, 15)->source = environment;  // as a loaded link
  ProgramSetUpdateParams(set);
  // With the environment linked, 0x1000 and 0x4000 are set while 0x2000 stays clear; the rest of
  // the word is kept.
  EXPECT_EQ(uint32_t(At<RegisteredResource>(owner).header_word), 0x12u | 0x1000u | 0x4000u);
  // Only the first set of an owner refreshes the owner's bits.
  At<RegisteredResource>(owner).header_word = 0;
  // The environment is still linked in graph 0, yet refreshing graph 1 leaves the cleared word at
  // 0.
  ProgramSetUpdateParams(Graph(1, owner));
  EXPECT_EQ(uint32_t(At<RegisteredResource>(owner).header_word), 0u);
}
}  // namespace
}  // namespace tarn::render::test
