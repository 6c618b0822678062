/*
 * Checks that the register file starts zeroed, keeps words bit for bit and describes its registers
 * by index. The name table is tested by totals over the whole range and then by chosen indices,
 * because totals alone would miss two swapped names. Block stores are read back one word at a
 * time, so that test builds on the plain reads and writes checked first. The last test reads one
 * register while a second thread writes it. No state is shared between tests: those that store
 * anything make their own file.
 */
#include "orvix/graphics/register_file.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>

namespace orvix::graphics {
namespace {

using Type = RegisterInfo::Type;

TEST(RegisterFileTest, StartsZeroedAndKeepsEachWord) {
  auto file = std::make_unique<RegisterFile>();
  for (uint32_t i = 0; i < RegisterFile::kRegisterCount; ++i) ASSERT_EQ(file->Read(i), 0u) << i;
  file->Write(0x4000, 0x3F800000);
  file->Write(RegisterFile::kRegisterCount - 1, 7);
  // 0x3F800000 is the bit pattern of 1.0f, so the read must reinterpret the word; converting the
  // integer would give about 1.07 billion.
  EXPECT_EQ(file->ReadFloat(0x4000), 1.0f);
  EXPECT_EQ(file->Read(RegisterFile::kRegisterCount - 1), 7u);
  EXPECT_EQ(file->Read(0x4001), 0u);
}

TEST(RegisterFileTest, InfoTableHoldsEveryNamedRegisterOnce) {
  uint32_t dwords = 0, floats = 0;
  std::set<std::string> names;
  // Runs past the end on purpose: the lookup must answer null there, and a record at such an index
  // fails the check below.
  for (uint32_t i = 0; i <= RegisterFile::kRegisterCount + 16; ++i) {
    const RegisterInfo* info = RegisterFile::GetRegisterInfo(i);
    if (!info) continue;
    ASSERT_LT(i, RegisterFile::kRegisterCount);
    (info->type == Type::kFloat ? floats : dwords) += 1;
    names.insert(info->name);
  }
  EXPECT_EQ(dwords + floats, 3434u);
  EXPECT_EQ(dwords, 1330u);
  EXPECT_EQ(floats, 2104u);
  // The set drops repeats, so its size equals the 1330 + 2104 records only if all names differ.
  EXPECT_EQ(names.size(), 3434u) << "no name twice";
}

TEST(RegisterFileTest, RegistersByIndex) {
  struct Case {
    uint32_t index;
    const char* name;  // null: no record
    Type type;
  };
  // Mostly first and last entries of runs, plus gaps. The indices follow from the layout: fetch
  // constant 31, word 5 is 0x4800 + 31 * 6 + 5 = 0x48BF, and shader constant 511, W is 0x4000 +
  // 511 * 4 + 3 = 0x47FF.
  const Case cases[] = {
      {0x0000, "RBBM_RTL_RELEASE", Type::kDword},
      {0x0003, nullptr, Type::kDword},
      {0x0048, "BIF_PERFCOUNTER0_SELECT", Type::kDword},
      {0x0080, "SCLK_PWRMGT_CNTL1_REG", Type::kDword},
      {0x01C5, "CP_RB_WPTR", Type::kDword},
      {0x04C0, "CP_RT0_COMMAND", Type::kDword},
      {0x0512, "CP_RT13_BADR", Type::kDword},
      {0x0518, "CP_RT14_RADR", Type::kDword},
      {0x051E, "CP_RT15_BADR", Type::kDword},
      {0x051F, "CP_RT15_SIZE", Type::kDword},
      {0x0A1F, "MH_PERFCOUNTER2_HI", Type::kDword},
      {0x0C21, "RTS_EDGE_2_DY", Type::kDword},
      {0x0E37, "TP3_CNTL_STATUS", Type::kDword},
      {0x0E7D, "TCF_PERFCOUNTER11_LOW", Type::kDword},
      {0x0F00, nullptr, Type::kDword},
      {0x0F01, "RB_BC_CONTROL", Type::kDword},
      {0x181F, "D1CRTC_FRAME_RESET_CONTRO", Type::kDword},
      {0x1961, "AVIVO_D1MODE_VIEWPORT_SIZE", Type::kDword},
      {0x2002, "RB_DEPTH_INFO", Type::kDword},
      {0x2005, "RB_COLOR3_INFO", Type::kDword},
      {0x2105, "RB_BLEND_RED", Type::kFloat},
      {0x2114, "PA_CL_VPORT_ZOFFSET", Type::kFloat},
      {0x2326, "RB_COLOR_DEST_MASK", Type::kFloat},
      {0x2360, "GRAS_UCP_ENABLED", Type::kFloat},
      {0x2388, "PA_CL_UCP_0_X", Type::kFloat},
      {0x239F, "PA_CL_UCP_5_W", Type::kFloat},
      {0x4000, "SHADER_CONSTANT_000_X", Type::kFloat},
      {0x47FF, "SHADER_CONSTANT_511_W", Type::kFloat},
      {0x4800, "SHADER_CONSTANT_FETCH_00_0", Type::kDword},
      {0x48BF, "SHADER_CONSTANT_FETCH_31_5", Type::kDword},
      {0x4907, "SHADER_CONSTANT_BOOL_224_255", Type::kDword},
      {0x4908, "SHADER_CONSTANT_LOOP_00", Type::kDword},
      {0x4927, "SHADER_CONSTANT_LOOP_31", Type::kDword},
      {0x4928, nullptr, Type::kDword},
      {0x5002, "SHADER_CONSTANT_FLUSH_FETCH_2", Type::kDword},
      {0x5003, nullptr, Type::kDword},
  };
  for (const Case& c : cases) {
    const RegisterInfo* info = RegisterFile::GetRegisterInfo(c.index);
    // For a gap the type in the case is ignored, and the loop moves on before info is
    // dereferenced.
    if (!c.name) {
      EXPECT_EQ(info, nullptr) << std::hex << c.index;
      continue;
    }
    ASSERT_NE(info, nullptr) << std::hex << c.index;
    EXPECT_STREQ(info->name, c.name) << std::hex << c.index;
    EXPECT_EQ(info->type, c.type) << info->name;
  }
}

// Blocks of every length around the vector width, from sources of every byte alignment: each word
// swapped into its register, the registers on either side untouched.
TEST(RegisterFileTest, BigEndianBlocksLandWordForWord) {
  auto file = std::make_unique<RegisterFile>();
  constexpr uint32_t kFirst = 0x2001;  // not a multiple of four
  constexpr uint32_t kUntouched = 0xDEADBEEF;
  for (uint32_t count = 0; count <= 9; ++count) {
    for (uint32_t misalignment = 0; misalignment < 4; ++misalignment) {
      SCOPED_TRACE(testing::Message() << count << " words, source off by " << misalignment << " bytes");
      // Fills one register more on each side than the block covers. With count 0 these are 0x2000
      // and 0x2001, and both must survive.
      for (uint32_t i = kFirst - 1; i <= kFirst + count; ++i) file->Write(i, kUntouched);
      // Room for the worst case: 3 bytes of offset and 9 words take 39 of the 40 bytes.
      uint8_t source[4 + 9 * 4];
      // The four bytes of a word are mostly different, so a missing or partial swap cannot read
      // back as the right value.
      for (uint32_t i = 0; i < count; ++i) store_be<uint32_t>(source + misalignment + i * 4, 0x01020300 + i);
      file->WriteBigEndian(kFirst, reinterpret_cast<const uint32_t*>(source + misalignment), count);
      EXPECT_EQ(file->Read(kFirst - 1), kUntouched);
      for (uint32_t i = 0; i < count; ++i) EXPECT_EQ(file->Read(kFirst + i), 0x01020300 + i) << i;
      EXPECT_EQ(file->Read(kFirst + count), kUntouched);
    }
  }
  // The last registers of the file.
  const uint32_t tail[] = {byte_swap(1u), byte_swap(2u), byte_swap(3u), byte_swap(4u), byte_swap(5u)};
  file->WriteBigEndian(RegisterFile::kRegisterCount - 5, tail, 5);
  for (uint32_t i = 0; i < 5; ++i) EXPECT_EQ(file->Read(RegisterFile::kRegisterCount - 5 + i), i + 1);
}

// Under ThreadSanitizer (`make tsan`) a word read or written without an atomic access is reported
// as a race; in other builds a torn word would show.
TEST(RegisterFileTest, WordsWrittenFromTwoThreadsAtOnceStayWhole) {
  auto file = std::make_unique<RegisterFile>();
  constexpr uint32_t kIndex = 0x2000;
  std::thread writer([&] {
    // All ones and all zeros: a word mixed from two writes would be neither. The file starts
    // zeroed, so a read ahead of the first write also passes.
    for (uint32_t i = 0; i < 100000; ++i) file->Write(kIndex, (i & 1) ? 0xFFFFFFFF : 0);
  });
  for (uint32_t i = 0; i < 100000; ++i) {
    const uint32_t value = file->Read(kIndex);
    ASSERT_TRUE(value == 0 || value == 0xFFFFFFFF) << std::hex << value;
  }
  // The writer uses file by reference, so it has to finish before file is destroyed.
  writer.join();
}

}  // namespace
}  // namespace orvix::graphics
