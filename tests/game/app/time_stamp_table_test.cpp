// Timed sections: nesting, a full table, stops without starts and reuse of a record.
#include "game/app/time_stamp_table.h"

#include <gtest/gtest.h>

#include "orvix/console/heaps.h"
#include "orvix/console/memory_routines.h"
#include "tests/game/app/job_test_support.h"

namespace tarn::app {
namespace {

constexpr uint32_t kX = 0x82001000;  // section ids: label addresses
constexpr uint32_t kY = 0x82002000;

class TimeStampTableTest : public test::GuestThreadsTest {
 protected:
  void SetUp() override {
    GuestThreadsTest::SetUp();
    table_ = Zeroed(sizeof(TimeStampTable));
  }
  TimeStampTable& T() { return At<TimeStampTable>(table_); }
  // A counter reading: started records hold one, stopped ones hold far less.
  static uint64_t Counter() { return orvix::chrono::Clock::QueryGuestTickCount(); }

  uint32_t table_ = 0;
};

TEST_F(TimeStampTableTest, NestedSectionsAreKeptByIdAndLevel) {
  const uint64_t before = Counter();
  TimeStampRecordB(table_, kY);
  EXPECT_EQ(T().level, 1u);
  TimeStampRecordA(table_, kX);
  std::this_thread::sleep_for(std::chrono::milliseconds(2));
  TimeStampRecordC(table_, kX);
  TimeStampRecordD(table_, kY);
  EXPECT_EQ(T().count, 2u);
  EXPECT_EQ(T().level, 0u);
  const TimeStampRecord& y = T().records[0];
  const TimeStampRecord& x = T().records[1];
  EXPECT_EQ(y.id, kY);
  EXPECT_EQ(y.level, 0u);
  EXPECT_EQ(x.id, kX);
  EXPECT_EQ(x.level, 1u);
  const uint64_t two_ms = orvix::chrono::Clock::kGuestTickFrequency / 500;
  EXPECT_GE(uint64_t(x.value), two_ms) << "elapsed counts, not counter readings";
  EXPECT_GE(uint64_t(y.value), uint64_t(x.value));
  // A sleep that overruns makes the sections long: only what passed since the start bounds them.
  EXPECT_LE(uint64_t(y.value), Counter() - before) << "a reading would count the time before the start too";
}

TEST_F(TimeStampTableTest, AFullTableTakesNoNewSectionButKeepsItsOwn) {
  TimeStampRecordA(table_, kX);
  T().count = kTimeStampCapacity;  // the other records hold pairs of id 0
  TimeStampRecordB(table_, kY);
  EXPECT_EQ(T().count, kTimeStampCapacity);
  EXPECT_EQ(T().level, 0u) << "a refused B does not descend";
  TimeStampRecordD(table_, kY);
  EXPECT_EQ(T().level, 0xFFFFFFFFu) << "D ascends all the same";
  T().level = 0;
  TimeStampRecordC(table_, kX);
  EXPECT_LT(uint64_t(T().records[0].value), Counter() / 2) << "a recorded section still stops";
}

TEST_F(TimeStampTableTest, DOnAnEmptyTableOnlyAscends) {
  TimeStampRecordD(table_, kY);
  EXPECT_EQ(T().level, 0xFFFFFFFFu);
  EXPECT_EQ(T().count, 0u);
  TimeStampRecordC(table_, kY);
  EXPECT_EQ(T().count, 0u);
}

TEST_F(TimeStampTableTest, StartingAPairAgainReusesItsRecord) {
  TimeStampRecordA(table_, kX);
  const uint64_t first = T().records[0].value;
  TimeStampRecordA(table_, kX);
  EXPECT_EQ(T().count, 1u);
  EXPECT_GE(uint64_t(T().records[0].value), first) << "the later start is kept";
  TimeStampRecordB(table_, kX);  // the same pair: level 0 and id x
  EXPECT_EQ(T().count, 1u);
  EXPECT_EQ(T().level, 1u);
  TimeStampRecordA(table_, kX);  // a new pair at level 1
  EXPECT_EQ(T().count, 2u);
  EXPECT_EQ(T().records[1].level, 1u);
}

TEST_F(TimeStampTableTest, AStopAtAnotherLevelDoesNothing) {
  TimeStampRecordA(table_, kX);
  const uint64_t started = T().records[0].value;
  T().level = 1;
  TimeStampRecordC(table_, kX);
  EXPECT_EQ(uint64_t(T().records[0].value), started);
  EXPECT_EQ(T().count, 1u);
}

TEST_F(TimeStampTableTest, ACountPastTheCapacityIsReadAsFull) {
  T().count = 0xFFFFFFFF;  // a frame that did not zero its table
  TimeStampRecordA(table_, kX);
  EXPECT_EQ(T().count, 0xFFFFFFFFu);
  TimeStampRecordC(table_, kX);
}

TEST_F(TimeStampTableTest, TheStubsDoNothing) {
  TimeStampStubA();
  TimeStampStubB();
  EXPECT_EQ(T().count, 0u);
}

}  // namespace
}  // namespace tarn::app
