/*
 * Drives the archive reader over a file of pattern bytes, so that a delivery can be checked from
 * its offset alone. ArchiveRequest queues a range or answers it from a loaded slot,
 * ArchiveReadEntry starts a read into a slot, and ArchivePoll passes on what has arrived.
 * Deliveries reach RecordArchiveDelivery, which appends them to the global list that the tests
 * inspect. The fixture builds a new reader for each test, and several tests set the read position
 * or whole slots by hand to reach one exact state.
 */
#include "game/core/data_archive_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "bridge/guest_function.h"
#include "bridge/guest_stack_frame.h"
#include "bridge/module.h"
#include "game/core/heap.h"
#include "orvix/console/errors.h"
#include "orvix/console/files.h"
#include "orvix/console/files_testing.h"
#include "orvix/runtime/function_table.h"
#include "tests/support/game_folder.h"
#include "tests/support/heap_fixture.h"
#include "tests/support/log_capture.h"

namespace tarn::core {

// What the test callback saw of one delivery.
struct Delivery {
  // Guest address of the delivered bytes, or 0 when the request ended without its data.
  uint32_t address;
  uint32_t offset;
  uint32_t length;
  // The value given to ArchiveRequest, returned unchanged; tests use it to pair a delivery with
  // its request.
  uint32_t user;
  bool bytes_match;  // the bytes at address are the file's at offset
};
// Global because the callback is entered by guest address and has no link to the fixture. SetUp
// clears it.
std::vector<Delivery> g_deliveries;
// Optional hook, run after the delivery is recorded. It is cleared in SetUp and TearDown because a
// test's lambda refers to that test's locals.
std::function<void(Delivery)> g_on_delivery;  // a copy: nested deliveries grow the list

// Compares the bytes during the callback, since the slot that holds them may later be reused for
// another read. A delivery of length 0 matches as long as its address is not 0.
void RecordArchiveDelivery(uint32_t address, uint32_t offset, uint32_t length, uint32_t user) {
  bool match = address != 0;
  if (address != 0) {
    const uint8_t* host = orvix::memory::Memory::active()->TranslateVirtual(address);
    for (uint32_t i = 0; i < length && match; ++i) match = host[i] == orvix::test::PatternByte(uint64_t(offset) + i);
  }
  g_deliveries.push_back({address, offset, length, user, match});
  if (g_on_delivery) g_on_delivery(g_deliveries.back());
}
TARN_GUEST_FUNCTION(RecordArchiveDelivery);

namespace {

using orvix::be;
// Reads cover whole units, so expected offsets and sizes are mostly written as multiples of this.
constexpr uint32_t U = kArchiveUnit;

class ArchiveReaderTest : public test::GameHeapTest {
 protected:
  static constexpr uint32_t kFileSize = 0x800000 + 0x1234;  // ends inside a unit

  // Builds the reader by hand in a fixed order: functions registered, memory allocated, slots
  // emptied, page pool, reader, global pointer, callback. The callback comes last because
  // ArchiveReaderInit sets up the table it goes into.
  void SetUp() override {
    GameHeapTest::SetUp();
    ASSERT_TRUE(table_.Initialize(memory(), PPCImageConfig));
    tarnbrumo_RegisterFunctions(&table_);
    g_deliveries.clear();
    g_on_delivery = nullptr;
    {
      // The allocations run under the heap lock, and the inner block releases it before the rest
      // of the set-up.
      HeapLockScope lock;
      reader_ = HeapNew(sizeof(ArchiveReader));
      scratch_ = HeapNew(0x1000);
    }
    ASSERT_NE(reader_, 0u);
    for (ArchiveSlot& s : R().slots) {
      s.file_handle = 0;
      s.state = kArchiveSlotEmpty;
      s.lock = 0;
    }
    PagePoolInit(reader_ + uint32_t(offsetof(ArchiveReader, page_pool)));
    ArchiveReaderInit(reader_);
    *g_archive_reader = reader_;
    ASSERT_EQ(ArchiveCallbackRegister(reader_, TARN_GUEST_ADDRESS(RecordArchiveDelivery)), 0);
  }
  // A handle of 0 means the test never opened an archive. The file is closed while guest memory
  // still exists.
  void TearDown() override {
    if (handle_ != 0) orvix::console::GuestCloseHandle(handle_);
    g_on_delivery = nullptr;
    GameHeapTest::TearDown();
  }

  ArchiveReader& R() { return At<ArchiveReader>(reader_); }

  // The archive file, of pattern bytes, opened as the game opens it.
  void OpenArchive(uint32_t size = kFileSize) {
    game_.Write("Game.arc", orvix::test::PatternBytes(size));
    // The file is written as Game.arc and opened as game.arc, so the open also relies on names
    // matching without regard to case.
    orvix::test::WriteGuestName(memory(), scratch_, "game:\\game.arc");
    // Opened for overlapped reads, so a started read runs on by itself and its slot stays in the
    // reading state until ArchivePoll deals with it.
    handle_ = orvix::console::GuestCreateFile(scratch_, orvix::console::kGenericRead, orvix::console::kFileShareRead,
                                              0, orvix::console::kOpenExisting,
                                              orvix::console::kFileFlagOverlapped | orvix::console::kFileFlagNoBuffering,
                                              0);
    ASSERT_NE(handle_, orvix::console::kInvalidHandleValue);
    R().file_handle = handle_;
  }

  bool AnySlotReading() {
    for (const ArchiveSlot& s : R().slots) {
      if (s.state == kArchiveSlotReading) return true;
    }
    return false;
  }
  // Index of the first slot in the reading state, or -1.
  int ReadingSlot() {
    for (uint32_t i = 0; i < kArchiveSlotCount; ++i) {
      if (R().slots[i].state == kArchiveSlotReading) return int(i);
    }
    return -1;
  }

  // Drives the reader as the registries do until count deliveries have been made and no read runs.
  void RunUntil(size_t count) {
    for (int step = 0; step < 200000; ++step) {
      // The count alone is not enough: parts of a read can be delivered while the rest is still on
      // its way, and the running read would leak into the next step.
      if (g_deliveries.size() >= count && !AnySlotReading()) return;
      ArchiveReadEntry();
      ArchivePoll();
      if (AnySlotReading()) std::this_thread::sleep_for(std::chrono::microseconds(20));
    }
    FAIL() << "the reader stopped after " << g_deliveries.size() << " of " << count << " deliveries";
  }

  // Besides the queue counters it checks that the free records equal all records, so a request
  // that ended without returning its record is noticed.
  void ExpectQueueEmpty() {
    EXPECT_EQ(uint32_t(R().entry_count), 0u);
    EXPECT_EQ(uint32_t(R().pending_count), 0u);
    EXPECT_EQ(uint32_t(R().waiting_count), 0u);
    EXPECT_EQ(uint32_t(R().open_count), 0u);
    EXPECT_EQ(uint32_t(R().free_record_count), uint32_t(int32_t(R().records.count)));
  }

  orvix::runtime::FunctionTable table_;
  orvix::test::GameFolder game_;
  uint32_t reader_ = 0;
  uint32_t scratch_ = 0;
  uint32_t handle_ = 0;
};

// Mixes duplicate ranges, an empty range, ranges across a unit boundary and one close to the
// file's end, all queued before the first read.
TEST_F(ArchiveReaderTest, RequestsArriveWithTheFilesBytesOnceEach) {
  OpenArchive();
  struct Request {
    uint32_t offset;
    uint32_t length;
  };
  const Request requests[] = {
      {0x10, 0x20},        {U - 8, 16},        {0x123456, 0x4000}, {0x700000, 0x30000}, {0x123456, 0x10},
      {0x7FF000, 0x1234},  {0x2000, 0x90000},  {0x500000, 0},      {0x3FFFFC, 8},       {0x10, 0x20},
  };
  // Starting at 100 makes user - 100 the index into requests.
  uint32_t user = 100;
  for (const Request& r : requests) ArchiveRequest(r.offset, r.length, user++, 0);
  RunUntil(std::size(requests));
  ASSERT_EQ(g_deliveries.size(), std::size(requests));
  std::vector<bool> seen(std::size(requests));
  for (const Delivery& d : g_deliveries) {
    SCOPED_TRACE(d.user);
    ASSERT_GE(d.user, 100u);
    const Request& r = requests[d.user - 100];
    // Together with the equal counts, no user seen twice means that none was left out.
    EXPECT_FALSE(seen[d.user - 100]);
    seen[d.user - 100] = true;
    EXPECT_EQ(d.offset, r.offset);
    EXPECT_EQ(d.length, r.length);
    EXPECT_TRUE(d.bytes_match);
  }
  // Of two requests for the same range, the later one is called back first.
  auto position = [&](uint32_t u) {
    return std::find_if(g_deliveries.begin(), g_deliveries.end(), [&](const Delivery& d) { return d.user == u; });
  };
  // Users 109 and 100 asked for the same range, 104 and 102 only for the same offset with
  // different lengths; the later request goes first in both cases.
  EXPECT_LT(position(109), position(100));
  EXPECT_LT(position(104), position(102));
  ExpectQueueEmpty();
}

// Each case queues its requests, starts one read and inspects the slot before polling. The read's
// direction, the requests it joins and its rounding to units all show in the slot's offset and
// size.
TEST_F(ArchiveReaderTest, ReadsAreJoinedAndAlignedAroundThePivot) {
  OpenArchive();
  struct Case {
    const char* what;
    // The pivot lies one unit below this position: U puts it at 0, and 0 wraps it to the top of
    // the 32-bit range, above every request.
    uint32_t read_position;
    std::vector<std::pair<uint32_t, uint32_t>> requests;  // offset, length
    // Rounded down to a unit boundary. The expected values fit a unit of 0x28000 bytes: 0x118000
    // is 7 units and 0x2F8000 is 19, the last boundary at or below 0x300000.
    uint32_t read_offset;
    // Rounded up to whole units. In the 4 MiB case the eighth request ends at 0x390000, which
    // takes 23 units; the ninth would stretch the span to 0x410000, past 0x400000.
    uint32_t read_size;
    // Requests that the read does not cover and that stay queued for a later one.
    uint32_t left_open;
  };
  // The two direction cases have their pivot at 0x100000 and a backward request 0x50000 away, half
  // of which is 0x28000. A forward request at distance 0x30000 exceeds that and the read goes
  // backward; at exactly 0x28000 it goes forward.
  const Case cases[] = {
      {"from position 0 the pivot wraps: backward from the highest", 0, {{0x10000, 0x100}, {0x300000, 0x100}},
       0x2F8000, U, 1},
      {"an empty request on a unit boundary reads one unit", 4 * U, {{3 * U, 0}}, 3 * U, U, 0},
      {"a gap of exactly 480 KiB is joined, a wider one is not", U,
       {{0x1000, 0x100}, {0x1100 + kArchiveJoinGap, 0x100}, {0x1200 + 2 * kArchiveJoinGap + 1, 0x100}}, 0,
       4 * U, 1},
      {"a join stops before 4 MiB of span", U,
       {{0x000000, 0x10000}, {0x080000, 0x10000}, {0x100000, 0x10000}, {0x180000, 0x10000},
        {0x200000, 0x10000}, {0x280000, 0x10000}, {0x300000, 0x10000}, {0x380000, 0x10000},
        {0x400000, 0x10000}},
       0, 23 * U, 1},
      {"backward when the forward request is more than half as far again", 0x100000 + U,
       {{0x130000, 0x100}, {0xB0000, 0x100}}, 4 * U, U, 1},
      {"forward when it is at most half as far", 0x100000 + U, {{0x128000, 0x100}, {0xB0000, 0x100}}, 0x118000,
       U, 1},
      {"requests inside the aligned range ride along", U, {{0x100, 0x10}, {0x27000, 0x800}, {U - 0x10, 0x10}}, 0,
       U, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    g_deliveries.clear();
    R().read_position = c.read_position;
    for (const auto& [offset, length] : c.requests) ArchiveRequest(offset, length, 0, 0);
    ArchiveReadEntry();
    const int i = ReadingSlot();
    ASSERT_GE(i, 0);
    EXPECT_EQ(uint32_t(R().slots[i].request.offset_low), c.read_offset);
    EXPECT_EQ(uint32_t(R().slots[i].size), c.read_size);
    EXPECT_EQ(uint32_t(R().open_count), c.left_open);
    // The position moves to the end of the read, so the next pivot is the start of the last unit
    // read.
    EXPECT_EQ(uint32_t(R().read_position), c.read_offset + c.read_size);
    RunUntil(c.requests.size());
    for (const Delivery& d : g_deliveries) EXPECT_TRUE(d.bytes_match) << std::hex << d.offset;
    ExpectQueueEmpty();
    ArchiveCancelAll();  // the next case starts with no slot holding anything
  }
}

// The first request fills a slot; the second needs a range that touches that slot's unit. The new
// slot then holds the unit as a copy, and only the remainder is read from the file.
TEST_F(ArchiveReaderTest, AUnitThatASlotHoldsIsCopiedInsteadOfReadAgain) {
  OpenArchive();
  struct Case {
    const char* what;
    std::pair<uint32_t, uint32_t> first;   // loads a slot
    std::pair<uint32_t, uint32_t> second;  // then reads with that slot's unit copied
    // Where the new slot begins, copied unit included. In the first case the request lies in unit
    // 2, but the slot starts at unit 1.
    uint32_t slot_offset;
    // In the second case 0x200 + 2 * U ends inside unit 2, so the slot spans units 0 to 2, of
    // which only two come from the file.
    uint32_t slot_size;
    uint32_t read_position;  // after the second read started: the end of what it reads from the file
  };
  const Case cases[] = {
      {"a one-unit read extends backwards over the unit before it", {U + 0x10, 0x10}, {2 * U + 0x10, 0x10}, U,
       2 * U, 3 * U},
      {"a longer read starts after its first unit", {0x100, 0x10}, {0x200, 2 * U}, 0, 3 * U, 3 * U},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    g_deliveries.clear();
    R().read_position = c.first.first + U;  // the pivot lies at the first request
    ArchiveRequest(c.first.first, c.first.second, 1, 0);
    RunUntil(1);
    // Puts the pivot at the second request, so that the read's direction cannot affect the result.
    R().read_position = c.second.first + U;
    ArchiveRequest(c.second.first, c.second.second, 2, 0);
    ArchiveReadEntry();
    const int i = ReadingSlot();
    ASSERT_GE(i, 0);
    EXPECT_EQ(uint32_t(R().slots[i].request.offset_low), c.slot_offset);
    EXPECT_EQ(uint32_t(R().slots[i].size), c.slot_size);
    EXPECT_EQ(uint32_t(R().slots[i].arrived), U) << "the copied unit counts as arrived";
    EXPECT_EQ(uint32_t(R().read_position), c.read_position);
    RunUntil(2);
    ASSERT_EQ(g_deliveries.size(), 2u);
    EXPECT_TRUE(g_deliveries[1].bytes_match);
    ArchiveCancelAll();
  }
}

// Requests wait in a small unsorted list and are merged into the sorted index together when the
// sixteenth comes in. The user value is the order of arrival, which makes the order among equal
// offsets visible.
TEST_F(ArchiveReaderTest, TheSixteenthPendingRequestMergesAllIntoTheIndex) {
  const uint32_t offsets[] = {900, 100, 500, 100, 300, 700, 100, 200, 800, 400, 600, 0, 1000, 50, 150, 250};
  for (uint32_t k = 0; k < 15; ++k) ArchiveRequest(offsets[k], 1, k, 0);
  EXPECT_EQ(uint32_t(R().pending_count), 15u);
  EXPECT_EQ(uint32_t(R().entry_count), 0u);
  ArchiveRequest(offsets[15], 1, 15, 0);
  EXPECT_EQ(uint32_t(R().pending_count), 0u);
  ASSERT_EQ(uint32_t(R().entry_count), 16u);
  // Then a request merged later still finds its place.
  ArchiveRequest(100, 1, 16, 0);
  // A single pending request does not trigger the merge, so the test calls it directly.
  ArchivePendingMerge(reader_);
  ASSERT_EQ(uint32_t(R().entry_count), 17u);
  std::vector<std::pair<uint32_t, uint32_t>> order;  // offset, user
  for (uint32_t p = 0; p < 17; ++p) {
    // The sorted index holds record numbers, not offsets; each record takes 12 bytes, so record 3
    // lies 36 bytes into the storage.
    const auto& record = At<ArchiveRequestRecord>(R().records.data + 12 * uint32_t(R().sorted_index[p]));
    order.push_back({record.offset, record.user});
  }
  const std::vector<std::pair<uint32_t, uint32_t>> expected = {
      {0, 11},   {50, 13},  {100, 16}, {100, 6},  {100, 3},  {100, 1},  {150, 14}, {200, 7}, {250, 15},
      {300, 4},  {400, 9},  {500, 2},  {600, 10}, {700, 5},  {800, 8},  {900, 0},   {1000, 12}};
  // Equal offsets stand newest first: offset 100 arrived as 1, 3, 6 and 16 and is listed as 16, 6,
  // 3, 1.
  EXPECT_EQ(order, expected);
  // Offsets 0 and 50 come before 100, giving 2; the four entries at 100 push 101 to 6; beyond the
  // last offset the answer is the entry count.
  EXPECT_EQ(ArchiveLowerBound(reader_, 100), 2u);
  EXPECT_EQ(ArchiveLowerBound(reader_, 101), 6u);
  EXPECT_EQ(ArchiveLowerBound(reader_, 2000), 17u);
  EXPECT_EQ(uint32_t(R().open_count), 17u);
}

TEST_F(ArchiveReaderTest, OpenRequestsAreFoundFromACursorInEitherDirection) {
  for (uint32_t k = 0; k < 6; ++k) ArchiveRequest(k * 100, 1, k, 0);
  ArchivePendingMerge(reader_);
  // Leaves positions 0, 3 and 5 open. Only the flag in the control word is changed, and the word
  // is written back whole because with_covered returns a new value.
  for (uint32_t covered : {1u, 2u, 4u}) {
    auto& record = At<ArchiveRequestRecord>(R().records.data + 12 * uint32_t(R().sorted_index[covered]));
    record.control = record.control.get().with_covered(true);
  }
  struct Case {
    bool next;
    // Searching forward includes the cursor's own position, so 0 finds 0. Searching backward
    // starts one below it, so 5 finds 3 and the entry count 6 can begin a full walk.
    uint32_t cursor;
    int32_t found;  // position of the record returned, -1: none
    // Position of the record found. When there is none, the forward search stops at the entry
    // count, 6, and the backward search ends one below 0, which wraps to 0xFFFFFFFF.
    uint32_t cursor_after;
  };
  const Case cases[] = {
      {true, 0, 0, 0},  {true, 1, 3, 3},  {true, 4, 5, 5},   {true, 6, -1, 6},
      {false, 6, 5, 5}, {false, 5, 3, 3}, {false, 3, 0, 0},  {false, 0, -1, 0xFFFFFFFF},
  };
  // The cursor is passed by guest address, so it has to live in guest memory; the frame provides
  // that for the length of the test.
  bridge::GuestStackFrame frame;
  auto cursor = frame.Local<be<uint32_t>>();
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.next ? "next from " : "previous from ") << c.cursor);
    *cursor = c.cursor;
    const uint32_t record = c.next ? ArchiveFindNextOpen(reader_, cursor.address())
                                   : ArchiveFindPrevOpen(reader_, cursor.address());
    EXPECT_EQ(record, c.found < 0 ? 0u : R().records.data + 12 * uint32_t(R().sorted_index[c.found]));
    EXPECT_EQ(uint32_t(*cursor), c.cursor_after);
  }
}

TEST_F(ArchiveReaderTest, ALoadedSlotAnswersAtOnceAndCountsWhatItDelivered) {
  OpenArchive();
  R().read_position = 2 * U;
  ArchiveRequest(U + 0x100, 0x10, 1, 0);
  RunUntil(1);
  int loaded = -1;
  for (uint32_t i = 0; i < kArchiveSlotCount; ++i) {
    if (R().slots[i].state == kArchiveSlotLoaded) loaded = int(i);
  }
  ASSERT_GE(loaded, 0);
  // The first request has already been served from this slot, so the later checks compare against
  // this starting value.
  const uint32_t before = R().delivered[loaded];
  ArchiveRequest(U + 0x2000, 0x300, 2, 0);
  ASSERT_EQ(g_deliveries.size(), 2u) << "called back before the request returned";
  EXPECT_TRUE(g_deliveries[1].bytes_match);
  EXPECT_EQ(uint32_t(R().delivered[loaded]), before + 0x300);
  // The slot holds the range from U to 2 * U, so its last four bytes lie at buffer + U - 4. The
  // lookup itself counts them as delivered, which takes the total from 0x300 to 0x304.
  EXPECT_EQ(ArchiveLookupLoaded(reader_, 2 * U - 4, 4), uint32_t(R().slots[loaded].buffer) + U - 4);
  EXPECT_EQ(uint32_t(R().delivered[loaded]), before + 0x304);
  EXPECT_EQ(ArchiveLookupLoaded(reader_, 2 * U - 4, 5), 0u) << "one byte past the slot";
  EXPECT_EQ(ArchiveLookupLoaded(reader_, 0xFFFFFFFF, 2), 0u) << "a range that wraps";
  ExpectQueueEmpty();
}

// A slot set up by hand as a running read: its marks tell how far the data has come, and the
// failed end of the read ends the requests it was to serve.
TEST_F(ArchiveReaderTest, MarksTellHowFarARunningReadHasComeAndAFailedReadEndsItsRequests) {
  constexpr uint32_t kF = 5 * U;
  // The unit is divided evenly, and each chunk except the first begins with a mark. File data
  // overwrites the marks as it arrives, so the first mark still intact tells how far the read has
  // come.
  constexpr uint32_t kChunk = U / kArchiveMarkCount;
  uint32_t buffer = 0;
  uint32_t handle = 0;
  {
    bridge::GuestStackFrame frame;
    auto out_handle = frame.Local<be<uint32_t>>();
    auto out_buffer = frame.Local<be<uint32_t>>();
    // The first slot lies 8 bytes into the reader, so this also pins down that slot 0 was handed
    // out.
    ASSERT_EQ(ArchiveSlotAcquire(reader_, U, out_handle.address(), out_buffer.address()), reader_ + 8);
    handle = *out_handle;
    buffer = *out_buffer;
  }
  uint8_t* host = memory().TranslateVirtual(buffer);
  // The buffer first gets the complete file content; the marks then hide the start of each later
  // chunk. Lifting a mark therefore looks exactly like data arriving there.
  for (uint32_t i = 0; i < U; ++i) host[i] = orvix::test::PatternByte(kF + i);
  auto mark = [&](uint32_t m, bool on) {
    for (uint32_t w = 0; w < 2; ++w) {
      // The mark's two words are stored in guest byte order. Switching a mark off restores the
      // eight pattern bytes it had covered.
      be<uint32_t> word = kArchiveMark[w];
      if (on) std::memcpy(host + m * kChunk + 4 * w, &word, 4);
      else for (uint32_t b = 0; b < 4; ++b) host[m * kChunk + 4 * w + b] = orvix::test::PatternByte(kF + m * kChunk + 4 * w + b);
    }
  };
  for (uint32_t m = 1; m < kArchiveMarkCount; ++m) mark(m, true);
  ArchiveSlot& s = R().slots[0];
  s.file_handle = 0x1234;  // no such handle: the end of this read is a failure
  // While the status is pending, ArchivePoll has only the marks to go by.
  s.request.status = orvix::console::kStatusPending;
  s.request.offset_low = kF;
  s.request.offset_high = 0;
  s.size = U;
  s.arrived = 0;
  s.chunk = kChunk;
  s.buffer = buffer;
  s.pool_handle = handle;
  s.sequence = 0;
  // From here on the reader takes the slot for a running read, so requests inside its range wait
  // for it instead of staying open.
  s.state = kArchiveSlotReading;

  ArchiveRequest(kF + 0x10, 0x20, 1, 0);               // in chunk 0
  ArchiveRequest(kF + kChunk + 0x100, 0x10, 2, 0);     // in chunk 1
  ArchiveRequest(kF + 2 * kChunk - 4, 8, 3, 0);        // across chunks 1 and 2
  ArchiveRequest(kF + U - 0x10, 0x10, 4, 0);           // in the last chunk
  ArchiveRequest(kF + U + 0x10, 0x10, 5, 0);           // outside the slot
  EXPECT_EQ(uint32_t(R().waiting_count), 4u) << "the reading slot covers four";
  EXPECT_EQ(uint32_t(R().open_count), 1u);

  // An arbitrary value that shows when the counter is touched: a poll without progress must leave
  // it, and the first progress starts it again from 0.
  R().delivered[0] = 77;
  ArchivePoll();
  EXPECT_TRUE(g_deliveries.empty()) << "no mark overwritten, the read still pending";
  EXPECT_EQ(uint32_t(R().delivered[0]), 77u);

  // With marks 1 and 2 gone the data has reached chunk 2, which proves only chunks 0 and 1
  // complete; hence arrived is 2 * kChunk.
  mark(1, false);
  mark(2, false);
  ArchivePoll();
  EXPECT_EQ(uint32_t(s.arrived), 2 * kChunk);
  ASSERT_EQ(g_deliveries.size(), 2u) << "the request across into chunk 2 waits for chunk 2";
  EXPECT_EQ(g_deliveries[0].user, 1u);
  EXPECT_EQ(g_deliveries[1].user, 2u);
  EXPECT_TRUE(g_deliveries[0].bytes_match && g_deliveries[1].bytes_match);
  // Just the two served requests, 0x20 + 0x10; the 77 is gone.
  EXPECT_EQ(uint32_t(R().delivered[0]), 0x30u);

  // The read ends in failure: the requests it was to serve end with address 0; the one outside
  // stays queued.
  s.request.status = orvix::console::kStatusDeviceError;
  ArchivePoll();
  ASSERT_EQ(g_deliveries.size(), 4u);
  for (size_t k = 2; k < 4; ++k) {
    EXPECT_EQ(g_deliveries[k].address, 0u);
    // Which of the two ends first is left open.
    EXPECT_TRUE(g_deliveries[k].user == 3 || g_deliveries[k].user == 4);
  }
  EXPECT_EQ(uint32_t(s.state), uint32_t(kArchiveSlotLoaded));
  EXPECT_EQ(uint32_t(s.size), 2 * kChunk) << "the cache keeps only what arrived";
  EXPECT_EQ(uint32_t(R().entry_count), 1u);
  EXPECT_EQ(uint32_t(R().open_count), 1u);
  EXPECT_EQ(uint32_t(R().waiting_count), 0u);
  // Lies in chunk 1, inside the shortened slot, so it is answered without another read.
  ArchiveRequest(kF + kChunk + 0x300, 0x10, 6, 0);
  ASSERT_EQ(g_deliveries.size(), 5u) << "what arrived is served from the cache";
  EXPECT_TRUE(g_deliveries[4].bytes_match);
}

// The archive file cannot be read from this offset on.
constexpr off_t kUnreadableFrom = 0x40000;

// Stands in for pread. A call that starts below the limit is cut short at it and the next one
// fails: 0x50000 bytes from offset 0 yield 0x40000 first, then EIO.
ssize_t ReadFailingPartWay(int fd, void* buffer, size_t count, off_t offset) {
  if (offset >= kUnreadableFrom) {
    errno = EIO;
    return -1;
  }
  return ::pread(fd, buffer, std::min<size_t>(count, size_t(kUnreadableFrom - offset)), offset);
}

// A file that fails part of the way through a read is a failed read, not an end of the file: the
// requests past what arrived end with address 0 for that reason.
TEST_F(ArchiveReaderTest, AReadThatFailsPartOfTheWayIsAFailureNotTheEndOfTheFile) {
  OpenArchive();
  const orvix::console::FileReadCall before = orvix::console::SetFileReadCallForTesting(&ReadFailingPartWay);
  // Both causes deliver address 0, so only the logged text can tell a failed read from the end of
  // the file.
  orvix::test::LogCapture log;
  ArchiveRequest(0x100, 0x10, 1, 0);
  ArchiveRequest(2 * U + 0x100, 0x10, 2, 0);
  RunUntil(2);
  // Put back before the assertions, so that a failing one cannot leave the replacement installed
  // for later tests.
  orvix::console::SetFileReadCallForTesting(before);
  ASSERT_EQ(g_deliveries.size(), 2u);
  for (const Delivery& d : g_deliveries) {
    SCOPED_TRACE(d.user);
    if (d.user == 1) {
      EXPECT_TRUE(d.bytes_match) << "it lies before the failure";
    } else {
      EXPECT_EQ(d.address, 0u);
    }
  }
  const std::vector<std::string> lines = log.lines();
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                          [](const std::string& l) { return l.find("the read failed") != std::string::npos; }));
  EXPECT_TRUE(std::none_of(lines.begin(), lines.end(),
                           [](const std::string& l) { return l.find("past the end of the file") != std::string::npos; }));
  ExpectQueueEmpty();
}

TEST_F(ArchiveReaderTest, RequestsThatCannotBeServedEndWithAddressZero) {
  // The last unit of this file holds only 0x100 bytes.
  OpenArchive(3 * U + 0x100);
  struct Case {
    const char* what;
    uint32_t offset;
    uint32_t length;
  };
  // The last case asks for bytes up to 3 * U + 0x110, 0x10 past the end. Such a request ends as a
  // whole, with no partial delivery.
  const Case cases[] = {
      {"past the last unit the archive can reach", 0xFFFF0000 - 0x10, 0x20},
      {"wrapping past 4 GiB", 0xFFFFFFF0, 0x100},
      {"too long for the control word", 0, kArchiveLengthLimit},
      {"longer than the page pool", 0, 31 << 20},
      {"past the end of the file", 5 * U, 0x10},
      {"across the end of the file", 3 * U + 0xF0, 0x20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    g_deliveries.clear();
    R().read_position = 0x80000000;
    // Offset, length and user must come back as given even on failure, so that the receiver can
    // tell which request ended.
    ArchiveRequest(c.offset, c.length, 7, 0);
    RunUntil(1);
    ASSERT_EQ(g_deliveries.size(), 1u);
    EXPECT_EQ(g_deliveries[0].address, 0u);
    EXPECT_EQ(g_deliveries[0].offset, c.offset);
    EXPECT_EQ(g_deliveries[0].length, c.length);
    EXPECT_EQ(g_deliveries[0].user, 7u);
    ExpectQueueEmpty();
  }
  // The bytes before the end of the file still come from the short read of the last unit.
  g_deliveries.clear();
  ArchiveRequest(3 * U, 0x100, 8, 0);
  RunUntil(1);
  ASSERT_EQ(g_deliveries.size(), 1u);
  EXPECT_TRUE(g_deliveries[0].bytes_match);
}

TEST_F(ArchiveReaderTest, WithoutAnOpenArchiveEveryReadEndsItsRequests) {
  ArchiveRequest(0x100, 0x10, 1, 0);
  ArchiveRequest(0x200, 0x10, 2, 0);
  // One call is enough: the read cannot start, so both requests are ended inside it, with no slot
  // to poll.
  ArchiveReadEntry();
  ASSERT_EQ(g_deliveries.size(), 2u);
  EXPECT_EQ(g_deliveries[0].address, 0u);
  EXPECT_EQ(g_deliveries[1].address, 0u);
  EXPECT_FALSE(AnySlotReading());
  ExpectQueueEmpty();
}

TEST_F(ArchiveReaderTest, TheVictimIsTheLoadedUnlockedSlotWithTheLeastRoomLeft) {
  struct SlotSetUp {
    // 0 is empty, 1 reading and 2 loaded, as the case names tell.
    uint32_t state;
    uint8_t lock;
    uint32_t size;
    uint32_t delivered;
  };
  struct Case {
    const char* what;
    std::vector<SlotSetUp> slots;  // slots 0 on; the rest loaded and locked
    uint32_t allow_empty;
    int expected;  // -1: none
  };
  // The room left is size - delivered. In the third case slots 1 and 2 both have 5 left and the
  // lower index wins; in the fourth, U - (U + 9) is -9 and must compare as a signed number, or it
  // would look like the largest room.
  const Case cases[] = {
      {"the first empty slot when empty ones are allowed", {{2, 0, U, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}}, 1, 1},
      {"empty slots are passed over otherwise", {{0, 0, 0, 0}, {2, 0, U, 0}}, 0, 1},
      {"least size - delivered wins", {{2, 0, U, 0}, {2, 0, 2 * U, 2 * U - 5}, {2, 0, U, U - 5}}, 0, 1},
      {"delivered past the size counts below zero", {{2, 0, U, 0}, {2, 0, U, U + 9}}, 0, 1},
      {"locked and reading slots never", {{2, 1, U, U}, {1, 0, U, U}, {0, 1, 0, 0}}, 1, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (uint32_t i = 0; i < kArchiveSlotCount; ++i) {
      // Slots the case does not mention are loaded but locked, so they can never be chosen.
      const SlotSetUp set = i < c.slots.size() ? c.slots[i] : SlotSetUp{2, 1, U, 0};
      R().slots[i].state = set.state;
      R().slots[i].lock = set.lock;
      R().slots[i].size = set.size;
      R().delivered[i] = set.delivered;
    }
    const uint32_t victim = ArchiveSlotVictim(reader_, c.allow_empty);
    // Slots are 56 bytes each from offset 8, so slot 1 lies at reader_ + 64; 0 means that there is
    // no victim.
    EXPECT_EQ(victim, c.expected < 0 ? 0u : reader_ + 8 + 56 * uint32_t(c.expected));
  }
  // The invented states have no buffers or reads behind them, so they are removed before the
  // tear-down.
  for (ArchiveSlot& s : R().slots) {
    s.state = kArchiveSlotEmpty;
    s.lock = 0;
  }
}

TEST_F(ArchiveReaderTest, CancellingGivesUpTheSlotsAndReopensTheCoveredRequests) {
  OpenArchive();
  // A byte copy of the whole record, so that a change to any field would be noticed.
  const std::vector<uint8_t> untouched(memory().TranslateVirtual(reader_),
                                       memory().TranslateVirtual(reader_) + sizeof(ArchiveReader));
  ArchiveCancelAll();
  EXPECT_EQ(std::memcmp(untouched.data(), memory().TranslateVirtual(reader_), sizeof(ArchiveReader)), 0)
      << "nothing to give up changes nothing";

  R().read_position = U;
  ArchiveRequest(0x100, 0x10, 1, 0);
  // Leaves one loaded slot, so the cancel below meets both kinds: this one and one with a read
  // still running.
  RunUntil(1);
  ArchiveRequest(0x300000, 0x10, 2, 0);
  ArchiveRequest(0x300100, 0x10, 3, 0);
  ArchiveReadEntry();
  ASSERT_TRUE(AnySlotReading());
  EXPECT_EQ(uint32_t(R().waiting_count), 2u);
  ArchiveCancelAll();
  for (const ArchiveSlot& s : R().slots) EXPECT_EQ(uint32_t(s.state), uint32_t(kArchiveSlotEmpty));
  EXPECT_EQ(uint32_t(R().waiting_count), 0u);
  // Cancelling does not end the two waiting requests. They go back to open, with no delivery, and
  // the next reads serve them.
  EXPECT_EQ(uint32_t(R().open_count), 2u);
  EXPECT_EQ(uint32_t(R().page_pool.top), 0u) << "every block went back to the pool";
  RunUntil(3);
  ASSERT_EQ(g_deliveries.size(), 3u);
  for (const Delivery& d : g_deliveries) EXPECT_TRUE(d.bytes_match);
}

// The page pool squeezed to two units' worth of pages: reads from inside a callback must recycle
// a slot, and the one whose callback runs is never it, however little room it has left.
TEST_F(ArchiveReaderTest, ReadsFromInsideACallbackNeverRecycleTheSlotWhoseCallbackRuns) {
  OpenArchive();
  const uint32_t pool = reader_ + uint32_t(offsetof(ArchiveReader, page_pool));
  const uint32_t unit_pages = U / kPagePoolPageSize;
  // Takes all but two units' worth of pages and keeps them. With the callback's slot holding one
  // unit, each read inside the callback can only reuse the other.
  ASSERT_NE(PagePoolAlloc(pool, (kPagePoolPages - 2 * unit_pages) * kPagePoolPageSize), kPagePoolNoPages);
  R().read_position = U;
  int outer = -1;
  g_on_delivery = [&](Delivery d) {
    // The nested deliveries pass through this hook too; returning for them keeps the hook from
    // recursing.
    if (d.user != 1) return;
    for (uint32_t i = 0; i < kArchiveSlotCount; ++i) {
      if (R().slots[i].lock != 0) outer = int(i);
    }
    ASSERT_GE(outer, 0) << "the slot is locked while its callback runs";
    R().delivered[outer] = 2 * U;  // the least room left of all: the victim, were it not locked
    // The offsets lie 2 MiB apart, more than a join allows, so each needs a read of its own.
    const uint32_t far[] = {0x300000, 0x500000, 0x700000};
    for (uint32_t k = 0; k < std::size(far); ++k) {
      ArchiveRequest(far[k], 0x10, 2 + k, 0);
      // The outer delivery is already recorded, so nested request k brings the total to 2 + k: the
      // first to 2, the last to 4.
      for (int step = 0; step < 200000 && g_deliveries.size() < 2 + k; ++step) {
        ArchiveReadEntry();
        ArchivePoll();
        if (AnySlotReading()) std::this_thread::sleep_for(std::chrono::microseconds(20));
      }
      ASSERT_EQ(g_deliveries.size(), 2 + k);
      EXPECT_EQ(uint32_t(R().slots[outer].state), uint32_t(kArchiveSlotLoaded));
      EXPECT_EQ(uint32_t(R().slots[outer].request.offset_low), 0u);
    }
    // After three nested reads the outer address must still hold the outer bytes, which is what
    // the lock is there to guarantee.
    const uint8_t* host = orvix::memory::Memory::active()->TranslateVirtual(d.address);
    for (uint32_t i = 0; i < d.length; ++i) ASSERT_EQ(host[i], orvix::test::PatternByte(d.offset + i));
  };
  ArchiveRequest(0x100, 0x10, 1, 0);
  RunUntil(4);
  ASSERT_EQ(g_deliveries.size(), 4u);
  for (const Delivery& d : g_deliveries) EXPECT_TRUE(d.bytes_match) << d.user;
  ExpectQueueEmpty();
}

TEST_F(ArchiveReaderTest, TheCallbackTableHoldsEight) {
  // Starts at 1 because SetUp took entry 0. Registering the same routine again gives a new entry
  // each time; once the table is full the answer is -1 and the count stays put.
  for (int32_t k = 1; k < int32_t(kArchiveCallbackCapacity); ++k) {
    EXPECT_EQ(ArchiveCallbackRegister(reader_, TARN_GUEST_ADDRESS(RecordArchiveDelivery)), k);
  }
  EXPECT_EQ(ArchiveCallbackRegister(reader_, TARN_GUEST_ADDRESS(RecordArchiveDelivery)), -1);
  EXPECT_EQ(uint32_t(R().callback_count), kArchiveCallbackCapacity);
}

}  // namespace
}  // namespace tarn::core
