// The shader cache's writers, byte for byte: the index file with its id table and records, the
// microcode file's appends, the key list's 27-byte lines, and the rotation that keeps backups.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/render/cache/container_directory.h"
#include "game/render/cache/container_files.h"
#include "game/render/cache/container_shutdown.h"
#include "game/render/engine_object.h"
#include "game/render/render_engine.h"
#include "orvix/console/files.h"
#include "orvix/console/storage_files.h"
#include "tests/support/game_folder.h"
#include "tests/support/heap_fixture.h"

namespace tarn::render::cache {
namespace {

using Bytes = std::vector<uint8_t>;

// Shifts of 24, 16, 8 and 0 put the most significant byte first whatever the host's byte order:
// 0x01020304 becomes 01 02 03 04.
void Put32(Bytes& b, uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) b.push_back(uint8_t(v >> s));
}
// A key takes 16 bytes in the file: three words, the origin byte and three zero bytes that fill up
// its last word.
void PutKey(Bytes& b, uint32_t kind, uint32_t word0, uint32_t word1, uint8_t origin) {
  Put32(b, kind);
  Put32(b, word0);
  Put32(b, word1);
  b.insert(b.end(), {origin, 0, 0, 0});
}
// The header is 24 bytes: the magic, four words, two single bytes and two zeros. That puts the
// number of ids at offset 20 and the rotation flag at 21, the offsets the tests index directly.
void PutHeader(Bytes& b, const char* magic, uint32_t version, uint32_t high, uint32_t low, uint32_t records,
               uint8_t ids, uint8_t rotation) {
  b.insert(b.end(), magic, magic + 4);
  Put32(b, version);
  Put32(b, high);
  Put32(b, low);
  Put32(b, records);
  b.insert(b.end(), {ids, rotation, 0, 0});
}

class ShaderCacheFilesTest : public test::GameHeapTest {
 protected:
  void SetUp() override {
    GameHeapTest::SetUp();
    object_ = EngineObjectCreate();
    ASSERT_NE(object_, 0u);
    *g_engine = object_;
    // The stamps become the header words at offsets 8 and 12 of both files. Their eight bytes all
    // differ, so swapped words or a wrong byte order show in the comparison.
    Object().stamps[0] = 0x01020304u;
    Object().stamps[1] = 0xA0B0C0D0u;
  }
  void TearDown() override {
    EngineObjectDestroy();
    GameHeapTest::TearDown();
  }
  EngineObject& Object() { return At<EngineObject>(object_); }
  // A file that does not exist reads as an empty vector, so a missing file fails a comparison
  // instead of throwing.
  Bytes File(const char* name) {
    std::ifstream in(folder_.path() / "user" / "cache" / name, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
  }
  bool Exists(const char* name) { return std::filesystem::exists(folder_.path() / "user" / "cache" / name); }
  // The entry is written straight behind the last one and the count is raised afterwards. Nothing
  // here grows the array, so the entries must fit the room it already has. v1 and v2 are the top
  // two bytes of word1: 1 and 2 give 0x01020000.
  void AddProgram(uint32_t kind, uint32_t bits, uint8_t v1, uint8_t v2, uint32_t vertex, uint32_t pixel) {
    core::ShortArray& a = Object().programs;
    ProgramEntry& p = At<ProgramEntry>(a.data + a.count * sizeof(ProgramEntry));
    p = ProgramEntry{};
    p.key.kind = kind;
    p.key.word0 = bits;
    p.key.word1 = uint32_t(v1) << 24 | uint32_t(v2) << 16;
    p.vertex_id = vertex;
    p.pixel_id = pixel;
    p.usage = 0xFFFFFFFFu;
    p.carried = 0x55u;
    a.count = uint16_t(a.count + 1);
  }
  void AddShader(uint32_t kind, uint32_t word0, uint32_t word1, uint8_t origin, uint32_t id) {
    core::ShortArray& a = Object().shaders;
    ShaderEntry& s = At<ShaderEntry>(a.data + a.count * sizeof(ShaderEntry));
    s = ShaderEntry{};
    s.key.kind = kind;
    s.key.word0 = word0;
    s.key.word1 = word1;
    s.key.origin = origin;
    s.id = id;
    s.usage = 0xFFFFFFFFu;
    a.count = uint16_t(a.count + 1);
  }
  // Copies the bytes into a guest heap block and returns its address. TearDown does not free these
  // blocks, so a test that calls this has to call FreeCode before it ends.
  uint32_t Code(const Bytes& bytes) {
    const uint32_t at = core::NewLocked(uint32_t(bytes.size()));
    std::memcpy(&At<uint8_t>(at), bytes.data(), bytes.size());
    blocks_.push_back(at);
    return at;
  }
  void FreeCode() {
    for (uint32_t b : blocks_) core::HeapFreeLocked(b);
    blocks_.clear();
  }

  orvix::test::GameFolder folder_;
  uint32_t object_ = 0;
  std::vector<uint32_t> blocks_;
};

// The expected file is 24 header bytes, 12 bytes of ids and three records of 32 bytes, 132 in all.
// The record count of 3 covers one program and two shaders; the two entries that are left out are
// not counted.
TEST_F(ShaderCacheFilesTest, TheIndexHoldsTheIdTableAndTheRecordsOfEntriesWithIds) {
  for (uint32_t i = 0; i < 3; ++i) Object().ids[i] = 0x100 + i;
  AddProgram(3, 0x808, 1, 2, 4, 0x80000004);
  AddProgram(4, 0, 0, 0, 5, 0);  // no pixel id: left out
  AddShader(kVertexShaderKind, 10, 11, 1, 7);
  AddShader(kPixelShaderKind, 12, 13, 0, 0x80000009);
  AddShader(kPixelShaderKind, 14, 15, 0, 0);  // no id: left out
  SatxFileSave(object_, 0);
  Bytes expected;
  PutHeader(expected, "SATX", 3, 0x01020304, 0xA0B0C0D0, 3, 3, 0);
  for (uint32_t i = 0; i < 3; ++i) Put32(expected, 0x100 + i);
  PutKey(expected, 3, 0x808, 0x01020000, 0);
  // The four words behind a key are the carried value, the vertex id, the pixel id and the usage.
  for (uint32_t w : {0x55u, 4u, 0x80000004u, 0xFFFFFFFFu}) Put32(expected, w);
  PutKey(expected, 7, 10, 11, 1);
  // A shader's record has the same shape as a program's: a vertex shader's id stands in the vertex
  // word, a pixel shader's in the pixel word, and the other word is 0.
  for (uint32_t w : {0u, 7u, 0u, 0xFFFFFFFFu}) Put32(expected, w);
  PutKey(expected, 8, 12, 13, 0);
  for (uint32_t w : {0u, 0u, 0x80000009u, 0xFFFFFFFFu}) Put32(expected, w);
  EXPECT_EQ(File("index.bin"), expected);
}

TEST_F(ShaderCacheFilesTest, AFullIdTableWritesAll32IdsAndNoTerminator) {
  // The ids run from 0 to 31, so an id of 0 counts as an id and does not end the table. With no
  // entries the file is 24 + 128 = 152 bytes.
  for (uint32_t i = 0; i < kEngineObjectIdCapacity; ++i) Object().ids[i] = i;
  SatxFileSave(object_, 1);
  const Bytes index = File("index.bin");
  ASSERT_EQ(index.size(), sizeof(ContainerHeader) + 4 * kEngineObjectIdCapacity);
  EXPECT_EQ(index[20], 32);
  EXPECT_EQ(index[21], 1) << "the rotation flag";
}

TEST_F(ShaderCacheFilesTest, MicrocodeIsAppendedBehindOneHeaderThatKeepsItsStamp) {
  const Bytes a = {1, 2, 3, 4, 5};
  const Bytes b = {9, 8, 7};
  const uint32_t crc = uint32_t(crc32(0L, a.data(), uInt(a.size())));
  // Each call offers a vertex and a pixel half, and a half of size 0 is skipped. This call stores
  // only a, the next one only b, although both pass two ids and two addresses.
  SdfxFileAppend(object_, 1, Code(a), uint32_t(a.size()), 0x80000001, Code(b), 0, crc, 0);
  Object().stamps[1] = 0x99u;  // a later run's stamp: the file keeps its own
  SdfxFileAppend(object_, 2, Code(a), 0, 0x80000001, Code(b), uint32_t(b.size()), 0, 0);
  Bytes expected;
  // The record count in the header is 2 after the second append, so that field is rewritten in
  // place while the stamp beside it stays. The checksums are stored as the caller passed them: the
  // second record holds 0.
  PutHeader(expected, "SDFX", 2, 0x01020304, 0xA0B0C0D0, 2, 0, 0);
  for (uint32_t w : {1u, 5u, crc}) Put32(expected, w);
  expected.insert(expected.end(), a.begin(), a.end());
  for (uint32_t w : {0x80000001u, 3u, 0u}) Put32(expected, w);
  expected.insert(expected.end(), b.begin(), b.end());
  EXPECT_EQ(File("microcode.bin"), expected);
  FreeCode();
}

TEST_F(ShaderCacheFilesTest, AMicrocodeFileWithAnotherMagicReceivesNothing) {
  Bytes damaged;
  PutHeader(damaged, "_DFX", 2, 1, 2, 0, 0, 0);
  folder_.Write("user/cache/microcode.bin", damaged);
  // The append stops at the magic: neither a record nor a new count reaches the file, which stays
  // equal byte for byte.
  SdfxFileAppend(object_, 1, Code({1, 2}), 2, 0, 0, 0, 0, 0);
  EXPECT_EQ(File("microcode.bin"), damaged);
  FreeCode();
}

TEST_F(ShaderCacheFilesTest, KeyListLinesAre25CharactersAndCrLf) {
  AddProgram(3, 0x8 | 0x400 | 0x800 | 0x4000, 0xAB, 0x01, 1, 0x80000001);
  AddShader(kVertexShaderKind, 0xFFFFFFFF, 2, 1, 1);
  AddProgram(123456, 0, 0, 0, 1, 1);  // a kind of six digits does not fit: left out
  ListFileWrite(object_);
  const std::string list = [&] {
    const Bytes b = File("keys.txt");
    return std::string(b.begin(), b.end());
  }();
  // The last digit of a program's line is bits 11 to 14 of word0 in hexadecimal: 0x800 | 0x4000
  // gives 9. The digits AB01 are the top two bytes of word1. A shader's words are padded to ten
  // decimal digits, which also hold the largest value, 4294967295.
  EXPECT_EQ(list,
            "00003 AB01000000100000019\r\n"
            "7 4294967295 0000000002 1\r\n");
  for (size_t at = 0; at < list.size(); at += kKeyLineBytes) EXPECT_EQ(list.find("\r\n", at), at + 25);
  ListFileWrite(object_);
  EXPECT_TRUE(Exists("keys.bak")) << "the previous list becomes the backup";
}

TEST_F(ShaderCacheFilesTest, RotationMakesBackupsAndDefersSaving) {
  AddShader(kVertexShaderKind, 1, 2, 0, 3);
  SatxFileSave(object_, 0);
  SdfxFileAppend(object_, 3, Code({4, 4}), 2, 0, 0, 0, 0, 0);
  const Bytes index = File("index.bin");
  ContainerFileRotate();
  EXPECT_EQ(File("index.bak"), index);
  EXPECT_EQ(File("index.bin")[21], 1) << "the fresh index carries the rotation flag";
  EXPECT_EQ(File("microcode.bak"), File("microcode.bin"));
  EXPECT_EQ(Object().dirty, 1);
  // With the backup removed and dirty still 1 from the first rotation, a second rotation that did
  // any work would make the file again.
  std::filesystem::remove(folder_.path() / "user" / "cache" / "index.bak");
  ContainerFileRotate();
  EXPECT_FALSE(Exists("index.bak")) << "a deferred save rotates nothing";
  FreeCode();
}

TEST_F(ShaderCacheFilesTest, WithWritesDisabledNothingIsWrittenButSavingIsDeferred) {
  Object().writer_disabled = 1;
  AddShader(kVertexShaderKind, 1, 2, 0, 3);
  SatxFileSave(object_, 0);
  ListFileWrite(object_);
  SdfxFileAppend(object_, 3, Code({4, 4}), 2, 0, 0, 0, 0, 0);
  ContainerFileRotate();
  // The flag is raised even though the rotation touched no file, and the cache folder itself is
  // not created.
  EXPECT_EQ(Object().dirty, 1);
  EXPECT_FALSE(std::filesystem::exists(folder_.path() / "user" / "cache"));
  FreeCode();
}

TEST_F(ShaderCacheFilesTest, OnlyTheCacheFolderIsWrittenAndLinksAreNotFollowed) {
  namespace console = orvix::console;
  const uint32_t name = core::NewLockedZeroed(64);
  const uint32_t other = core::NewLockedZeroed(64);
  auto set = [&](uint32_t at, const char* text) {
    orvix::test::WriteGuestName(memory(), at, text);
    return at;
  };
  folder_.Write("outside.txt", {1, 2, 3});
  folder_.Write("user/cache/inside.txt", {4});
  for (const char* refused : {"game:\\outside.txt", "cache\\..\\outside.txt", "cache\\sub\\x", "cache\\",
                              "cachex", "logs\\x", "/tmp/x"}) {
    SCOPED_TRACE(refused);
    set(name, refused);
    set(other, "cache\\inside.txt");
    EXPECT_EQ(console::GuestCreateFile(name, console::kGenericWrite, 0, 0, console::kCreateNew, 0, 0),
              console::kInvalidHandleValue);
    EXPECT_EQ(console::GuestRemoveFile(name), -1);
    EXPECT_EQ(console::GuestStat(name, 0), -1);
    EXPECT_EQ(console::GuestRenameFile(other, name), -1);
    EXPECT_EQ(console::GuestCopyFile(other, name, 0), 0u);
  }
  // The refused renames and copies left their source where it was, with its content.
  EXPECT_EQ(File("inside.txt"), Bytes{4});
  // The link sits inside the allowed folder but leads out of it. If the open followed it, a write
  // would land in outside.txt.
  std::filesystem::create_symlink(folder_.path() / "outside.txt", folder_.path() / "user" / "cache" / "link.txt");
  set(name, "cache\\link.txt");
  EXPECT_EQ(console::GuestCreateFile(name, console::kGenericWrite, 0, 0, console::kOpenExisting, 0, 0),
            console::kInvalidHandleValue);
  EXPECT_NE(console::GuestStat(name, 0), 0) << "a link is no cache file";
  std::ifstream outside(folder_.path() / "outside.txt", std::ios::binary);
  EXPECT_EQ(Bytes(std::istreambuf_iterator<char>(outside), {}), (Bytes{1, 2, 3}));
  set(name, "cache\\inside.txt");
  EXPECT_EQ(console::GuestCreateFile(name, console::kGenericWrite, 0, 0, console::kCreateNew, 0, 0),
            console::kInvalidHandleValue) << "a new file is not made over an existing one";
  core::HeapFreeLocked(other);
  core::HeapFreeLocked(name);
}

}  // namespace
}  // namespace tarn::render::cache
