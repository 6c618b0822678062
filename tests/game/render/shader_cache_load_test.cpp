// The shader cache across runs: programs and shaders registered in one run are made from the
// stored microcode at the next start; the write-enable marker, damaged and foreign files, backups
// and the limits of the files' counts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/render/cache/container_directory.h"
#include "game/render/cache/container_files.h"
#include "game/render/cache/container_load.h"
#include "game/render/cache/container_registration.h"
#include "game/render/cache/container_shutdown.h"
#include "game/render/engine_object.h"
#include "game/render/gpu_buffer.h"
#include "game/render/render_engine.h"
#include "game/render/shader_records.h"
#include "orvix/memory/byte_order.h"
#include "tools/microcode/compiled_shader.h"
#include "tools/microcode/microcode_builder.h"
#include "tools/shader_cache/shader_cache_writer.h"
#include "tests/game/render/render_device_fixture.h"
#include "tests/support/game_folder.h"

namespace tarn::render::cache {
namespace {

namespace console = orvix::console;
namespace gt = orvix::graphics::test;
using Bytes = std::vector<uint8_t>;

// The shortest vertex program: a fetch into r1 and a maximum of r1 with itself, which copies it to
// export 62. The constant's register index changes the code's bytes but not its instructions, so
// each index gives a different microcode record.
Bytes VertexCode(uint32_t constant) {
  using namespace orvix::graphics::test;
  MicrocodeBuilder b;
  b.Exec({VertexFetch({.dest = 1}), VectorAlu(AluVectorOpcode::kMax, Export(62), {Reg(1), Reg(1)})},
         {.opcode = ControlFlowOpcode::kExecEnd});
  CompiledShader s;
  s.type = console::kGpuShaderTypeVertex;
  s.words = b.Build();
  // The input names the word at which the fetch instruction lies in the built microcode, so it has
  // to be taken after the program is built.
  s.inputs = {{b.SlotWord(0), 0, 0}};
  s.constants = {{constant, {1.0f, 0.5f, -2.0f, 0.0f}}};
  return CompiledShaderCode(s);
}

// Only the register count varies, which is enough to make the bytes, and with them the microcode
// record, different.
Bytes PixelCode(uint32_t registers) {
  using namespace orvix::graphics::test;
  MicrocodeBuilder b;
  b.Exec({VectorAlu(AluVectorOpcode::kMax, Export(0), {Const(0), Const(0)})}, {.opcode = ControlFlowOpcode::kExecEnd});
  CompiledShader s;
  s.type = console::kGpuShaderTypePixel;
  s.register_count = registers;
  s.words = b.Build();
  return CompiledShaderCode(s);
}

// Plays several runs of the game inside one test. StartRun and EndRun make and destroy the engine
// object, while folder_ stays, so what one run leaves on disk is what the next one loads.
class ShaderCacheLoadTest : public test::RenderDeviceTest {
 protected:
  // Ends a run the test left open, before the base fixture takes down what the shaders were made
  // with.
  void TearDown() override {
    EndRun();
    RenderDeviceTest::TearDown();
  }
  std::filesystem::path Cache() { return folder_.path() / "user" / "cache"; }
  // The file is empty: its presence is the signal. A start consumes it, so it has to be written
  // again before each run that is to save.
  void Marker() { folder_.Write("user/cache/write.enable", {}); }
  // A run's start: a fresh engine object loaded from the files.
  void StartRun() {
    *g_engine = EngineObjectCreate();
    // A fatal assertion in a helper leaves only the helper. The test itself goes on after StartRun
    // returns.
    ASSERT_NE(*g_engine, 0u);
    ResourceFileOpen();
  }
  // The cached objects are released first, because the entries that hold them lie in the engine
  // object's arrays. The guard relies on *g_engine being zero once a run is over, so that TearDown
  // can follow a test that ended its run itself.
  void EndRun() {
    if (*g_engine == 0) return;
    ContainerReleaseObjects();
    EngineObjectDestroy();
  }
  EngineObject& Object() { return At<EngineObject>(*g_engine); }
  uint32_t Code(const Bytes& bytes) {
    const uint32_t at = Zeroed(uint32_t(bytes.size()));
    std::memcpy(&At<uint8_t>(at), bytes.data(), bytes.size());
    return at;
  }
  uint32_t Key(uint32_t kind, uint32_t word0, uint32_t word1 = 0) {
    const uint32_t at = Zeroed(kContainerKeySize);
    At<ContainerKey>(at).kind = kind;
    At<ContainerKey>(at).word0 = word0;
    At<ContainerKey>(at).word1 = word1;
    return at;
  }
  // With the default constant, registrations under different keys carry the same vertex and pixel
  // code.
  uint32_t Register(uint32_t kind, uint32_t bits, uint32_t constant = 7) {
    const Bytes v = VertexCode(constant);
    const Bytes p = PixelCode(2);
    return ProgramRegister(0, Key(kind, bits), Code(v), uint32_t(v.size()), Code(p), uint32_t(p.size()), 1);
  }
  // Tells three states apart: 0xFFFFFFFF when the key has no entry, 0 when the entry exists
  // without an object, and otherwise the address of the shader pair.
  uint32_t Program(uint32_t kind, uint32_t bits) {
    const uint32_t entry = ProgramFindEntry(*g_engine, Key(kind, bits), 0);
    return entry == 0 ? 0xFFFFFFFF : uint32_t(At<ProgramEntry>(entry).object);
  }
  Bytes File(const char* name) {
    std::ifstream in(Cache() / name, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
  }

  orvix::test::GameFolder folder_;
};

TEST_F(ShaderCacheLoadTest, ProgramsRegisteredInOneRunAreMadeFromStoredMicrocodeInTheNext) {
  Marker();
  StartRun();
  EXPECT_EQ(Object().writer_disabled, 0) << "the marker enables writing";
  EXPECT_FALSE(std::filesystem::exists(Cache() / "write.enable")) << "and is consumed";
  const uint32_t first = Register(3, 0x8);
  ASSERT_NE(first, 0u);
  ASSERT_NE(Register(3, 0x10), 0u) << "the same microcode: one record each";
  // Records are shared by content: two keys with equal code leave one vertex and one pixel record.
  EXPECT_EQ(Object().vertex_microcode.count, 1);
  EXPECT_EQ(Object().pixel_microcode.count, 1);
  EXPECT_EQ(Register(3, 0x8), first) << "a known key gives its object";
  EndRun();

  Marker();
  StartRun();
  EXPECT_EQ(Object().programs.count, 2);
  const uint32_t pair = Program(3, 0x8);
  ASSERT_NE(pair, 0u);
  ASSERT_NE(pair, 0xFFFFFFFFu);
  EXPECT_NE(At<BufferPairRecord>(pair).shader_b, 0u);
  EXPECT_NE(At<BufferPairRecord>(pair).shader_a, 0u);
  // Sharing survives the reload: both programs refer to the same stored vertex id, so their pairs
  // hold one shader object.
  EXPECT_EQ(At<BufferPairRecord>(pair).shader_b, At<BufferPairRecord>(Program(3, 0x10)).shader_b);
  // One record of each sort was stored, with ids 1 and 0x80000001, so the next free ones are 2 and
  // 0x80000002.
  EXPECT_EQ(Object().next_vertex_id, 2u) << "ids continue past the stored ones";
  EXPECT_EQ(Object().next_pixel_id, 0x80000002u);
  EXPECT_EQ(*g_vertex_microcode_by_size, 1);
  // The read buffer and the id mask are back to 0 once loading has ended.
  EXPECT_EQ(Object().read_buffer, 0u);
  EXPECT_EQ(Object().id_mask, 0u);
}

TEST_F(ShaderCacheLoadTest, StoredCodeMayCarryBytesPastItsMicrocodeButNotLackAny) {
  Marker();
  StartRun();
  const Bytes p = PixelCode(2);
  Bytes longer = VertexCode(7);
  longer.insert(longer.end(), 16, 0xAB);  // as a constant table after the microcode
  ASSERT_NE(ProgramRegister(0, Key(3, 0x8), Code(longer), uint32_t(longer.size()), Code(p), uint32_t(p.size()), 1), 0u);
  EndRun();
  // The stored vertex record claims fewer bytes than its code's header: that one is refused.
  Bytes microcode = File("microcode.bin");
  // This run has no marker, so it only reads and the files keep the state the damaged copy was
  // taken from.
  StartRun();
  const uint32_t pair = Program(3, 0x8);
  ASSERT_NE(pair, 0u);
  ASSERT_NE(pair, 0xFFFFFFFFu);
  EXPECT_NE(At<BufferPairRecord>(pair).shader_b, 0u) << "the bytes past the microcode are not the shader's";
  EndRun();
  ASSERT_GE(microcode.size(), 32u);
  // The first record starts behind the 24-byte header with its id, so its size is the word at
  // offset 28. The length check above keeps this read inside the file.
  const uint32_t stored = orvix::load_be<uint32_t>(microcode.data() + 28);
  ASSERT_EQ(stored, uint32_t(longer.size()));
  // Four bytes fewer than the vertex code itself, not just fewer than the lengthened code: the
  // header inside now asks for more than the record claims to hold.
  orvix::store_be<uint32_t>(microcode.data() + 28, uint32_t(VertexCode(7).size()) - 4);
  folder_.Write("user/cache/microcode.bin", microcode);
  StartRun();
  const uint32_t damaged = Program(3, 0x8);
  // Both outcomes are accepted: no pair at all, or a pair without its vertex shader.
  EXPECT_TRUE(damaged == 0u || At<BufferPairRecord>(damaged).shader_b == 0u);
}

TEST_F(ShaderCacheLoadTest, ShutdownGivesBackTheHeapAndTheGpuMemory) {
  const uint32_t gpu_before = *g_gpu_memory_count;
  StartRun();
  ASSERT_NE(Register(3, 0x8), 0u);
  EXPECT_GT(*g_gpu_memory_count, gpu_before);
  EndRun();
  // The counter returns to its value before the run, so the release in EndRun takes off what the
  // registration added.
  EXPECT_EQ(*g_gpu_memory_count, gpu_before);
}

TEST_F(ShaderCacheLoadTest, WithoutTheMarkerNothingIsWrittenButAValidCacheIsRead) {
  StartRun();
  EXPECT_EQ(Object().writer_disabled, 1);
  // Registering still makes the objects in memory when writing is disabled; only the files are
  // left out.
  ASSERT_NE(Register(3, 0x8), 0u);
  EndRun();
  EXPECT_FALSE(std::filesystem::exists(Cache() / "index.bin"));
  Marker();
  StartRun();
  ASSERT_NE(Register(3, 0x8), 0u);
  EndRun();
  // The third run reads what the second one wrote. It has no marker either, and it must not make
  // one.
  StartRun();
  EXPECT_NE(Program(3, 0x8), 0u) << "read without the marker";
  EXPECT_FALSE(std::filesystem::exists(Cache() / "write.enable"));
}

TEST_F(ShaderCacheLoadTest, DamagedOrForeignFilesLeaveTheKeysWithoutObjects) {
  Marker();
  StartRun();
  ASSERT_NE(Register(3, 0x8), 0u);
  EndRun();
  const Bytes index = File("index.bin");
  const Bytes microcode = File("microcode.bin");
  // One changed byte per case, addressed through a single offset: below 1000 it is in the index,
  // from 1000 on in the microcode file. So 1000 + 15 is the lowest byte of the second stamp word,
  // and 1000 + 24 + 4 the top byte of the first record's size, which 0x7F raises beyond two
  // thousand million.
  struct Case {
    const char* name;
    size_t offset;  // of the byte changed in the index (< 24) or in the microcode file (+ 1000)
    uint8_t value;
    bool flip = false;  // the byte is xored with value: a stamp's byte may hold any value already
  } cases[] = {
      {"an index with the in-progress magic", 0, '_'},
      {"an index written by a rotation", 21, 1},
      {"an index naming 33 ids", 20, 33},
      {"an index naming 255 ids", 20, 255},
      {"a microcode file with the in-progress magic", 1000, '_'},
      {"a microcode file of another stamp", 1000 + 15, 0x5A, true},
      {"a microcode record larger than the file", 1000 + 24 + 4, 0x7F},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes i = index;
    Bytes m = microcode;
    // The reference points into this case's own copies, so the damage of one case does not carry
    // over to the next.
    uint8_t& byte = c.offset < 1000 ? i[c.offset] : m[c.offset - 1000];
    byte = c.flip ? uint8_t(byte ^ c.value) : c.value;
    folder_.Write("user/cache/index.bin", i);
    folder_.Write("user/cache/microcode.bin", m);
    StartRun();  // no marker: no restore, the files are read as they are
    // The keys come from the separate key list, which no case damages. The entry therefore exists,
    // but has no object.
    EXPECT_EQ(Object().programs.count, 1) << "the key list still gives the key";
    EXPECT_EQ(Program(3, 0x8), 0u);
    for (const auto& id : Object().ids) EXPECT_TRUE(id == kEngineObjectFreeId || id < 0x100) << "no id past the table";
    EndRun();
  }
}

TEST_F(ShaderCacheLoadTest, AnInconsistentPairIsReplacedByTheBackups) {
  Marker();
  StartRun();
  ASSERT_NE(Register(3, 0x8), 0u);
  // Makes the backups from the good pair and leaves a fresh index that carries the rotation flag.
  // A start that finds this flag cannot use the index as it stands.
  ContainerFileRotate();
  EXPECT_EQ(Object().dirty, 1);
  EndRun();  // before the flush: the index keeps its rotation flag
  EXPECT_EQ(File("index.bin")[21], 1);
  Marker();
  StartRun();
  EXPECT_NE(Program(3, 0x8), 0u) << "the backups were put back and read";
  // The backups are moved into place, not copied, so they serve one restore only.
  EXPECT_FALSE(std::filesystem::exists(Cache() / "index.bak"));
  EndRun();
  // Leaves an index without its microcode. Since the restore above used up the backups, the next
  // start has nothing to put back and removes the index too.
  std::filesystem::remove(Cache() / "microcode.bin");  // (0, 1): inconsistent, no backups left
  Marker();
  StartRun();
  EXPECT_EQ(Program(3, 0x8), 0u);
  EXPECT_FALSE(std::filesystem::exists(Cache() / "index.bin")) << "the damaged pair is gone";
}

TEST_F(ShaderCacheLoadTest, KeyListLinesOfAnotherLengthEndTheListAndEqualKeysStay) {
  // The fourth line has a space before its line end, 26 characters instead of 25. Reading stops
  // there, so the valid fifth line is not taken either, and the count is 3 with the two equal keys
  // kept as separate entries.
  const std::string lines = std::string("7 0000000001 0000000002 1\r\n") + "7 0000000001 0000000002 1\r\n" +
                            "8 0000000003 0000000004 0\r\n" + "8 0000000005 0000000006 0 \r\n" +
                            "8 0000000007 0000000008 0\r\n";
  folder_.Write("user/cache/keys.txt", Bytes(lines.begin(), lines.end()));
  StartRun();
  EXPECT_EQ(Object().shaders.count, 3) << "the 26-character line ends the list";
  const ShaderEntry* s = &At<ShaderEntry>(Object().shaders.data);
  EXPECT_EQ(std::memcmp(&s[0].key, &s[1].key, kContainerKeySize), 0);
  EXPECT_EQ(s[0].key.origin, 1);
  EXPECT_EQ(s[2].key.kind, kPixelShaderKind);
}

TEST_F(ShaderCacheLoadTest, MoreThan512NeededIdsLoad) {
  Marker();
  StartRun();
  // The 600 keys combine 60 vertex codes (i % 60) with 10 pixel codes (i / 60), so no two programs
  // use the same pair. Program 125, for example, takes constant 13 and 4 registers. The programs
  // name far more ids than there are records.
  for (uint32_t i = 0; i < 600; ++i) {
    const Bytes v = VertexCode(8 + (i % 60));
    const Bytes p = PixelCode(2 + i / 60);
    ASSERT_NE(ProgramRegister(0, Key(3, i << 3), Code(v), uint32_t(v.size()), Code(p), uint32_t(p.size()), 1), 0u);
  }
  // The counts are kept from before the run ends, to show after the reload that no record was lost
  // or doubled.
  const uint16_t vertex_records = Object().vertex_microcode.count;
  const uint16_t pixel_records = Object().pixel_microcode.count;
  EXPECT_EQ(pixel_records, 10);
  EndRun();
  Marker();
  StartRun();
  EXPECT_EQ(Object().programs.count, 600);
  uint32_t made = 0;
  for (uint32_t i = 0; i < 600; ++i) {
    const uint32_t pair = Program(3, i << 3);
    made += pair != 0 && pair != 0xFFFFFFFFu ? 1 : 0;
  }
  EXPECT_EQ(made, 600u);
  EXPECT_EQ(Object().vertex_microcode.count, vertex_records);
  EXPECT_EQ(Object().pixel_microcode.count, pixel_records);
}

// A cache of n programs of kind 3 over 60 vertex and (n + 59) / 60 pixel microcode records, as the
// game writes it.
tools::CacheFolder StoredPrograms(uint32_t n) {
  tools::CacheFolder f;
  f.ids = {0x41, 0x42};
  // Rounded up, so a started group of 60 gets its own pixel record: 1 program needs 1, 600 need
  // 10.
  const uint32_t pixels = (n + 59) / 60;
  for (uint32_t i = 0; i < std::min(n, 60u); ++i) f.microcode.push_back({kFirstVertexMicrocodeId + i, VertexCode(8 + i)});
  for (uint32_t i = 0; i < pixels; ++i) f.microcode.push_back({kFirstPixelMicrocodeId + i, PixelCode(2 + i)});
  for (uint32_t i = 0; i < n; ++i) {
    // The key's word starts at 1 << 3, so the first program has the key (3, 0x8) and no key word
    // is 0. The ids pick the records in the same pattern, i % 60 and i / 60.
    f.programs.push_back({3, (i + 1) << 3, 0, kFirstVertexMicrocodeId + i % 60, kFirstPixelMicrocodeId + i / 60});
  }
  return f;
}

TEST_F(ShaderCacheLoadTest, StartUpOverFoldersTheToolWrites) {
  const std::string long_line = "7 0000000001 0000000002 1 ";
  // ids_read shows how far a load came: an index that is refused as a whole gives no ids, while a
  // fault in its records or in the microcode file leaves the id table read and only the programs
  // without objects.
  struct Case {
    const char* name;
    bool marker;
    tools::CacheFolder folder;
    std::optional<tools::CacheFolder> backups;  // "index.bak", "microcode.bak"
    bool drop_microcode;
    uint16_t programs;  // entries from the key list
    uint16_t shaders;
    uint32_t made;  // programs made from stored microcode
    bool ids_read;
  };
  // Takes the folder by value, so each case changes a copy and the base folder stays whole.
  auto with = [](tools::CacheFolder f, auto change) {
    change(f);
    return f;
  };
  const tools::CacheFolder one = StoredPrograms(1);
  // The cut sizes are sums of parts. 24 + 8 + 20 keeps the header, two ids and 20 of a record's 32
  // bytes; 24 + 12 + 10 keeps the header, a record's three words and 10 bytes of its code.
  const Case cases[] = {
      {"a whole cache without the marker", false, one, {}, false, 1, 0, 1, true},
      {"a whole cache with the marker: (0, 0)", true, one, {}, false, 1, 0, 1, true},
      {"keys alone: (1, 1)", true, with(one, [](auto& f) { f.ids.clear(), f.microcode.clear(); }), {}, false, 1, 0, 0,
       false},
      {"no microcode file: (0, 1), the backups put back", true, one, one, true, 1, 0, 1, true},
      {"no microcode file and no backups", true, one, {}, true, 1, 0, 0, false},
      {"a foreign stamp", false, with(one, [](auto& f) { f.microcode_stamp = 0x99; }), {}, false, 1, 0, 0, true},
      {"an index with the in-progress magic", false, with(one, [](auto& f) { f.index_in_progress = true; }), {},
       false, 1, 0, 0, false},
      {"a microcode file with the in-progress magic", false, with(one, [](auto& f) { f.microcode_in_progress = true; }),
       {}, false, 1, 0, 0, true},
      {"an index written by a rotation", false, with(one, [](auto& f) { f.rotation = 1; }), {}, false, 1, 0, 0, false},
      {"an index naming 33 ids", false, with(one, [](auto& f) { f.id_count = 33; }), {}, false, 1, 0, 0, false},
      {"a cut index", false, with(one, [](auto& f) { f.index_cut = 24 + 8 + 20; }), {}, false, 1, 0, 0, true},
      {"a cut microcode file", false, with(one, [](auto& f) { f.microcode_cut = 24 + 12 + 10; }), {}, false, 1, 0, 0,
       true},
      {"a 26-character line ends the list", false,
       with(one, [&](auto& f) { f.extra_lines = {long_line, "8 0000000003 0000000004 0"}; }), {}, false, 1, 0, 1, true},
      // Equal keys give equal entries; the stored program attaches to the one the search finds.
      {"duplicate keys", false, with(one, [](auto& f) { f.programs.push_back(f.programs[0]); }), {}, false, 2, 0, 1,
       true},
      {"more than 512 needed ids", false, StoredPrograms(600), {}, false, 600, 0, 600, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears the files, backups and marker of the case before, which could otherwise take part in
    // this start.
    std::filesystem::remove_all(Cache());
    tools::CacheFolderWrite(Cache(), c.folder);
    if (c.backups) {
      // The tool writes the files under their ordinary names, so the backups are made in a folder
      // beside the cache and renamed into it.
      const std::filesystem::path other = folder_.path() / "backup";
      tools::CacheFolderWrite(other, *c.backups);
      std::filesystem::rename(other / "index.bin", Cache() / "index.bak");
      std::filesystem::rename(other / "microcode.bin", Cache() / "microcode.bak");
    }
    if (c.drop_microcode) std::filesystem::remove(Cache() / "microcode.bin");
    if (c.marker) Marker();
    StartRun();
    EXPECT_EQ(Object().writer_disabled, c.marker ? 0 : 1);
    EXPECT_EQ(Object().programs.count, c.programs);
    EXPECT_EQ(Object().shaders.count, c.shaders);
    uint32_t made = 0;
    // Walks the array instead of looking up keys: with duplicate keys there are two entries, but a
    // search finds one of them, and only that one has an object.
    for (uint32_t i = 0; i < Object().programs.count; ++i) {
      const ProgramEntry& p = At<ProgramEntry>(Object().programs.data + i * uint32_t(sizeof(ProgramEntry)));
      made += p.object != 0u ? 1 : 0;
    }
    EXPECT_EQ(made, c.made);
    // The tool's folders hold the ids 0x41 and 0x42, so finding both in the first two slots means
    // the id table was loaded.
    EXPECT_EQ(Object().ids[0] == 0x41u && Object().ids[1] == 0x42u, c.ids_read);
    for (const auto& id : Object().ids) EXPECT_TRUE(id == kEngineObjectFreeId || id < 0x100) << "no id past the table";
    EndRun();
  }
}

// The lines come without their line end here. In the program's line, 1234 is the top half of word1
// and the closing A is 0xA << 11 read back as one hexadecimal digit. A key that cannot be written
// in the fixed width gives an empty string, not a longer line.
TEST(ShaderCacheWriterTest, KeyLinesAreExactly25CharactersOrLeftOut) {
  EXPECT_EQ(tools::CacheProgramLine({3, 0x8 | 0x400 | (0xA << 11), 0x12340000}), "00003 123400000010000001A");
  EXPECT_EQ(tools::CacheProgramLine({100000, 0x8}), "") << "a six-digit kind does not fit";
  EXPECT_EQ(tools::CacheShaderLine({8, 4294967295u, 3, 0}), "8 4294967295 0000000003 0");
}

}  // namespace
}  // namespace tarn::render::cache
