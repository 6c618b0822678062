// The script memory natives through the VM's native call: big-endian values at any offset, the
// reference marks, strings in and out with their clipping, and offsets at and past the data's end.
#include "game/natives/script_memory_natives.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "bridge/guest_function.h"
#include "game/script/native_call.h"
#include "game/script/pooled_strings.h"
#include "game/script/script_globals.h"
#include "game/script/string_cell_pool.h"
#include "game/script/value_type.h"
#include "tests/support/native_fixture.h"
#include "tests/support/script_vm_fixture.h"

namespace tarn::natives {
namespace {

using script::kScriptGlobalBytes;
using script::ScriptGlobals;

// Each test gets a fresh global block and string pool, with their guest addresses stored in the
// two script globals the natives work from. The natives are reached through Call with guest
// addresses, and the tests then look at the block's bytes directly.
class ScriptMemoryNativesTest : public test::NativeTest {
 protected:
  void SetUp() override {
    NativeTest::SetUp();
    block_ = script::ScriptGlobalsCreate();
    // Address 0 means creation failed; the assertion ends SetUp before a null block is installed.
    ASSERT_NE(block_, 0u);
    *script::g_script_globals = block_;
    const uint32_t pool = script::StringCellPoolCreate();
    ASSERT_NE(pool, 0u);
    *script::g_string_cell_pool = pool;
  }
  // The two script globals outlive the fixture object, so they are zeroed here; otherwise they
  // would still hold this test's addresses after it ends.
  void TearDown() override {
    *script::g_script_globals = 0;
    *script::g_string_cell_pool = 0;
    NativeTest::TearDown();
  }
  // Resolves block_ and not the script global, so it still names the block after a test has zeroed
  // that global.
  ScriptGlobals& G() { return At<ScriptGlobals>(block_); }
  // The buffer is one byte longer than the text and starts zeroed, so copying just the characters
  // leaves a terminator behind them.
  uint32_t NewString(const std::string& s) {
    const uint32_t a = NewZeroed(uint32_t(s.size() + 1));
    std::memcpy(&At<uint8_t>(a), s.data(), s.size());
    return a;
  }
  // Reads up to the first zero byte, so the address must hold a terminated string.
  std::string StringAt(uint32_t a) { return std::string(reinterpret_cast<const char*>(&At<uint8_t>(a))); }

  uint32_t block_ = 0;
};

#define ADDR(name) TARN_GUEST_ADDRESS(name)

TEST_F(ScriptMemoryNativesTest, ValuesAreBigEndianAtAnyOffset) {
  // The word fills bytes 5 to 8 with 01 02 03 04. The byte at 5 is therefore 1, and the halfword
  // at 6 is 02 03, which pins the byte order as well as the unaligned access.
  Call(ADDR(NativeMemWriteWord), {5, 0x01020304u});
  EXPECT_EQ(Call(ADDR(NativeMemReadByte), {5}), 1u);
  EXPECT_EQ(Call(ADDR(NativeMemRead16), {6}), 0x0203u);
  EXPECT_EQ(Call(ADDR(NativeMemReadWord), {5}), 0x01020304u);
  // Arguments wider than the store are cut to their low part: 0x1FF leaves FF at 100 and 0xABCDEF
  // leaves CD EF at 101 and 102. Byte 103 is untouched, hence the trailing 00 of the word read
  // back.
  Call(ADDR(NativeMemWriteByte), {100, 0x1FFu});
  Call(ADDR(NativeMemWrite16), {101, 0xABCDEFu});
  EXPECT_EQ(Call(ADDR(NativeMemReadWord), {100}), 0xFFCDEF00u) << "low byte, low half";
  Call(ADDR(NativeMemWriteFloat), {203, 1.5f});
  EXPECT_EQ(Call(ADDR(NativeMemReadWord), {203}), std::bit_cast<uint32_t>(1.5f));
  EXPECT_EQ(CallFloat(ADDR(NativeMemReadFloat), {203}), 1.5f);
  const uint32_t v = NewVec({1.0f, -2.0f, 3.5f});
  Call(ADDR(NativeMemWriteVec3), {301, v});
  const uint32_t out = NewZeroed(12);
  Call(ADDR(NativeMemReadVec3), {out, 301});
  EXPECT_EQ(Vec(out), (math::Vec3f{1.0f, -2.0f, 3.5f}));
  EXPECT_EQ(Call(ADDR(NativeMemAddress), {77}), block_ + 77);
  Call(ADDR(NativeMemWriteFloat), {400, std::numeric_limits<float>::quiet_NaN()});
  // A NaN compares unequal to itself, so isnan is needed here in place of an equality check.
  EXPECT_TRUE(std::isnan(CallFloat(ADDR(NativeMemReadFloat), {400}))) << "a NaN is stored as a NaN";
  for (const uint8_t bits : G().global_ref_bits) ASSERT_EQ(bits, 0) << "plain accesses mark nothing";
}

TEST_F(ScriptMemoryNativesTest, MarkedAccessesSetTheBitOfTheWordsFirstByteOnly) {
  // Bit 7 is set beforehand to show that marking ORs into the byte. Offset 9 falls in byte 9 / 8 =
  // 1 at bit 9 % 8 = 1, so 0x80 becomes 0x82, although the word also covers offsets 10 to 12.
  G().global_ref_bits[1] = 0x80;  // offsets 8 to 15
  Call(ADDR(NativeMemWriteWord), {9, 0xCAFEu});
  EXPECT_EQ(Call(ADDR(NativeMemReadWordMarked), {9}), 0xCAFEu);
  EXPECT_EQ(G().global_ref_bits[1], 0x82) << "bit 1 of byte 16385 set, the others kept";
  // The last offset where a word fits: 16380 / 8 is 2047 and 16380 % 8 is 4, which gives the mark
  // 0x10 in the last byte checked.
  Call(ADDR(NativeMemWriteWordMarked), {16380, 7u});
  EXPECT_EQ(G().global_ref_bits[2047], 0x10);
  EXPECT_EQ(Call(ADDR(NativeMemReadWord), {16380}), 7u);
  for (uint32_t i = 0; i < std::size(G().global_ref_bits); ++i) {
    if (i != 1 && i != 2047) {
      ASSERT_EQ(G().global_ref_bits[i], 0) << i;
    }
  }
}

// Reads outside the data give 0 and writes there change nothing, the width counted in: the
// last whole word starts at 16380, and an offset near 2^32 does not wrap back into the block.
TEST_F(ScriptMemoryNativesTest, AccessesThatLeaveTheDataReadZeroAndWriteNothing) {
  // A nonzero fill makes a refused read, which gives 0, differ from a real one, and makes a stray
  // write of 0 show up in the comparison at the end.
  std::memset(G().global_bytes, 0xA5, kScriptGlobalBytes);
  // The whole block, its reference bits too.
  const uint8_t* const whole = reinterpret_cast<const uint8_t*>(&G());
  const std::vector<uint8_t> before(whole, whole + sizeof(ScriptGlobals));
  const uint32_t v = NewVec({1.0f, 2.0f, 3.0f});
  const uint32_t out = NewVec({9.0f, 9.0f, 9.0f});
  // Each offset sits at a different edge. 16383 has room for a byte, 16381 for a halfword too, and
  // 16373 for a word, while a Vec3 there would need bytes up to 16384, one too many. With
  // 0xFFFFFFFC, offset + 4 wraps to 0 in 32 bits, so a check on that sum would let it through.
  for (const uint32_t offset : {16384u, 16383u, 16381u, 16373u, 0xFFFFFFFCu, 0xFFFFFFFFu, 0x80000000u}) {
    SCOPED_TRACE(offset);
    const bool byte_fits = offset < 16384, half_fits = offset <= 16382, word_fits = offset <= 16380;
    EXPECT_EQ(Call(ADDR(NativeMemReadByte), {offset}), byte_fits ? 0xA5u : 0u);
    EXPECT_EQ(Call(ADDR(NativeMemRead16), {offset}), half_fits ? 0xA5A5u : 0u);
    EXPECT_EQ(Call(ADDR(NativeMemReadWord), {offset}), word_fits ? 0xA5A5A5A5u : 0u);
    EXPECT_EQ(Call(ADDR(NativeMemAddress), {offset}), byte_fits ? block_ + offset : 0u);
    Call(ADDR(NativeMemReadVec3), {out, offset});
    EXPECT_EQ(Vec(out), (math::Vec3f{0, 0, 0})) << "no Vec3 fits";
    // At 16373 a word write would succeed and spoil the comparison with the snapshot, so the
    // writes are skipped. The two conditions further down do the same for narrower stores that
    // fit.
    if (word_fits) continue;
    Call(ADDR(NativeMemWriteWord), {offset, 0u});
    Call(ADDR(NativeMemWriteWordMarked), {offset, 0u});
    Call(ADDR(NativeMemReadWordMarked), {offset});
    Call(ADDR(NativeMemWriteFloat), {offset, std::numeric_limits<float>::quiet_NaN()});
    Call(ADDR(NativeMemWriteVec3), {offset, v});
    if (!half_fits) Call(ADDR(NativeMemWrite16), {offset, 0u});
    if (!byte_fits) Call(ADDR(NativeMemWriteByte), {offset, 0u});
    // A string that does not fit with its terminator is dropped whole, not cut: at 16381, "abc"
    // needs four bytes and the last would land on 16384.
    Call(ADDR(NativeMemWriteString), {offset, NewString("abc"), 0u});
  }
  EXPECT_EQ(std::memcmp(before.data(), whole, before.size()), 0);
  EXPECT_EQ(Call(ADDR(NativeMemReadString), {16384u, 0u}), script::g_empty_string.address());
  *script::g_script_globals = 0;
  // Offset 0 is in range, so the 0 here comes from the missing block alone.
  EXPECT_EQ(Call(ADDR(NativeMemReadWord), {0}), 0u);
  Call(ADDR(NativeMemWriteWord), {0, 1u});
  EXPECT_EQ(Call(ADDR(NativeMemReadString), {0u, 0u}), script::g_empty_string.address());
}

// A limit counts the terminator: 4 keeps three characters, 1 keeps none, and 7 is just enough for
// all six.
TEST_F(ScriptMemoryNativesTest, StringsAreClippedToLimitMinusOneAndALimitOf0ClipsNothing) {
  struct Case {
    uint32_t limit;
    std::string stored;
  } cases[] = {{4, "abc"}, {0, "abcdef"}, {1, ""}, {7, "abcdef"}, {100, "abcdef"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.limit);
    // Filling with 'x' makes the written terminator visible, and byte 9 reveals a write that
    // starts too early.
    std::memset(G().global_bytes, 'x', 16);
    Call(ADDR(NativeMemWriteString), {10, NewString("abcdef"), c.limit});
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&G().global_bytes[10])), c.stored);
    EXPECT_EQ(G().global_bytes[9], 'x');
    // A read limit of 3 gives back at most two characters, so "abc" reads as "ab" and an empty
    // string stays empty.
    const uint32_t read = Call(ADDR(NativeMemReadString), {10, c.limit == 0 ? 0u : 3u});
    EXPECT_EQ(StringAt(read), c.limit == 0 ? "abcdef" : c.stored.substr(0, 2));
    // Gives the cells back so that the cases do not use up the pool between them.
    script::StringTempRelease(read);
  }
  // A source inside the block, overlapping where it goes, and sources outside guest memory.
  std::memcpy(G().global_bytes + 200, "overlap", 8);
  // The copy runs from 200 to 202 over its own source. A plain forward byte copy would keep
  // repeating "ov"; the expected text needs the source kept intact until it has been read.
  Call(ADDR(NativeMemWriteString), {202, Call(ADDR(NativeMemAddress), {200}), 0u});
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&G().global_bytes[200])), "ovoverlap");
  for (const uint32_t nowhere : {0u, 0xFFFFFFF0u, 0x7FFF0000u}) {
    Call(ADDR(NativeMemWriteString), {300, nowhere, 0u});
    EXPECT_EQ(G().global_bytes[300], 0) << nowhere;
    Call(ADDR(NativeMemWriteVec3), {300, nowhere});
  }
  // The last byte of the data holds only a terminator; a string there must be empty to fit.
  Call(ADDR(NativeMemWriteString), {16383, NewString("q"), 0u});
  EXPECT_EQ(G().global_bytes[16383], 0);
  std::memset(G().global_bytes + 16380, 'z', 4);
  // Four 'z' fill 16380 to 16383 with no terminator, so the read has to stop at the data's end by
  // itself.
  const uint32_t tail = Call(ADDR(NativeMemReadString), {16380, 0u});
  EXPECT_EQ(StringAt(tail), "zzzz") << "a string that meets the end of the data ends there";
}

TEST_F(ScriptMemoryNativesTest, AWrittenStringsCellsAreReleasedAndAFullPoolReadsTheEmptyString) {
  std::memcpy(G().global_bytes, "hello", 6);
  const uint32_t cells = Call(ADDR(NativeMemReadString), {0, 0u});
  ASSERT_NE(cells, script::g_empty_string.address());
  EXPECT_EQ(StringAt(cells), "hello");
  // Writing from a pool string also gives up its cells, so the caller must not use that address
  // afterwards. The allocation below shows it by getting the same address back.
  Call(ADDR(NativeMemWriteString), {50, cells, 0u});
  EXPECT_EQ(StringAt(block_ + 50), "hello");
  EXPECT_EQ(script::StringTempAlloc(0), cells) << "the source's cell is free again";

  std::vector<uint32_t> taken;
  // Allocates until the pool answers 0. From here a read has no cell for its copy and falls back
  // to the shared empty string, not to address 0.
  for (uint32_t a; (a = script::StringTempAlloc(31)) != 0;) taken.push_back(a);
  EXPECT_EQ(Call(ADDR(NativeMemReadString), {0, 0u}), script::g_empty_string.address());
  const uint32_t constant = NewString("constant");
  Call(ADDR(NativeMemWriteString), {60, constant, 0u});
  EXPECT_EQ(StringAt(block_ + 60), "constant") << "a string outside the pool is copied and left alone";
  // The pool is still full, so writing the constant released no cell.
  EXPECT_EQ(script::StringTempAlloc(0), 0u);
}

// Kind 7 through a native-call node: the VM's result buffer in r3, the offset in position 1, and
// the 12 bytes pushed.
class ScriptMemoryVmTest : public test::ScriptVmTest {};

TEST_F(ScriptMemoryVmTest, AVec3ReadThroughANativeCallNodePushesItsThreeWords) {
  const uint32_t block = script::ScriptGlobalsCreate();
  ASSERT_NE(block, 0u);
  *script::g_script_globals = block;
  // Puts the values 1 to 12 at offsets 41 to 52. The start is not a multiple of 4, so each
  // expected word crosses an aligned word boundary.
  for (uint32_t i = 0; i < 12; ++i) At<ScriptGlobals>(block).global_bytes[41 + i] = uint8_t(i + 1);
  constexpr uint32_t kId = 300;
  Vm().natives[kId] = TARN_GUEST_ADDRESS(NativeMemReadVec3);
  tools::ScriptAssembler a;
  a.NativeCall(kId, 124, script::NativeResultKind::kBlock12, true);
  // The constant node and the word after it supply the native's offset argument, 41.
  a.Node(script::VmSlot::kConst, 0, uint8_t(script::ScriptValueType::kInt32));
  a.Word(41);
  const uint32_t node = Load(a);
  // Empties the stack first so that the words compared below are just those the node pushed.
  ClearStack();
  script::VmDispatch(vm(), node);
  EXPECT_EQ(StackWords(), (std::vector<uint32_t>{0x01020304, 0x05060708, 0x090A0B0C}));
  *script::g_script_globals = 0;
}

}  // namespace
}  // namespace tarn::natives
