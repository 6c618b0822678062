// The object directory over archives made by the writer tool: loading the header and index,
// sizing the indexes, opening and checking the archive, block access through the reader with its
// copies and cache, the keying of built objects, and damaged archives refused cleanly.
#include "game/core/object_directory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "bridge/guest_function.h"
#include "game/core/archive_open.h"
#include "game/core/data_archive_reader.h"
#include "game/core/heap.h"
#include "tests/support/data_archive_fixture.h"
#include "tests/support/log_capture.h"

namespace tarn::core {
namespace {

using orvix::be;
using test::DataArchiveTest;
using tools::Bytes;
using tools::DataArchiveWriter;
using tools::IndexForm;

// Matches text anywhere within a single line, so callers can look for a fragment of the message.
// An empty log gives false.
bool Logged(const orvix::test::LogCapture& log, const std::string& text) {
  const std::vector<std::string> lines = log.lines();
  return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(text) != std::string::npos; });
}

// Archive fields are little-endian while guest words are big-endian, so the bytes are placed one
// at a time: 1000 becomes E8 03 00 00. The caller must leave four bytes from at onwards, as no
// bounds are checked.
void PutLe32(std::vector<uint8_t>& bytes, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = uint8_t(value >> (8 * i));
}

class ObjectDirectoryTest : public DataArchiveTest {
 protected:
  // A guest word for routines that return a length through a guest address. It starts at 0, so
  // tests that expect a 0 store another value first.
  uint32_t NewWord() {
    const uint32_t w = NewLocked(4);
    At<be<uint32_t>>(w) = 0;
    return w;
  }
  uint32_t Word(uint32_t w) { return At<be<uint32_t>>(w); }
  // The length is passed in because block bodies carry no terminator.
  std::string Text(uint32_t address, uint32_t length) {
    std::string s;
    for (uint32_t i = 0; i < length; ++i) s.push_back(char(At<uint8_t>(address + i)));
    return s;
  }
  // The slot of the reader that holds file offset, or nullptr.
  const ArchiveSlot* SlotHolding(uint32_t offset) {
    // The range is half-open: a slot that starts at 0x1000 with size 0x100 holds 0x10FF but not
    // 0x1100. Empty slots are skipped because their old request may still be there.
    for (const ArchiveSlot& s : At<ArchiveReader>(*g_archive_reader).slots) {
      const uint32_t first = s.request.offset_low;
      if (s.state != kArchiveSlotEmpty && first <= offset && offset < first + s.size) return &s;
    }
    return nullptr;
  }
};

// data_base is the expected end of header and index: 128 bytes of header, then 10 bytes per short
// entry, or 64 per extra record plus 96 per long entry.
struct IndexCase {
  IndexForm form;
  uint16_t extra_records;
  uint32_t entries;
  uint32_t data_base;
};

TEST_F(ObjectDirectoryTest, LoadsEitherIndexFormWithItsDataBase) {
  const IndexCase cases[] = {
      {IndexForm::kShort, 0, 3, 158},  // 128 + 3 x 10
      {IndexForm::kLong, 2, 1, 352},   // 128 + 2 x 64 + 96
      {IndexForm::kLong, 0, 3, 416},
  };
  for (const IndexCase& c : cases) {
    SCOPED_TRACE(c.data_base);
    // Each case gets a fresh environment within the same test; the framework's own TearDown then
    // closes the last one.
    TearDown();
    SetUp();
    DataArchiveWriter w(c.form, c.extra_records);
    w.SetHeaderHalfWord(0xBEEF);
    // The redirect comes first, so the case with a single entry covers it too.
    const uint32_t types[] = {kRedirectType, 0x0010, 0x6836};
    for (uint32_t i = 0; i < c.entries; ++i) {
      if (types[i] == kRedirectType) {
        w.AddRedirect(0x100 + i, 0x101);
      } else {
        w.Add(0x100 + i, uint16_t(types[i]), {i}, Bytes("body"));
      }
    }
    // Pads the file, since the index and these small bodies alone may be too short to be accepted.
    w.Gap(test::kMinimumTestArchive);
    std::vector<uint8_t> bytes = w.Build();
    if (c.form == IndexForm::kLong) {
      // A redirect is known by its marker byte, whatever its type bytes say.
      bytes[w.IndexRecordOffset(0) + 12] = 0x34;
      // The two bytes read as 0x1234 in little-endian order, yet entry 0 is still expected to have
      // kRedirectType.
      bytes[w.IndexRecordOffset(0) + 13] = 0x12;
    }
    ASSERT_TRUE(OpenBytes(bytes));
    EXPECT_EQ(directory().data_base, c.data_base);
    EXPECT_EQ(directory().directory_position, kArchiveHeaderSize);
    EXPECT_EQ(directory().header_half_word, 0xBEEF);
    ASSERT_EQ(directory().entry_count, c.entries);
    for (uint32_t i = 0; i < c.entries; ++i) {
      const IdRegistryEntry& e = entry(i);
      EXPECT_EQ(e.type, types[i]) << i;
      EXPECT_EQ(e.id, 0x100 + i);
      EXPECT_EQ(e.second, 0);
      EXPECT_EQ(e.object, 0u);
      // Entries keep positions relative to data_base, not file offsets, so a reader has to add
      // data_base back.
      EXPECT_EQ(e.location, w.BlockOffsets(i)[0] - c.data_base);
      EXPECT_EQ(DirectoryFindId(dir(), 0x100 + i), int32_t(i));
    }
  }
}

TEST_F(ObjectDirectoryTest, IndexesAreSizedFromTheEntryCount) {
  // Small directories share a floor of 2048 buckets. With 10000 entries there are 4096, about 2.4
  // entries per bucket.
  struct Case {
    uint32_t entries;
    uint32_t id_buckets;
    uint32_t address_buckets;
  } cases[] = {{0, 2048, 2048}, {3, 2048, 2048}, {10000, 4096, 4096}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entries);
    TearDown();
    SetUp();
    DataArchiveWriter w;
    for (uint32_t i = 0; i < c.entries; ++i) w.AddWithoutBlock(i + 1, 0x0010);
    w.Gap(kArchiveMinimumLength);  // an empty index alone is too short to be an archive
    ASSERT_TRUE(Open(w));
    EXPECT_EQ(directory().id_index.bucket_count, c.id_buckets);
    EXPECT_EQ(directory().address_index.bucket_count, c.address_buckets);
    // Both indexes cover the same entries and differ in the field they key on: the id in one, the
    // built object's address in the other.
    EXPECT_EQ(directory().id_index.key_offset, kEntryIdOffset);
    EXPECT_EQ(directory().address_index.key_offset, kEntryObjectOffset);
    if (c.entries != 0) {
      // Ids run from 1, so the last id, equal to the entry count, belongs to index count - 1.
      EXPECT_EQ(DirectoryFindId(dir(), c.entries), int32_t(c.entries - 1));
    }
  }
}

TEST_F(ObjectDirectoryTest, AHeaderWithTheSameCountKeepsTheTable) {
  DataArchiveWriter w;
  w.Add(7, 0x0010, {}, Bytes("x"));
  w.Gap(300);
  ASSERT_TRUE(Open(w));
  const uint32_t entries = directory().entries;
  // Reading the header again finds the same count, so the table is not reallocated and its address
  // stays the same.
  ASSERT_TRUE(ObjectDirectoryReadHeader(dir(), 0, 0xFFFFFFFF));
  EXPECT_EQ(directory().entries, entries);
  EXPECT_EQ(directory().entry_count, 1u);
}

TEST_F(ObjectDirectoryTest, FreeingTheTablesLeavesNothingBehind) {
  DataArchiveWriter w;
  w.Add(7, 0x0010, {}, Bytes("x"));
  w.Gap(300);
  ASSERT_TRUE(Open(w));
  ObjectDirectoryFreeTables(dir());
  EXPECT_EQ(directory().entries, 0u);
  EXPECT_EQ(directory().entry_count, 0u);
  EXPECT_EQ(directory().scratch, 0u);
  EXPECT_EQ(directory().id_index.buckets, 0u);
  EXPECT_EQ(directory().address_index.buckets, 0u);
  // With the bucket pointers at 0, a lookup must report not found instead of following them.
  EXPECT_EQ(DirectoryFindId(dir(), 7), -1);
}

TEST_F(ObjectDirectoryTest, ArchivesOfAtMost256BytesAreRefused) {
  for (const uint32_t length : {256u, 257u}) {
    SCOPED_TRACE(length);
    TearDown();
    SetUp();
    DataArchiveWriter w;
    // The gap makes up the whole length apart from the header, because there are no entries: 256 -
    // 128 = 128 bytes and 257 - 128 = 129.
    w.Gap(length - kArchiveHeaderSize);
    orvix::test::LogCapture log;
    EXPECT_EQ(OpenBytes(w.Build()), length == 257);
    EXPECT_EQ(directory().file_handle == orvix::console::kInvalidHandleValue, length == 256);
    EXPECT_EQ(Logged(log, "\"game:\\Data.bin\""), length == 256) << "the user is told which archive";
    // The reader is given the directory's handle in both cases, so after a refusal it holds the
    // invalid one as well.
    EXPECT_EQ(At<ArchiveReader>(*g_archive_reader).file_handle, directory().file_handle);
    EXPECT_NE(directory().callback_index, -1) << "registered either way";
  }
}

TEST_F(ObjectDirectoryTest, AMissingArchiveRegistersNothingAndTheCallbackIsRegisteredOnce) {
  orvix::test::LogCapture log;
  // Unlike an archive that is too short, a file that cannot be opened stops the start before the
  // callback is registered.
  EXPECT_FALSE(env_->OpenArchive("Missing.bin"));
  EXPECT_EQ(directory().file_handle, orvix::console::kInvalidHandleValue);
  EXPECT_EQ(directory().callback_index, -1);
  EXPECT_TRUE(Logged(log, "\"game:\\Missing.bin\" cannot be used: it cannot be opened"));

  DataArchiveWriter w;
  w.Gap(300);
  ASSERT_TRUE(Open(w));
  // The second open must reuse the registration of the first; otherwise the count below would be
  // 3.
  ASSERT_TRUE(Open(w));
  const ArchiveReader& reader = At<ArchiveReader>(*g_archive_reader);
  EXPECT_EQ(reader.callback_count, 2u) << "the registry's and the directory's";
  EXPECT_EQ(reader.callbacks[uint32_t(directory().callback_index)], TARN_GUEST_ADDRESS(RegistryBlockDelivered));
}

TEST_F(ObjectDirectoryTest, OpeningAgainAndAgainRunsOutOfNoDescriptors) {
  // More opens than the runtime library has descriptors: by one directory, then by one test
  // environment after another.
  constexpr int kOpens = 300;
  DataArchiveWriter w;
  w.Gap(300);
  // An open that left the previous descriptor in use would fail partway through this loop, not at
  // its start.
  for (int i = 0; i < kOpens; ++i) ASSERT_TRUE(Open(w)) << "open " << i << " by the same directory";
  for (int i = 0; i < kOpens; ++i) {
    TearDown();
    SetUp();
    ASSERT_TRUE(Open(w)) << "open " << i << " by a new environment";
  }
}

TEST_F(ObjectDirectoryTest, ANameOutsideGuestMemoryIsReportedWithoutReadingIt) {
  // Guest address 0 and the last bytes of the address space are not guest memory anyone holds.
  for (const uint32_t path : {0u, 0xFFFFFFFEu}) {
    SCOPED_TRACE(path);
    // Confirms the premise first: if these addresses were readable, the call below would prove
    // nothing.
    ASSERT_FALSE(env_->memory().IsAccessible(path, 1));
    orvix::test::LogCapture log;
    EXPECT_EQ(StartupFileLoad(*g_object_directory, path, 1), 0);
    EXPECT_TRUE(Logged(log, "cannot be used"));
    EXPECT_EQ(directory().file_handle, orvix::console::kInvalidHandleValue);
  }
}

// Damage done to a sound archive of three entries, and what the user is told.
struct Damage {
  const char* name;
  void (*apply)(std::vector<uint8_t>&);
  const char* problem;
};

TEST_F(ObjectDirectoryTest, DamagedHeadersAreRefusedAndLeaveTheDirectoryEmpty) {
  // The entry count sits at byte 4, at 10 bytes per short entry. 1000 entries need 10000 bytes,
  // more than the file has. 0x1999999A x 10 is 2^32 + 4, which would look like a 4-byte index in
  // 32 bits, so the count must be limited before it is multiplied. In the cut case 20 entries need
  // 128 + 200 = 328 bytes but the file has 260.
  const Damage damages[] = {
      {"index past the end", [](std::vector<uint8_t>& b) { PutLe32(b, 4, 1000); }, "runs past its end"},
      {"more entries than a directory holds", [](std::vector<uint8_t>& b) { PutLe32(b, 4, 0x00800001); },
       "more than a directory holds"},
      {"count that wraps the index size", [](std::vector<uint8_t>& b) { PutLe32(b, 4, 0x1999999A); },
       "more than a directory holds"},
      {"long form, extra records past the end",
       [](std::vector<uint8_t>& b) {
         // A zero here selects the long form, and the two bytes after it give 0xFFFF extra
         // records, which at 64 bytes each take about 4 MB.
         b[11] = 0;
         b[2] = 0xFF;
         b[3] = 0xFF;
       },
       "runs past its end"},
      {"cut inside the index", [](std::vector<uint8_t>& b) { b.resize(140); b.resize(260, 0); PutLe32(b, 4, 20); },
       "runs past its end"},
  };
  for (const Damage& d : damages) {
    SCOPED_TRACE(d.name);
    TearDown();
    SetUp();
    DataArchiveWriter w;
    for (uint32_t i = 0; i < 3; ++i) w.Add(i + 1, 0x0010, {}, std::vector<uint8_t>(100, uint8_t(i)));
    std::vector<uint8_t> bytes = w.Build();
    // The damage is applied after the build, so everything else in the archive is as the writer
    // made it.
    d.apply(bytes);
    orvix::test::LogCapture log;
    EXPECT_FALSE(OpenBytes(bytes));
    EXPECT_TRUE(Logged(log, d.problem));
    EXPECT_EQ(directory().entry_count, 0u);
    // A refusal must also give up the handle; an open file with an empty directory would look
    // usable.
    EXPECT_EQ(directory().file_handle, orvix::console::kInvalidHandleValue);
  }
}

TEST_F(ObjectDirectoryTest, TheLoaderItselfRefusesAnArchiveDamagedAfterItWasChecked) {
  DataArchiveWriter w;
  w.Add(1, 0x0010, {}, std::vector<uint8_t>(300, 1));
  ASSERT_TRUE(Open(w));
  std::vector<uint8_t> bytes = archive_;
  // 5000 entries would need 50128 bytes for header and index, far more than this archive holds.
  // The check made on opening has already passed, so the loader has to find this by itself.
  PutLe32(bytes, 4, 5000);
  env_->WriteGameFile("Data.bin", bytes);  // the descriptor reads the same file
  orvix::test::LogCapture log;
  EXPECT_FALSE(ObjectDirectoryLoad());
  EXPECT_TRUE(Logged(log, "damaged"));
  // The new count has to be rejected before the old table is touched.
  EXPECT_EQ(directory().entry_count, 1u) << "the loaded directory stays as it was";
}

TEST_F(ObjectDirectoryTest, ReadBlockFillsTheScratchAndGrowsItToABodyThatDoesNotFit) {
  DataArchiveWriter w;
  const uint32_t small = w.Add(1, 0x0010, {2}, Bytes("small"));
  const uint32_t large = w.Add(2, 0x0010, {}, std::vector<uint8_t>(0x9000, 0x5A));
  const uint32_t none = w.AddWithoutBlock(3, 0x0010);
  ASSERT_TRUE(Open(w));
  const uint32_t size = NewWord();
  // The scratch belongs to the directory and the read returns its address, so a later read
  // overwrites the body or may move it.
  const uint32_t scratch = directory().scratch;

  EXPECT_EQ(ObjectDirectoryReadBlock(dir(), small, size), scratch);
  // A body is a word count, that many words and then the payload: 4 + 4 + 5 = 13 bytes. The
  // remainder leaves out the count and is 9.
  EXPECT_EQ(Word(size), 4 + 4 + 5u);
  EXPECT_EQ(directory().block_remainder, 13 - 4u);
  EXPECT_EQ(Text(scratch + 8, 5), "small");

  const uint32_t body = ObjectDirectoryReadBlock(dir(), large, size);
  EXPECT_NE(body, 0u);
  EXPECT_EQ(Word(size), 0x9004u);
  // Growth follows the body, 4 + 0x9000 bytes, and is not rounded up.
  EXPECT_EQ(directory().scratch_capacity, 0x9004u) << "exactly the body";
  EXPECT_EQ(directory().scratch, body);
  EXPECT_EQ(At<uint8_t>(body + 0x9003), 0x5A);

  // One entry has no block and index 99 does not exist. The 77 shows that the size is really set
  // to 0, and the zero first word makes the scratch read as a body without words.
  for (const uint32_t element : {none, 99u}) {
    At<be<uint32_t>>(size) = 77;
    EXPECT_EQ(ObjectDirectoryReadBlock(dir(), element, size), 0u);
    EXPECT_EQ(Word(size), 0u);
    EXPECT_EQ(Word(directory().scratch), 0u);
  }
}

TEST_F(ObjectDirectoryTest, BlockFetchSetsTheWordTableCursorAndRemainder) {
  DataArchiveWriter w;
  const uint32_t with_words = w.Add(1, 0x0010, {0x11, 0x22}, Bytes("payload"));
  const uint32_t without = w.Add(2, 0x0010, {}, Bytes("abc"));
  const uint32_t none = w.AddWithoutBlock(3, 0x0010);
  ASSERT_TRUE(Open(w));
  const uint32_t length = NewWord();

  // The result points past the count and the words, straight at the payload.
  const uint32_t p = RegistryBlockFetch(dir(), with_words, length);
  ASSERT_NE(p, 0u);
  EXPECT_EQ(Text(p, 7), "payload");
  // Words in the table stay in the archive's little-endian order, so they need a little-endian
  // read in guest memory.
  EXPECT_EQ(GuestLe32(directory().word_table + 4), 0x22u);
  EXPECT_EQ(directory().block_cursor, p);
  EXPECT_EQ(directory().payload_start, p);
  EXPECT_EQ(directory().block_remainder, 7u);
  // The length covers words and payload without the count: 19 - 4 = 15. The remainder covers just
  // the 7 payload bytes.
  EXPECT_EQ(Word(length), 4 + 8 + 7 - 4u);
  // The word table starts 4 bytes into the body, so this is the start of the body.
  EXPECT_EQ(*g_last_delivered_block, directory().word_table - 4);

  const uint32_t q = RegistryBlockFetch(dir(), without, length);
  // With no words the table is empty and the payload begins where the table would.
  EXPECT_EQ(q, directory().word_table) << "body + 4";
  EXPECT_EQ(directory().block_remainder, 3u) << "the body length - 4";
  EXPECT_EQ(Text(q, 3), "abc");

  EXPECT_EQ(RegistryBlockFetch(dir(), none, length), 0u);
  EXPECT_EQ(Word(length), 0u);
  EXPECT_EQ(RegistryBlockSize(dir(), none), 0u);
}

TEST_F(ObjectDirectoryTest, ACachedBlockIsHandedOutOnce) {
  DataArchiveWriter w;
  const uint32_t e = w.Add(1, 0x0010, {}, Bytes("from the archive"));
  ASSERT_TRUE(Open(w));
  const uint32_t cached = NewLocked(16);
  // Planted by hand, so that the next take finds a block that was not read from the archive.
  directory().cached_block = cached;
  directory().cached_block_length = 12;
  const uint32_t length = NewWord();
  // The archive has one element, so index 5 does not exist; the cached block is given out before
  // the element is looked at.
  EXPECT_EQ(RegistryBlockTake(dir(), 5, length), cached) << "whichever element asks first";
  EXPECT_EQ(Word(length), 12u);
  EXPECT_EQ(directory().cached_block, 0u);
  const uint32_t body = RegistryBlockTake(dir(), e, length);
  EXPECT_NE(body, cached);
  // The first 4 bytes are the word count, 0 here, so the text follows directly.
  EXPECT_EQ(Text(body + 4, 16), "from the archive");
}

TEST_F(ObjectDirectoryTest, NearestCopyComparesPositionsIn256ByteUnits) {
  const uint32_t words = NewLocked(16);
  // Positions are compared after dropping the low 8 bits. Target 0x7100 is 0x21 units from 0x5000
  // and 0x1F from 0x9000, so 0x9000 is nearest; 0x3000 is 0x20 units from both of its neighbours,
  // and the earlier copy is kept.
  const uint32_t copies[] = {0x1000, 0x5000, 0x5080, 0x9000};
  for (uint32_t i = 0; i < 4; ++i) At<be<uint32_t>>(words + 4 * i) = copies[i];
  struct Case {
    uint32_t count;
    uint32_t target;
    uint32_t nearest;
  } cases[] = {
      {4, 0x0000, 0x1000},     {4, 0x5050, 0x5000},  // 0x5000 and 0x5080 are the same unit: the first wins
      {4, 0x3000, 0x1000},     // a tie between 0x1000 and 0x5000: the earlier copy
      {4, 0x7100, 0x9000},     {4, 0xFFFFFFFF, 0x9000}, {1, 0x9000, 0x1000},
      {0, 0x1000, kNoBlock},
  };
  // The count limits the search: with 1, the exact match at 0x9000 is not seen, and with 0 there
  // is no copy to return.
  for (const Case& c : cases) EXPECT_EQ(LocationNearest(words, c.count, c.target), c.nearest) << std::hex << c.target;
}

// Builds one element whose block is stored three times, and a second element that holds the table
// of those positions. The table must be loaded and published in g_location_table before the copies
// can be found.
class CopiesTest : public ObjectDirectoryTest {
 protected:
  void SetUp() override {
    ObjectDirectoryTest::SetUp();
    DataArchiveWriter w;
    spread_ = w.Add(1, 0x0010, {}, Bytes("same block"));
    for (int i = 0; i < 2; ++i) {
      // Keeps the copies far enough apart that a slot filled for one does not also hold another,
      // which the take test relies on.
      w.Gap(0x100000);
      w.AddCopy(spread_);
    }
    table_ = w.AddLocationTable(2, test::kLocationTableType);
    ASSERT_TRUE(Open(w));
    offsets_ = w.BlockOffsets(spread_);
    const uint32_t table = LocationTableLoad(table_);
    ASSERT_NE(table, 0u);
    *g_location_table = table;
  }
  uint32_t spread_ = 0, table_ = 0;
  std::vector<uint32_t> offsets_;
};

TEST_F(CopiesTest, TheLocationTableLoadsTheCopiesPositions) {
  const LocationTable& t = At<LocationTable>(*g_location_table);
  ASSERT_EQ(t.count, 3u);
  // The table's positions are relative to data_base, while offsets_ holds file offsets.
  for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(Word(t.words + 4 * i) + directory().data_base, offsets_[i]);
  // For an element with several copies, location is no position: it packs a tag, the number of
  // copies (3) and the index of its first word in the table (0).
  EXPECT_EQ(entry(spread_).location, kMultiCopyTag | 3u << kMultiCopyCountShift | 0u);
}

TEST_F(CopiesTest, ASynchronousTakeUsesAHeldCopyElseTheFirst) {
  const uint32_t length = NewWord();
  // The third copy is held by a slot; the first is not.
  ASSERT_NE(RegistryBlockingRead(dir(), offsets_[2], 4), 0u);
  // Confirms the premise that a take which preferred the first copy would have to read from the
  // file.
  ASSERT_EQ(SlotHolding(offsets_[0]), nullptr);
  const uint32_t body = RegistryBlockTake(dir(), spread_, length);
  EXPECT_EQ(Text(body + 4, 10), "same block");
  // On disk a 4-byte length precedes the body, so the body of the third copy begins at its offset
  // + 4. An equal address shows that the take returned the reader's own slot memory.
  EXPECT_EQ(body, ArchiveLookupLoaded(*g_archive_reader, offsets_[2] + 4, Word(length)));
  EXPECT_EQ(SlotHolding(offsets_[0]), nullptr) << "nothing was read";

  // Without this the third copy would still be held and would be used again.
  ArchiveCancelAll();  // no slot holds anything now
  const uint32_t again = RegistryBlockTake(dir(), spread_, length);
  EXPECT_EQ(Text(again + 4, 10), "same block");
  EXPECT_NE(SlotHolding(offsets_[0]), nullptr) << "the first copy was read";
}

TEST_F(CopiesTest, AQueuedRequestReadsTheCopyNearestTheReader) {
  ArchiveReader& reader = At<ArchiveReader>(*g_archive_reader);
  ArchiveCancelAll();
  for (uint32_t i = 0; i < 3; ++i) {
    // Places the reader just past copy i, 2 units away, while the other copies are at least 0x1000
    // units away.
    reader.read_position = offsets_[i] + 0x200;
    // A separate user value for each round picks out this round's request, because records of
    // earlier rounds may still be in the list.
    const uint32_t user = 0x7000 + i;
    ASSERT_EQ(RegistryRequestHeader(dir(), spread_, user, uint32_t(directory().callback_index)), 1u);
    // Requests wait in a pending list first; the merge moves them into the records searched below.
    ArchivePendingMerge(*g_archive_reader);
    bool found = false;
    for (uint32_t r = 0; r < uint32_t(reader.records.count); ++r) {
      // A record takes 12 bytes, so this steps through the array by hand.
      const ArchiveRequestRecord& record = At<ArchiveRequestRecord>(reader.records.data + 12 * r);
      if (record.user != user) continue;
      EXPECT_EQ(record.offset, offsets_[i]) << i;
      found = true;
    }
    EXPECT_TRUE(found) << i;
  }
}

TEST_F(ObjectDirectoryTest, KeyingOfBuiltObjects) {
  DataArchiveWriter w;
  for (uint32_t i = 0; i < 3; ++i) w.AddWithoutBlock(i + 1, 0x0010);
  w.Gap(300);
  ASSERT_TRUE(Open(w));
  // Nothing is allocated at these addresses; they serve just as keys.
  const uint32_t a = 0x40001000, b = 0x40002000;
  const uint32_t index = dir() + offsetof(IdRegistry, address_index);
  struct Step {
    const char* what;
    // One signature for all operations; the lambdas drop the argument that their routine does not
    // take.
    uint32_t (*op)(uint32_t dir, uint32_t element, uint32_t object);
    uint32_t element;
    uint32_t object;
    uint32_t result;
    // This is not the number of objects currently set. Setting b over a raises it from 1 to 2
    // although entry 0 holds one object, and it ends at 2 with both entries empty.
    uint32_t keyed;
  } steps[] = {
      {"set a", RegistryEntrySetObject, 0, a, 1, 1},
      {"set a again", RegistryEntrySetObject, 0, a, 0, 1},
      {"set b over a", RegistryEntrySetObject, 0, b, 1, 2},
      {"release by b", [](uint32_t d, uint32_t, uint32_t o) { return RegistryReleaseById(d, o); }, 0, b, 1, 1},
      {"release by b again", [](uint32_t d, uint32_t, uint32_t o) { return RegistryReleaseById(d, o); }, 0, b, 0, 1},
      {"release by 0", [](uint32_t d, uint32_t, uint32_t o) { return RegistryReleaseById(d, o); }, 0, 0, 0, 1},
      {"set a on 1", RegistryEntrySetObject, 1, a, 1, 2},
      {"set 0 on 1", RegistryEntrySetObject, 1, 0, 0, 2},
      {"release 1 unbuilt", [](uint32_t d, uint32_t e, uint32_t) { return RegistryReleaseIndex(d, e); }, 1, 0, 0, 2},
  };
  // Each step starts from the state left by the one before, so the order of the table matters.
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    EXPECT_EQ(s.op(dir(), s.element, s.object), s.result);
    EXPECT_EQ(directory().keyed_count, s.keyed);
  }
  // Neither address may remain in the index: a was replaced on one entry and cleared on the other,
  // and b was released.
  EXPECT_EQ(IdHashFind(index, a), -1);
  EXPECT_EQ(IdHashFind(index, b), -1);
  EXPECT_EQ(entry(0).object, 0u);
  EXPECT_EQ(entry(1).object, 0u);
}

TEST_F(ObjectDirectoryTest, DamagedBlocksGiveNoBlock) {
  DataArchiveWriter w;
  const uint32_t long_body = w.Add(1, 0x0010, {}, Bytes("body"));
  const uint32_t many_words = w.Add(2, 0x0010, {1}, Bytes("body"));
  const uint32_t far_away = w.Add(3, 0x0010, {}, Bytes("body"));
  const uint32_t outside_table = w.Add(4, 0x0010, {}, Bytes("body"));
  w.Gap(300);
  std::vector<uint8_t> bytes = w.Build();
  // The first 4 bytes of a block are its length, here far beyond the end of the file.
  PutLe32(bytes, w.BlockOffsets(long_body)[0], 0x7FFFFFF0);
  // The word count follows the length. 4 + 4 x 0x3FFFFFFF is 2^32, which becomes 0 in 32 bits, so
  // a check on the wrapped size would let it through.
  PutLe32(bytes, w.BlockOffsets(many_words)[0] + 4, 0x3FFFFFFF);
  // An index record begins with the block's position, moved here past the end of the archive.
  PutLe32(bytes, w.IndexRecordOffset(far_away), 0x00FFFFF0);
  // Claims 2 copies starting at word 5 of the location table, although this archive has no such
  // table.
  PutLe32(bytes, w.IndexRecordOffset(outside_table), kMultiCopyTag | 2u << kMultiCopyCountShift | 5u);
  // The open succeeds because the header and the index size are sound; damage inside a block shows
  // when that block is asked for.
  ASSERT_TRUE(OpenBytes(bytes));
  const uint32_t length = NewWord();
  for (const uint32_t element : {long_body, many_words, far_away, outside_table}) {
    SCOPED_TRACE(element);
    orvix::test::LogCapture log;
    At<be<uint32_t>>(length) = 77;
    EXPECT_EQ(RegistryBlockFetch(dir(), element, length), 0u);
    EXPECT_EQ(Word(length), 0u);
    EXPECT_FALSE(log.lines().empty()) << "the damage is logged";
    // The scratch path is checked separately, since it reads the body by another route than the
    // fetch.
    EXPECT_EQ(ObjectDirectoryReadBlock(dir(), element, length), 0u);
  }
}

// A writer tells an id that two of its elements of one type share (a reader finds only one of
// them); the same id under another type, a redirect's included, is no repeat.
TEST(DataArchiveWriterIdsTest, RepeatedIdNamesAnIdATypeHoldsTwice) {
  struct Element {
    uint32_t id;
    uint16_t type;
  };
  struct Case {
    std::vector<Element> elements;
    std::optional<uint32_t> repeated;
  };
  // The repeated pair is not adjacent in its list, so comparing neighbours alone would miss it.
  // nullopt means that no id is repeated.
  const Case kCases[] = {
      {{}, std::nullopt},
      {{{1, 0x10}, {2, 0x10}}, std::nullopt},
      {{{1, 0x10}, {1, 0x11}}, std::nullopt},
      {{{1, 0x10}, {2, 0x10}, {1, 0x10}}, 1u},
      {{{7, 0x10}, {7, tools::kRedirectType}}, std::nullopt},
  };
  for (const Case& c : kCases) {
    tools::DataArchiveWriter w;
    for (const Element& e : c.elements) {
      // Redirects go in through their own call, which takes the id they lead to in place of a
      // body.
      if (e.type == tools::kRedirectType) {
        w.AddRedirect(e.id, 1);
      } else {
        w.Add(e.id, e.type, {}, {});
      }
    }
    EXPECT_EQ(w.RepeatedId(), c.repeated) << c.elements.size() << " elements";
  }
}

}  // namespace
}  // namespace tarn::core
