// The load stream over a block laid out as RegistryBlockFetch leaves it: ids from word_table up
// to payload_start, then block_remainder bytes of little-endian fields.
#include "game/core/load_stream.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/object_directory.h"
#include "orvix/console/memory_routines.h"
#include "tests/support/heap_fixture.h"
#include "tests/support/log_capture.h"
#include "tests/support/directory_block.h"

namespace tarn {
namespace {

using core::LoadStream;

class LoadStreamTest : public test::GameHeapTest {
 protected:
  void SetUp() override {
    GameHeapTest::SetUp();
    dir_ = core::NewLocked(sizeof(core::IdRegistry));
    ASSERT_NE(dir_, 0u);
    orvix::console::GuestMemset(dir_, 0, sizeof(core::IdRegistry));
    *core::g_object_directory = dir_;
  }

  // ids little-endian words, then the data bytes; the cursors at their starts.
  void SetBlock(const std::vector<uint32_t>& ids, const std::vector<uint8_t>& data) {
    ASSERT_NE(tarn::test::DirectoryBlockPut(Dir(), ids, data), 0u);
  }
  core::IdRegistry& Dir() { return At<core::IdRegistry>(dir_); }
  uint32_t Consumed() { return Dir().block_cursor - Dir().payload_start; }

  uint32_t dir_ = 0;
};

TEST_F(LoadStreamTest, ACopyReadsAheadAndOnlyCommitMovesTheCursors) {
  SetBlock({0x11, 0x22}, {0x01, 0x34, 0x12, 0x78, 0x56, 0x34, 0x12, 0x00, 0x00, 0xC0, 0x3F});
  LoadStream s = LoadStream::Open();
  {
    LoadStream ahead = s;
    EXPECT_EQ(ahead.U8(), 0x01);
    EXPECT_EQ(ahead.Id(), 0x11u);
    ahead.Skip(10);
    EXPECT_TRUE(ahead.ok());
  }
  EXPECT_EQ(Consumed(), 0u);
  EXPECT_EQ(s.U8(), 0x01);
  EXPECT_EQ(s.U16(), 0x1234);
  EXPECT_EQ(s.U32(), 0x12345678u);
  EXPECT_EQ(s.F32(), 1.5f);
  EXPECT_EQ(s.Id(), 0x11u);
  EXPECT_EQ(s.ids_left(), 1u);
  EXPECT_EQ(s.bytes_left(), 0u);
  EXPECT_TRUE(s.ok());
  EXPECT_EQ(Consumed(), 0u);
  s.Commit();
  EXPECT_EQ(Consumed(), 11u);
  EXPECT_EQ(Dir().word_table, Dir().payload_start - 4);
  EXPECT_EQ(LoadStream::Open().Id(), 0x22u);
}

// A read past the block reads 0 (ids all ones), fails the stream and is logged once: the byte
// cursor goes to the end, so that a later stream over the same block reads nothing either.
TEST_F(LoadStreamTest, ReadsPastTheBlockFailAndAreLoggedOnce) {
  SetBlock({0x11}, {1, 2, 3});
  orvix::test::LogCapture log;
  LoadStream s = LoadStream::Open();
  EXPECT_EQ(s.U16(), 0x0201);
  EXPECT_EQ(s.U32(), 0u);
  EXPECT_FALSE(s.ok());
  EXPECT_EQ(s.U8(), 0u) << "a failed stream reads nothing more";
  EXPECT_EQ(log.lines().size(), 1u);
  s.Commit();
  EXPECT_EQ(Consumed(), 3u);
  LoadStream again = LoadStream::Open();
  EXPECT_EQ(again.U8(), 0u);
  EXPECT_FALSE(again.ok());
  EXPECT_EQ(log.lines().size(), 1u);

  LoadStream ids = LoadStream::Open();
  EXPECT_EQ(ids.Id(), 0x11u);
  EXPECT_EQ(ids.Id(), 0xFFFFFFFFu);
  EXPECT_FALSE(ids.ok());
}

TEST_F(LoadStreamTest, HoldsAndEndBoundCountsByWhatRemains) {
  SetBlock({}, {0, 0, 0, 0, 0, 0, 0, 0});
  orvix::test::LogCapture log;
  LoadStream s = LoadStream::Open();
  EXPECT_TRUE(s.Holds(2, 4, "two words"));
  EXPECT_FALSE(s.Holds(0x40000001, 4, "a count whose bytes wrap 32 bits"));
  EXPECT_EQ(s.bytes_left(), 0u);
  EXPECT_TRUE(s.Holds(0, 4, "no elements")) << "nothing always fits";
  EXPECT_EQ(log.lines().size(), 1u);

  SetBlock({}, {0, 0, 0, 0});
  LoadStream e = LoadStream::Open();
  e.End("a record the reader gave up on");
  e.Commit();
  EXPECT_EQ(Consumed(), 4u);
  EXPECT_EQ(log.lines().size(), 2u);
}

TEST_F(LoadStreamTest, ACursorOutsideTheBlockReadsNothingAndIsLeftWhereItStood) {
  SetBlock({0x11}, {1, 2, 3, 4});
  Dir().block_cursor = Dir().payload_start + 5;
  LoadStream s = LoadStream::Open();
  EXPECT_FALSE(s.ok());
  EXPECT_EQ(s.U8(), 0u);
  EXPECT_EQ(s.bytes_left(), 0u);
  s.Commit();
  EXPECT_EQ(Consumed(), 5u);
}

}  // namespace
}  // namespace tarn
