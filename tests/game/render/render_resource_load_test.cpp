// Shader sets and material resources written by the tool and loaded through the resource
// registry: the removal of entries that have no shader, counts the block cannot hold, the shaders'
// code as the graphics library keeps it and as the microcode analysis reads it; materials of each
// kind with their defaults, texture references that resolve, fall back to the placeholder or stay
// empty, and the release and collector rule of kinds.
#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <vector>

#include "bridge/guest_function.h"
#include "game/core/heap.h"
#include "game/core/resource_registry.h"
#include "game/render/batches/shader_key_table.h"
#include "game/render/device_lock.h"
#include "game/render/gpu_buffer.h"
#include "game/render/resources/material_resource.h"
#include "game/render/resources/resource_ref_list.h"
#include "game/render/resources/shader_set_load.h"
#include "game/render/resources/texture.h"
#include "game/render/resources/texture_slot_services.h"
#include "game/render/shader_records.h"
#include "include/orvix/graphics/pipeline/shader/shader.h"
#include "orvix/console/graphics.h"
#include "tests/support/data_archive_fixture.h"
#include "tests/support/directory_block.h"
#include "tests/support/log_capture.h"
#include "tools/microcode/compiled_shader.h"
#include "tools/microcode/microcode_builder.h"
#include "tools/render_resources/render_resource_writer.h"

namespace tarn::render {
namespace {

namespace console = orvix::console;
namespace gt = orvix::graphics::test;
using Bytes = std::vector<uint8_t>;

// Each test numbers its blocks upward from here. The six material cases take 0x700 to 0x705, well
// below the 0x7F0 to 0x7F2 used for the things they refer to.
constexpr uint32_t kFirstId = 0x700;

// Builds a small vertex shader of one fetch into register 1 and one export of that register. The
// maximum of a value with itself is the value, so kMax serves as a plain move. The single fetch is
// what the analysis later reports as one vertex binding.
Bytes VertexCode() {
  using namespace orvix::graphics::test;
  MicrocodeBuilder b;
  b.Exec({VertexFetch({.dest = 1}), VectorAlu(AluVectorOpcode::kMax, Export(62), {Reg(1), Reg(1)})},
         {.opcode = ControlFlowOpcode::kExecEnd});
  CompiledShader s;
  s.type = console::kGpuShaderTypeVertex;
  s.words = b.Build();
  // The input entry is built from the word of slot 0, which holds the fetch because that is the
  // first instruction given to Exec. Putting another instruction ahead of it would make this entry
  // refer to the wrong one.
  s.inputs = {{b.SlotWord(0), 0, 0}};
  return CompiledShaderCode(s);
}

// The pixel shader only moves constant 0 to export 0. It has no vertex fetch, so the analysis is
// expected to find no bindings in it.
Bytes PixelCode() {
  using namespace orvix::graphics::test;
  MicrocodeBuilder b;
  b.Exec({VectorAlu(AluVectorOpcode::kMax, Export(0), {Const(0), Const(0)})}, {.opcode = ControlFlowOpcode::kExecEnd});
  CompiledShader s;
  s.type = console::kGpuShaderTypePixel;
  s.register_count = 2;
  s.words = b.Build();
  return CompiledShaderCode(s);
}

// Every test writes its blocks into an archive, opens it, and loads them by id through the
// registry, so the loaders run in the way the registry calls them and not as direct calls.
class RenderResourceLoadTest : public tarn::test::DataArchiveTest {
 protected:
  void SetUp() override {
    DataArchiveTest::SetUp();
    // The device lock is set up and the memory count zeroed before any shader is made, which lets
    // the tests compare the count with 0 as an absolute figure.
    DeviceLockStaticInit();
    *g_gpu_memory_count = 0;
    // The handler table sits inside the registry's guest record, so its address is the registry's
    // plus the member's offset. The loaders are registered by guest address, one for each resource
    // type.
    const uint32_t handlers = registry() + uint32_t(offsetof(core::ResourceRegistry, load_handlers));
    ASSERT_TRUE(core::ResourceHandlerRegister(handlers, kShaderSetType, TARN_GUEST_ADDRESS(ShaderSetLoadFromStream)));
    ASSERT_TRUE(core::ResourceHandlerRegister(handlers, kMaterialResourceType, TARN_GUEST_ADDRESS(MaterialLoadFromStream)));
  }
  // The stream type is named for materials but carries any kind of block here, shader sets and
  // reference lists included. The type field alone decides which loader receives it.
  struct Block {
    uint32_t id;
    uint16_t type;
    tools::MaterialStream stream;
  };
  bool OpenBlocks(const std::vector<Block>& blocks) {
    tools::DataArchiveWriter w;
    // The byte count is passed next to the words because a stream can end inside a word, as the
    // one made of a U8 and a U16 does further down.
    for (const Block& b : blocks) w.Add(b.id, b.type, std::span<const uint32_t>(b.stream.words), b.stream.bytes);
    return Open(w);
  }
  // Acquiring only files the request against a slot, and the loader's result is in the slot after
  // RegistryRunPending has run. A return of 0 therefore means either that the request was not
  // accepted or that the loader produced nothing.
  uint32_t Load(uint32_t id) {
    const uint32_t slot = NewSlot();
    if (core::RegistryAcquireById(registry(), id, core::RequestState::kAddReference, 0, slot) != 1) return 0;
    core::RegistryRunPending(registry());
    return Slot(slot);
  }
  ShaderKeyTable& T(uint32_t table) { return At<ShaderKeyTable>(table); }
  uint32_t Value(uint32_t table, uint32_t i) { return At<orvix::be<uint32_t>>(ShaderKeyTableValue(T(table), i)); }
  ShaderKey Key(uint32_t table, uint32_t i) { return At<ShaderKey>(ShaderKeyTableKey(T(table), i)); }
  // The code the graphics library holds for a shader record.
  Bytes ShaderBytes(uint32_t record, bool vertex) {
    // The library is asked twice: with a buffer of 0 it only reports the size, and the second call
    // copies the code. The size and the buffer are guest blocks because the calls take guest
    // addresses, and the bytes are copied out before both blocks are freed.
    const uint32_t shader = At<GpuBufferRecord>(record).resource;
    const uint32_t size = core::NewLockedZeroed(4);
    vertex ? console::GpuShaderGetFunctionB(shader, 0, size) : console::GpuShaderGetFunctionA(shader, 0, size);
    const uint32_t n = At<orvix::be<uint32_t>>(size);
    // Code of size 0 still gets a block of 4 bytes, so no allocation of zero bytes is requested.
    const uint32_t buffer = core::NewLockedZeroed(n == 0 ? 4 : n);
    vertex ? console::GpuShaderGetFunctionB(shader, buffer, size) : console::GpuShaderGetFunctionA(shader, buffer, size);
    Bytes out(n);
    for (uint32_t i = 0; i < n; ++i) out[i] = At<uint8_t>(buffer + i);
    core::HeapFreeLocked(buffer);
    core::HeapFreeLocked(size);
    return out;
  }
};

// Each case loads a set with some entries that give no shader and checks three things: which keys
// are left and in what order, that the library holds the same bytes that were written, and that
// those bytes can be analysed as microcode.
TEST_F(RenderResourceLoadTest, ShaderSetsLoseTheirEmptyEntriesAndKeepTheirCodeAndKeys) {
  const Bytes vertex = VertexCode(), pixel = PixelCode();
  Bytes broken = vertex;
  broken[0] ^= 0xFF;  // not compiled code: the build fails
  struct Case {
    const char* name;
    tools::ShaderSetDesc set;
    std::vector<uint32_t> keys;  // of the entries left, in order
  };
  auto entry = [](const Bytes& code, uint32_t key) {
    tools::ShaderSetEntryDesc e;
    e.code = code;
    e.key = key;
    return e;
  };
  auto set = [](uint8_t kind, std::vector<tools::ShaderSetEntryDesc> entries) {
    tools::ShaderSetDesc d;
    d.kind = kind;
    d.entries = std::move(entries);
    return d;
  };
  // An entry without a shader is replaced by the last one, and the same slot is then looked at
  // again. With keys 1, 2, 3 where 1 is broken and 3 is empty, 3 moves into slot 0, fails as well,
  // and 2 takes its place, leaving only 2. The expected keys depend on this order, so a removal
  // that shifted entries down or skipped the moved one would fail here.
  const std::vector<Case> cases = {
      {"middle entry empty: the third moves into its slot",
       set(0, {entry(vertex, 0x11), entry({}, 0x22), entry(vertex, 0x33)}),
       {0x11, 0x33}},
      {"last two fail", set(0, {entry(vertex, 0x11), entry(vertex, 0x12), entry(broken, 0x13), entry({}, 0)}), {0x11, 0x12}},
      {"first fails: the last moves in and is looked at in turn", set(0, {entry(broken, 1), entry(vertex, 2), entry({}, 3)}), {2}},
      {"pixel shaders", set(1, {entry(pixel, 0xA), entry(pixel, 0xB)}), {0xA, 0xB}},
      {"nothing left", set(1, {entry({}, 0), entry(broken, 5)}), {}},
  };
  std::vector<Block> blocks;
  for (uint32_t i = 0; i < cases.size(); ++i) blocks.push_back({kFirstId + i, kShaderSetType, tools::WriteShaderSet(cases[i].set)});
  ASSERT_TRUE(OpenBlocks(blocks));
  for (uint32_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    const bool is_vertex = cases[i].set.kind == 0;
    const uint32_t table = Load(kFirstId + i);
    ASSERT_NE(table, 0u);
    ASSERT_EQ(T(table).count, cases[i].keys.size());
    for (uint32_t e = 0; e < cases[i].keys.size(); ++e) {
      EXPECT_EQ(Key(table, e).word0, cases[i].keys[e]);
      EXPECT_EQ(Key(table, e).word1, 0u) << "the second key word of a loaded entry";
      // The value next to a key is the address of the record that holds the shader, and a 0 here
      // would mean that an entry without a shader was kept.
      const uint32_t record = Value(table, e);
      ASSERT_NE(record, 0u);
      const Bytes held = ShaderBytes(record, is_vertex);
      EXPECT_EQ(held, is_vertex ? vertex : pixel);
      // The microcode is the code's last words; the analysis finds the vertex fetch.
      const console::GpuShaderCode* header = reinterpret_cast<const console::GpuShaderCode*>(held.data());
      const uint32_t words = header->microcode_words;
      // This has to hold before the copy below: with more microcode than bytes, the subtraction
      // from held.size() would wrap around and the read would start outside the buffer.
      ASSERT_LE(4 * words, held.size());
      std::vector<uint32_t> microcode(words);
      std::memcpy(microcode.data(), held.data() + held.size() - 4 * words, 4 * words);
      // The words were copied byte for byte from guest data, so they are still big-endian, and the
      // analysis is told so instead of the words being swapped first.
      orvix::graphics::Shader shader(is_vertex ? orvix::graphics::xenos::ShaderType::kVertex
                                               : orvix::graphics::xenos::ShaderType::kPixel,
                                     0, microcode.data(), microcode.size(), std::endian::big);
      orvix::graphics::StringBuffer listing;
      shader.AnalyzeUcode(listing);
      EXPECT_TRUE(shader.is_ucode_analyzed());
      EXPECT_EQ(shader.vertex_bindings().size(), is_vertex ? 1u : 0u);
    }
    // The count covers all shaders alive, so the case with nothing left can expect exactly 0 only
    // because each earlier set was released at the end of its turn.
    EXPECT_EQ(*g_gpu_memory_count > 0u, !cases[i].keys.empty()) << "the shaders left are counted";
    // The count is set by hand so that the single release below is the last one and frees the
    // table with its shaders, whatever number of references the load left.
    T(table).reference_count = 1;
    ShaderSetRelease(table, is_vertex ? ShaderSetKind::kVertex : ShaderSetKind::kPixel);
  }
  EXPECT_EQ(*g_gpu_memory_count, 0u) << "every shader given back";
}

// Three blocks promise more than they hold or cannot be built. The first two still give a table,
// with one entry and with none, and the third gives nothing.
TEST_F(RenderResourceLoadTest, ShaderSetsThatCannotBeReadWholeEndWhereTheirBytesEnd) {
  const Bytes vertex = VertexCode();
  // The last field overrides the count written to the block, so the loader is told of 300 entries
  // while the bytes end after the first. Only the entry that is really there may appear in the
  // table.
  tools::ShaderSetDesc many{0, {{vertex, 1, std::nullopt}}, uint16_t(300)};  // 300 entries claimed, one there
  tools::ShaderSetDesc oversized{0, {{vertex, 7, 0x10000}}, std::nullopt};
  tools::MaterialStream kind2;
  kind2.U8(2).U16(1);
  ASSERT_TRUE(OpenBlocks({{kFirstId, kShaderSetType, tools::WriteShaderSet(many)},
                          {kFirstId + 1, kShaderSetType, tools::WriteShaderSet(oversized)},
                          {kFirstId + 2, kShaderSetType, kind2}}));
  // The capture starts before the loads so that their messages are counted. At least one has to
  // report a read past the block.
  orvix::test::LogCapture log;
  const uint32_t a = Load(kFirstId);
  ASSERT_NE(a, 0u) << "a set of 256 or more entries ends";
  EXPECT_EQ(T(a).count, 1);
  EXPECT_EQ(Key(a, 0).word0, 1u);
  const uint32_t b = Load(kFirstId + 1);
  ASSERT_NE(b, 0u);
  EXPECT_EQ(T(b).count, 0) << "a code size past the block builds nothing";
  EXPECT_EQ(Load(kFirstId + 2), 0u) << "kind 2 makes nothing";
  // The table with no entries is released too, since it exists as a block even though no shader
  // was built. The kind 2 block gave no table, so it has no place in this list.
  for (uint32_t t : {a, b}) {
    T(t).reference_count = 1;
    ShaderSetRelease(t, ShaderSetKind::kVertex);
  }
  EXPECT_GT(log.Count("passes the block"), 0u);
  EXPECT_EQ(*g_gpu_memory_count, 0u);
}

tools::MaterialResourceDesc Material(uint8_t kind) {
  tools::MaterialResourceDesc m;
  m.byte2 = 0x12;
  m.byte3 = 0x34;
  m.value4 = 500;
  m.value6 = 6;
  m.value8 = 64;
  m.byte10 = 0x80;
  for (uint32_t i = 0; i < 11; ++i) m.words12[i] = std::bit_cast<uint32_t>(float(i) + 0.25f);
  m.byte64 = 3;
  for (uint32_t i = 0; i < 22; ++i) m.words68[i] = std::bit_cast<uint32_t>(100.0f + float(i));
  m.kind = kind;
  m.value158 = 77;
  for (uint32_t i = 0; i < 7; ++i) m.trailer[i] = std::bit_cast<uint32_t>(-1.0f - float(i));
  return m;
}

TEST_F(RenderResourceLoadTest, MaterialsReadTheirFieldsByKind) {
  constexpr uint32_t kRefListId = 0x7F0, kTextureId = 0x7F1, kMissingId = 0x7F2;
  struct Case {
    const char* name;
    tools::MaterialResourceDesc desc;
    bool placeholder;
  };
  // The placeholder flag is false in every row, so all the kind 1 materials are expected to end
  // with an empty attachment. The texture ids are filled in by index just below, so the order of
  // the first four rows has to stay as it is.
  std::vector<Case> cases = {{"kind 1, no id", Material(1), false},
                             {"kind 1, a reference list", Material(1), false},
                             {"kind 1, an id not in the archive", Material(1), false},
                             {"kind 1, a texture whose block builds nothing", Material(1), false},
                             {"kind 2", Material(2), false},
                             {"kind 3", Material(3), false}};
  cases[1].desc.texture_id = kRefListId;
  cases[2].desc.texture_id = kMissingId;
  cases[3].desc.texture_id = kTextureId;
  std::vector<Block> blocks;
  for (uint32_t i = 0; i < cases.size(); ++i) {
    blocks.push_back({kFirstId + i, kMaterialResourceType, tools::WriteMaterialResource(cases[i].desc)});
  }
  tools::MaterialStream ref_list;
  ref_list.U32(0);
  blocks.push_back({kRefListId, kResourceRefListType, ref_list});
  blocks.push_back({kTextureId, kTextureResourceType, tools::MaterialStream{}});  // empty: never built
  ASSERT_TRUE(OpenBlocks(blocks));
  // The placeholder is a bare record with a count of 5. A reference taken or given back by mistake
  // during the loop would move it away from 5, which is checked after the loop.
  const uint32_t placeholder = core::NewLockedZeroed(sizeof(TextureRecord));
  At<TextureRecord>(placeholder).ref_count = 5;
  *g_placeholder_texture = placeholder;
  for (uint32_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    const tools::MaterialResourceDesc& d = cases[i].desc;
    const uint32_t material = Load(kFirstId + i);
    ASSERT_NE(material, 0u);
    const MaterialResource& m = At<MaterialResource>(material);
    // The names cross over here: byte 2 of the stream lands in the field called kind, while the
    // stream's own kind, which decides how the rest is read, lands in layout.
    EXPECT_EQ(m.kind, d.byte2);
    EXPECT_EQ(m.draw_blend, d.byte3);
    EXPECT_EQ(m.budget, d.value4);
    EXPECT_EQ(m.rate, d.value6);
    EXPECT_EQ(m.capacity, d.value8);
    EXPECT_EQ(m.shape_space, d.byte10);
    // The words from 12 on were written as their index plus 0.25, so 2.25 is the third of them,
    // 9.25 the tenth and 10.25 the last.
    EXPECT_EQ(float(m.shape_third), 2.25f);
    EXPECT_EQ(uint32_t(m.word24), d.words12[3]);
    EXPECT_EQ(float(m.acceleration_variation), 9.25f);
    EXPECT_EQ(float(m.middle_key_fraction), 10.25f);
    EXPECT_EQ(m.shaping_mode, d.byte64);
    EXPECT_EQ(float(m.shaped_value), 100.0f);
    // The words from 68 on were written as 100 plus their index, so 121 is the last of the 22 and
    // shows that the whole run was read in step.
    EXPECT_EQ(float(m.second_keys[5]), 121.0f);
    EXPECT_EQ(m.layout, d.kind);
    EXPECT_EQ(m.ref_count, 1);
    if (d.kind == 1) {
      EXPECT_EQ(uint32_t(m.attachment), cases[i].placeholder ? placeholder : 0u);
      EXPECT_EQ(m.limit, kMaterialDefaultLimit) << "the trailing fields keep their defaults";
      EXPECT_EQ(m.orientation_flags, 0);
      EXPECT_EQ(float(m.spin_weights[0]), kMaterialDefaultZero);
      EXPECT_EQ(float(m.spin_variation), kMaterialDefaultLast);
    } else {
      EXPECT_EQ(uint32_t(m.attachment), 0u);
      EXPECT_EQ(m.limit, kMaterialDefaultLimit);
      // Kinds 2 and 3 carry the trailing fields in the stream, so 77 arrives here, while the limit
      // keeps its default for them as it does for kind 1.
      EXPECT_EQ(m.orientation_flags, 77);
      // The trailer was written as -1 to -7 in stream order. The first three values go to the spin
      // keys and the next three to the spin weights, although the weights come first in the
      // record, and the seventh is the variation.
      const float order[6] = {-4.0f, -5.0f, -6.0f, -1.0f, -2.0f, -3.0f};  // +160 .. +180
      for (uint32_t k = 0; k < 3; ++k) EXPECT_EQ(float(m.spin_weights[k]), order[k]) << k;
      for (uint32_t k = 0; k < 3; ++k) EXPECT_EQ(float(m.spin_keys[k]), order[3 + k]) << k;
      EXPECT_EQ(float(m.spin_variation), -7.0f);
    }
    MaterialRelease(material);
  }
  EXPECT_EQ(At<TextureRecord>(placeholder).ref_count, 5) << "no placeholder taken";

  // With no registry to acquire from, a texture id takes a reference of the placeholder.
  const tools::MaterialStream stream = tools::WriteMaterialResource(cases[3].desc);
  // The stream is put straight into a directory block and read from there, because the registry is
  // about to be taken away and could not deliver it.
  ASSERT_NE(tarn::test::DirectoryBlockPut(directory(), stream.words, stream.bytes), 0u);
  // The registry's address is kept and put back right after the one read, so that only this read
  // sees a registry of 0 and everything after it finds the real one.
  const uint32_t saved = *core::g_resource_registry;
  *core::g_resource_registry = 0;
  const uint32_t material = MaterialReadStream();
  *core::g_resource_registry = saved;
  ASSERT_NE(material, 0u);
  EXPECT_EQ(uint32_t(At<MaterialResource>(material).attachment), placeholder);
  // The count goes from 5 to 6: the material holds a reference of its own to the placeholder.
  EXPECT_EQ(At<TextureRecord>(placeholder).ref_count, 6);
  // The count is set to 1 so that the release at the end is the last one. The placeholder's count
  // is put back by hand, since with the attachment cleared that release no longer gives its
  // reference back.
  At<MaterialResource>(material).ref_count = 1;
  At<MaterialResource>(material).attachment = 0u;  // the stand-in placeholder is not a real texture
  At<TextureRecord>(placeholder).ref_count = 5;
  MaterialRelease(material);
}

TEST_F(RenderResourceLoadTest, MaterialDefaultsAndReleaseCounts) {
  // The block comes from NewLocked and not from the zeroing call, so the values checked below have
  // to come from MaterialInit and not from a cleared block.
  const uint32_t material = core::NewLocked(sizeof(MaterialResource));
  MaterialInit(material);
  MaterialResource& m = At<MaterialResource>(material);
  EXPECT_EQ(m.draw_blend, 1);
  EXPECT_EQ(m.capacity, kMaterialDefaultCapacity);
  EXPECT_EQ(m.layout, kMaterialKindTexture);
  EXPECT_EQ(float(m.middle_key_fraction), kMaterialDefaultOne);
  EXPECT_EQ(float(m.shaped_value), kMaterialDefaultZero);     // +68
  EXPECT_EQ(float(m.colour_keys[0]), kMaterialDefaultHalf);   // +72
  EXPECT_EQ(float(m.colour_keys[3]), kMaterialDefaultOne);    // +84
  EXPECT_EQ(float(m.alpha_keys[0]), kMaterialDefaultHalf);    // +108
  EXPECT_EQ(float(m.alpha_keys[2]), kMaterialDefaultOne);     // +116
  EXPECT_EQ(float(m.second_keys[0]), kMaterialDefaultHalf);   // +132
  EXPECT_EQ(float(m.second_keys[2]), kMaterialDefaultOne);    // +140
  EXPECT_EQ(m.limit, kMaterialDefaultLimit);
  EXPECT_EQ(float(m.spin_variation), kMaterialDefaultLast);
  // From 2 the first release leaves 1 and the material intact, which is why m can still be read.
  // The second release is the last, so nothing reads m after it.
  m.ref_count = 2;
  MaterialRelease(material);
  EXPECT_EQ(m.ref_count, 1) << "a release at count 2 only lowers the count";
  MaterialRelease(material);

  // A count already given back is refused: it does not wrap, so the last release still frees.
  const uint32_t spent = core::NewLocked(sizeof(MaterialResource));
  MaterialInit(spent);
  // Nothing raises the count between the init and this release, so the release meets a count of 0
  // and has to leave it there. The record can still be read afterwards, and is then given a count
  // of 1 for its real last release.
  MaterialRelease(spent);
  EXPECT_EQ(At<MaterialResource>(spent).ref_count, 0);
  At<MaterialResource>(spent).ref_count = 1;
  MaterialRelease(spent);
}

}  // namespace
}  // namespace tarn::render
