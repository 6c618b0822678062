// Shader key tables: lookups through the two remembered entries and the scan, new keys taken from
// the shader cache or compiled from the title's material shader sources and stored there, growth
// and its limit, and the table's release.
#include "game/render/batches/shader_key_table.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "game/core/heap.h"
#include "game/core/movie_threads.h"
#include "game/render/batches/shader_defines.h"
#include "game/render/cache/container_directory.h"
#include "game/render/device_shader_tables.h"
#include "game/render/engine_object.h"
#include "game/render/gpu_buffer.h"
#include "game/render/render_engine.h"
#include "game/render/shader_compile.h"
#include "game/render/shader_keys.h"
#include "tests/game/render/render_device_fixture.h"
#include "tests/support/game_folder.h"
#include "tests/support/log_capture.h"
#include "tools/disc_image/sample_shaders.h"

namespace tarn::render::test {
namespace {

using orvix::be;

// A find brings the key to its normal form, then tries the two remembered entries and the scan. A
// new key takes an entry, whose shader comes from the engine's cache or from a compile of the
// source in folder_. The sources are not written by SetUp, so a test chooses whether compiles can
// succeed.
class ShaderTablesTest : public RenderDeviceTest {
 protected:
  void SetUp() override {
    RenderDeviceTest::SetUp();
    // A fatal assertion in the base SetUp returns only from that function, so it has to be asked
    // for here before anything is built on the device.
    if (HasFatalFailure()) return;
    folder_ = std::make_unique<orvix::test::GameFolder>();
    ShaderTextsInit();
    ShaderDefineStringsStaticInit();
    *g_shader_source_dump_switch = 0;
    *g_shader_listing_dump_switch = 0;
    *g_vertex_shader_profile_id = 3;  // "vs_3_0"
    *g_pixel_shader_profile_id = 12;  // "ps_3_0"
    g_device_shader_tables->light_count_limit = 4;
    *g_vertex_define_selector = 2;
    *g_pixel_define_selector = 7;
    core::MovieLocksStaticInit();  // the engine starts the movie threads
    // The shader cache is reached through *g_engine, so the engine must exist before the first
    // find.
    EngineInit();
    ASSERT_NE(*g_engine, 0u);
    table_ = RecordHeader20Create();
    ASSERT_NE(table_, 0u);
    // The fixture counts as the table's one holder, which makes the release in TearDown the last
    // one.
    At<ShaderKeyTable>(table_).reference_count = 1;
  }
  void TearDown() override {
    // Skipped when a test has released the table itself and set table_ to 0. It comes before the
    // engine's shutdown because the table and the engine's cache hold references to the same
    // shaders.
    if (table_ != 0 && At<ShaderKeyTable>(table_).reference_count == 1) PixelShaderTableRelease(table_);
    EngineShutdown();
    if (g_shader_define_list->elements != 0u) core::HeapFreeLocked(g_shader_define_list->elements);
    *g_shader_define_list = {0, 0, 0};
    folder_.reset();
    RenderDeviceTest::TearDown();
  }
  // Tests that leave this out get compiles that fail, which is how the empty entries below are
  // made.
  void WriteSources() {
    folder_->Write(std::string(tools::kSampleMaterialVertexShaderPath),
                   {tools::kSampleMaterialVertexShader.begin(), tools::kSampleMaterialVertexShader.end()});
    folder_->Write(std::string(tools::kSampleMaterialPixelShaderPath),
                   {tools::kSampleMaterialPixelShader.begin(), tools::kSampleMaterialPixelShader.end()});
  }
  ShaderKeyTable& T() { return At<ShaderKeyTable>(table_); }
  static ShaderKey Key(uint32_t w0, uint32_t w1) { return {w0, w1}; }
  // Returns the entry's index, not a shader: 0 is the first entry and a success, and
  // kNoShaderKeyEntry is the refusal. The shader is then read with ShaderKeyTableShader, which
  // gives 0 for an entry whose compile failed.
  uint32_t Pixel(uint32_t w0, uint32_t w1 = 0) { return PixelShaderFind(table_, Key(w0, w1)); }
  uint32_t Vertex(uint32_t w0, uint32_t w1 = 0) { return VertexShaderFind(table_, Key(w0, w1)); }
  // Looks a shader up in the cache without going through a table; 0 means it is not there. The
  // words must be the normalised ones, as shaders are stored under those.
  uint32_t CacheEntry(uint32_t kind, uint32_t w0, uint32_t w1) {
    const uint32_t key = Zeroed(kContainerKeySize);
    // Gives the fields not set below their default values, which need not be zero.
    At<ContainerKey>(key) = ContainerKey{};
    At<ContainerKey>(key).kind = kind;
    At<ContainerKey>(key).word0 = w0;
    At<ContainerKey>(key).word1 = w1;
    const uint32_t entry = cache::ContainerFindEntry(*g_engine, key, 0);
    core::HeapFreeLocked(key);
    return entry;
  }
  // A log that was not written reads as an empty string, so the searches in it fail rather than
  // the read.
  std::string Logged(const std::string& name) {
    std::ifstream in(folder_->path() / "user" / "logs" / name);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  std::unique_ptr<orvix::test::GameFolder> folder_;
  uint32_t table_ = 0;
};

TEST_F(ShaderTablesTest, AMissingKeyCompilesTheTitlesSourceIntoTheCache) {
  WriteSources();
  *g_shader_source_dump_switch = 1;
  // Counts P = 1 and Q = 1 with lighting on; bit 0x400 goes by the common rules (bit 0x1).
  const uint32_t w0 = 0x1 | 0x2 | (1 << 2) | (1 << 5);
  // w0 is 0x27 and the key asked for is 0x427; bit 0x1 makes the rules drop 0x400, so the entry is
  // stored as 0x27.
  ASSERT_EQ(Pixel(w0 | 0x400), 0u);
  EXPECT_EQ(T().count, 1u);
  EXPECT_EQ(T().capacity, 4u);
  EXPECT_EQ(T().recent, 0u);
  EXPECT_EQ(T().previous, 0u);
  const uint32_t shader = ShaderKeyTableShader(table_, 0);
  ASSERT_NE(shader, 0u) << "the sample title's pixel source compiles";
  EXPECT_NE(uint32_t(At<GpuBufferRecord>(shader).resource), 0u);
  EXPECT_EQ(uint32_t(At<ShaderKey>(ShaderKeyTableKey(T(), 0)).word0), w0) << "the normalised key is stored";
  const uint32_t entry = CacheEntry(kPixelShaderKind, w0, 0);
  ASSERT_NE(entry, 0u) << "the new shader is in the cache";
  EXPECT_EQ(uint32_t(At<ShaderEntry>(entry).object), shader);
  EXPECT_GE(At<GpuBufferRecord>(shader).ref_count, 2u) << "the table's reference and the cache's";
  // The dump holds the defines placed before the source, so it shows which ones reached the
  // compile: P = 1 arrives as PASS_SPOT, Q = 1 as PASS_POINT, and the 4 is the device limit from
  // SetUp.
  const std::string sources = Logged("shader_sources.txt");
  for (const char* define : {"#define PS_MODE", "#define PASS_MATERIAL 1", "#define PASS_SPOT 1", "#define PASS_POINT 1",
                             "#define PASS_LIGHT_LIMIT 4", "#define PASS_LIT 1"}) {
    EXPECT_NE(sources.find(define), std::string::npos) << define;
  }

  // The same key again, and one that differs only in what the rules clear: no new entry.
  ASSERT_EQ(Pixel(w0), 0u);
  ASSERT_EQ(Pixel(w0 | 0x400), 0u);
  EXPECT_EQ(T().count, 1u);

  // The vertex side in a table of its own.
  const uint32_t vertex_table = RecordHeader20Create();
  At<ShaderKeyTable>(vertex_table).reference_count = 1;
  *g_vertex_shader_count_limit = 1;
  // The key goes in as word 0 = 0xF, word 1 = 0x2. The limit of 1 cuts P from 3 to 1, which leaves
  // 0x7, and without 0x80000000 word 1 loses its 0x2.
  ASSERT_EQ(VertexShaderFind(vertex_table, Key(0x1 | 0x2 | (3 << 2), 0x2)), 0u);
  const uint32_t vertex = ShaderKeyTableShader(vertex_table, 0);
  ASSERT_NE(vertex, 0u) << "the sample title's vertex source compiles";
  // Read back from the table because the cache lookups below need the key as stored, not as asked
  // for.
  const ShaderKey stored = At<ShaderKey>(ShaderKeyTableKey(At<ShaderKeyTable>(vertex_table), 0));
  EXPECT_EQ(uint32_t(stored.word0), 0x1u | 0x2 | (1 << 2)) << "P limited to 1";
  EXPECT_EQ(uint32_t(stored.word1), 0u) << "no special light: word 1 loses 0x2";
  ASSERT_NE(CacheEntry(kVertexShaderKind, stored.word0, stored.word1), 0u);
  EXPECT_EQ(uint32_t(At<ShaderEntry>(CacheEntry(kVertexShaderKind, stored.word0, stored.word1)).object), vertex);
  VertexShaderTableRelease(vertex_table);
}

TEST_F(ShaderTablesTest, AKeyFoundInTheCacheIsNotCompiled) {
  WriteSources();
  ASSERT_EQ(Pixel(0x1), 0u);
  const uint32_t shader = ShaderKeyTableShader(table_, 0);
  ASSERT_NE(shader, 0u);
  // With the source gone a compile would fail and leave 0, so a shader in the second table can
  // only have come from the cache.
  std::filesystem::remove(folder_->path() / std::string(tools::kSampleMaterialPixelShaderPath));
  const uint32_t other = RecordHeader20Create();
  At<ShaderKeyTable>(other).reference_count = 1;
  ASSERT_EQ(PixelShaderFind(other, Key(0x1, 0)), 0u);
  EXPECT_EQ(ShaderKeyTableShader(other, 0), shader) << "another table shares the cached shader, with no source";
  PixelShaderTableRelease(other);
}

// Without a source nothing compiles: the key keeps an entry of value 0 and is not tried again.
TEST_F(ShaderTablesTest, AFailedCompileLeavesAnEmptyEntryThatIsNotRetried) {
  ASSERT_EQ(Pixel(0x1), 0u);
  EXPECT_EQ(ShaderKeyTableShader(table_, 0), 0u);
  EXPECT_EQ(CacheEntry(kPixelShaderKind, 0x1, 0), 0u) << "nothing is stored";
  // The source exists from here on, so a retry would succeed; the value staying 0 shows that the
  // entry found answers by itself.
  WriteSources();
  ASSERT_EQ(Pixel(0x1), 0u);
  EXPECT_EQ(T().count, 1u);
  EXPECT_EQ(ShaderKeyTableShader(table_, 0), 0u) << "not compiled again";
  EXPECT_EQ(ShaderKeyTableShader(table_, 7), 0u) << "an index past the entries has no shader";
}

// The finds and the growth, over keys whose compiles fail (no source): values 0.
TEST_F(ShaderTablesTest, LookupsUseTheTwoRememberedEntriesBeforeTheScan) {
  for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(Pixel(0x1 | (i << 24)), i);
  EXPECT_EQ(T().capacity, 4u);
  EXPECT_EQ(T().recent, 3u);
  EXPECT_EQ(T().previous, 2u);
  EXPECT_EQ(Pixel(0x1 | (2u << 24)), 2u);
  EXPECT_EQ(T().recent, 3u) << "the previous entry is answered without a swap";
  EXPECT_EQ(T().previous, 2u);
  // Entry 0 is neither of the remembered two, so the scan finds it. It becomes the recent entry, 3
  // moves to previous and 2 is forgotten.
  EXPECT_EQ(Pixel(0x1 | (0u << 24)), 0u);
  EXPECT_EQ(T().recent, 0u) << "a scan match becomes the most recent";
  EXPECT_EQ(T().previous, 3u);
  EXPECT_EQ(Pixel(0x1 | (4u << 24)), 4u);
  EXPECT_EQ(T().capacity, 8u) << "the fifth key doubles the arrays";
  // The doubling must carry the stored keys over to the new arrays in their old order, since
  // callers hold on to indices.
  for (uint32_t i = 0; i < 5; ++i) EXPECT_EQ(uint32_t(At<ShaderKey>(ShaderKeyTableKey(T(), i)).word0), 0x1 | (i << 24));
}

// A table loaded with its count first: its arrays get exactly that size; scans, marks and
// releases cover all of its entries; a table that cannot double takes no key.
TEST_F(ShaderTablesTest, LargeTablesAreScannedAndFullOnesRefuseNewKeys) {
  ShaderKeyTable& t = T();
  // Set before the growth, which then sizes the arrays to this count instead of doubling.
  t.count = uint16_t(kShaderKeyTableLimit);
  ASSERT_TRUE(ShaderKeyTableGrow(table_));
  EXPECT_EQ(uint32_t(t.capacity), kShaderKeyTableLimit);
  for (uint32_t i = 0; i < kShaderKeyTableLimit; ++i) {
    At<ShaderKey>(ShaderKeyTableKey(t, i)) = {0x1, i << 16};
    // A value of 0 means no shader. The release in TearDown goes over these entries, so each value
    // has to be set to something it can pass over.
    At<be<uint32_t>>(ShaderKeyTableValue(t, i)) = 0u;
  }
  EXPECT_EQ(Pixel(0x1, 300u << 16), 300u);
  // The last entry checks that the scan reaches the end of a table this long.
  EXPECT_EQ(Pixel(0x1, (kShaderKeyTableLimit - 1) << 16), kShaderKeyTableLimit - 1);
  orvix::test::LogCapture log;
  // The stored keys all have word 0 = 0x1, so 0x2 matches none of them and needs a new entry.
  EXPECT_EQ(Pixel(0x2), kNoShaderKeyEntry) << "a 16-bit capacity of 65,536 would be 0";
  EXPECT_EQ(ShaderKeyTableShader(table_, kNoShaderKeyEntry), 0u);
  EXPECT_EQ(uint32_t(t.count), kShaderKeyTableLimit);
  EXPECT_EQ(log.Count("cannot grow"), 1u);
  // No sources were written in this test, so an attempt to compile would have logged this message.
  // Its absence shows that the room is checked first.
  EXPECT_EQ(log.Count("cannot be opened"), 0u) << "nothing is compiled for a key with no room";
}

TEST_F(ShaderTablesTest, ATableStillHeldFreesNothing) {
  WriteSources();
  ASSERT_EQ(Pixel(0x1), 0u);
  const uint32_t shader = ShaderKeyTableShader(table_, 0);
  ASSERT_NE(shader, 0u);
  const uint16_t held = At<GpuBufferRecord>(shader).ref_count;
  // Stands for a second holder, so the first release below only lowers the count.
  T().reference_count = 2;
  PixelShaderTableRelease(table_);
  EXPECT_EQ(T().reference_count, 1u);
  EXPECT_EQ(At<GpuBufferRecord>(shader).ref_count, held);
  PixelShaderTableRelease(table_);
  // The shader can still be read after the table's last release because the cache keeps its own
  // reference.
  EXPECT_EQ(At<GpuBufferRecord>(shader).ref_count, held - 1) << "the last release gives the table's reference back";
  // Keeps TearDown from releasing the table once more.
  table_ = 0;
}

}  // namespace
}  // namespace tarn::render::test
