// The sound cue readers over directory blocks: the script cue's fields, the object sound cue's
// stored kinds and format versions, the cue set's member count (clipped to ten) and its release,
// which brings the heap back to where it was; and the fuzz target's seeds with their cuts.
#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <vector>

#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/object_directory.h"
#include "game/sound/cues/sound_cues.h"
#include "tests/game/sound/fuzz/sound_cues_input.h"
#include "tests/support/data_archive_environment.h"
#include "tests/support/heap_walker.h"
#include "tests/support/fuzz_seeds.h"

namespace tarn::sound {
namespace {

using core::GuestRef;
using test::SoundCueReader;

// Stored data: bytes, big-endian words and floats.
struct Stored {
  // Bytes in the order they are read; the object cue test later compares their number with how far
  // the reader got.
  std::vector<uint8_t> bytes;
  // Returns the object itself, so a record can be written as one chain in stored order.
  Stored& U8(uint8_t v) {
    bytes.push_back(v);
    return *this;
  }
  Stored& U32(uint32_t v) {
    // The highest byte goes first: 0x01020304 is stored as 01 02 03 04.
    for (int s = 24; s >= 0; s -= 8) bytes.push_back(uint8_t(v >> s));
    return *this;
  }
  // Stores the bit pattern, not a converted number: 0.5 is 0x3F000000 and becomes 3F 00 00 00.
  Stored& F32(float v) { return U32(std::bit_cast<uint32_t>(v)); }
};

class SoundCuesTest : public ::testing::Test {
 protected:
  // The ids are handed over apart from the bytes, in the order the reader takes them. The caller
  // owns the record and has to release it. A record of 0 is reported but does not stop the test.
  uint32_t Read(SoundCueReader reader, const std::vector<uint32_t>& ids, const Stored& s) {
    const uint32_t record = test::SoundCueReadFromBlock(reader, ids, s.bytes);
    EXPECT_NE(record, 0u);
    return record;
  }
  // Each count also checks the heap's invariants. Blocks marked fast are left out, so two equal
  // counts speak only for the other blocks.
  uint32_t InUseBlocks() {
    test::HeapWalk walk;
    EXPECT_TRUE(test::CheckHeapInvariants(&walk));
    uint32_t n = 0;
    for (const auto& b : walk.blocks) n += b.in_use && !b.fast ? 1 : 0;
    return n;
  }
  // A new fixture object is built for each test, so each has an environment of its own.
  test::DataArchiveEnvironment env_;
};

constexpr uint32_t kUnknownId = 0x0BADF00D;  // no entry of the registry's

TEST_F(SoundCuesTest, AScriptCueReadsItsHeaderRequestBytesAndValues) {
  Stored s;
  // One-shot flag, kind, event and the two request bytes, then three floats: 17 bytes. The
  // request's id is not among them, as it comes from the id list.
  s.U8(1).U8(kSoundCueKindScript).U8(7).U8(2).U8(3).F32(0.5f).F32(1.5f).F32(2.5f);
  for (const uint32_t id : {kUnknownId, kSoundCueNoId}) {
    const uint32_t cue = Read(SoundCueReader::kScript, {id}, s);
    const SoundCueScript& c = GuestRef<SoundCueScript>(cue);
    EXPECT_EQ(c.header.one_shot, 1u);
    EXPECT_EQ(c.header.cue_kind, kSoundCueKindScript);
    EXPECT_EQ(c.header.event, 7u);
    EXPECT_EQ(c.request, 0u) << "an id the registry lacks leaves the slot 0";
    EXPECT_EQ(c.request_a, 2u);
    EXPECT_EQ(c.request_b, 3u);
    EXPECT_EQ(float(c.values[0]), 0.5f);
    EXPECT_EQ(float(c.values[1]), 1.5f);
    EXPECT_EQ(float(c.values[2]), 2.5f);
    // Released inside the loop, since each id makes a new record.
    test::SoundCueReleaseRead(SoundCueReader::kScript, cue);
  }
}

// Stored kinds 2 and 5 read override values 3 to 5; other kinds leave them at the zero constant.
// The format version decides the tail for kind 5 (others read it as version 2); the version is 2
// afterwards in every case.
TEST_F(SoundCuesTest, AnObjectSoundCueReadsByItsStoredKindAndFormatVersion) {
  struct Case {
    uint8_t kind;
    uint32_t version;  // stored by kind 5 only
    bool reads_345, reads_6, reads_tail;
  };
  // For kind 5, version 0 ends after override 5, version 1 adds override 6, and version 2 or 9
  // adds the start value and byte too. Kinds 2 and 7 store no version, so the 0 in their cases is
  // never written.
  for (const Case k : {Case{5, 0, true, false, false}, Case{5, 1, true, true, false}, Case{5, 2, true, true, true},
                       Case{5, 9, true, true, true}, Case{2, 0, true, true, true}, Case{7, 0, false, true, true}}) {
    SCOPED_TRACE(testing::Message() << "kind " << int(k.kind) << " version " << k.version);
    Stored s;
    // This common part is 16 bytes. Kind 5 at version 0 adds 12 for three overrides and 4 for the
    // version, 32 in all; kind 7 adds 4 for override 6 and 5 for the tail, 25 in all.
    s.U8(0).U8(k.kind).U8(4).F32(10).F32(11).F32(12).U8(0x7F);
    if (k.reads_345) s.F32(13).F32(14).F32(15);
    // The version stands before override 6 because it decides whether that value follows at all.
    if (k.kind == 5) s.U32(k.version);
    if (k.reads_6) s.F32(16);
    if (k.reads_tail) s.F32(17).U8(0x99);
    std::vector<uint32_t> ids = {kUnknownId};
    // Kind 5 takes a second id. It is unknown too, so the parameters stay 0 as they do for the
    // kinds without one.
    if (k.kind == 5) ids.push_back(kUnknownId);
    const uint32_t cue = Read(SoundCueReader::kObject, ids, s);
    const SoundCueObject& c = GuestRef<SoundCueObject>(cue);
    // Whatever kind was stored, 2, 5 or 7, the record holds the object kind after the read.
    EXPECT_EQ(c.header.cue_kind, kSoundCueKindObject);
    EXPECT_EQ(c.version, kSoundCueObjectVersion);
    EXPECT_EQ(c.override_mask, 0x7Fu);
    EXPECT_EQ(float(c.overrides[2]), 12.0f);
    EXPECT_EQ(float(c.overrides[5]), k.reads_345 ? 15.0f : kSoundCueZero);
    EXPECT_EQ(float(c.overrides[6]), k.reads_6 ? 16.0f : kSoundCueZero);
    EXPECT_EQ(float(c.start_value), k.reads_tail ? 17.0f : kSoundCueZero);
    EXPECT_EQ(c.start_byte, k.reads_tail ? 0x99u : 0u);
    EXPECT_EQ(c.parameters, 0u);
    const core::IdRegistry& d = GuestRef<core::IdRegistry>(*core::g_object_directory);
    EXPECT_EQ(uint32_t(d.block_cursor - d.payload_start), uint32_t(s.bytes.size())) << "every stored byte read, no more";
    test::SoundCueReleaseRead(SoundCueReader::kObject, cue);
  }
}

TEST_F(SoundCuesTest, ASetKeepsAtMostTenMembersAndPassesOverTheOtherIds) {
  for (const uint8_t stored : {0, 3, 10, 12, 255}) {
    SCOPED_TRACE(int(stored));
    const std::vector<uint32_t> ids(std::min<uint32_t>(stored, 12), kUnknownId);
    const uint32_t set = Read(SoundCueReader::kSet, ids, Stored{}.U8(stored));
    // A stored 3 stays 3, while 12 and 255 both become 10.
    EXPECT_EQ(GuestRef<SoundCueSet>(set).member_count, std::min<uint32_t>(stored, 10));
    for (const auto& m : GuestRef<SoundCueSet>(set).members) EXPECT_EQ(m, 0u);
    const core::IdRegistry& d = GuestRef<core::IdRegistry>(*core::g_object_directory);
    // The two meet once the last id word is taken. With 12 stored, the two ids that have no slot
    // must be consumed as well.
    EXPECT_EQ(d.word_table, d.payload_start) << "the ids of the stored count are all read";
    test::SoundCueReleaseRead(SoundCueReader::kSet, set);
  }
}

TEST_F(SoundCuesTest, ASetsLastReleaseReleasesItsMembersAndBringsTheHeapBack) {
  // Counted before the set is made, so that the comparison at the end covers the set and all that
  // hangs on it.
  const uint32_t before = InUseBlocks();
  // The set is read empty and its members are put in by hand, because unknown ids would leave the
  // slots at 0.
  const uint32_t set = Read(SoundCueReader::kSet, {}, Stored{}.U8(0));
  Stored script;
  script.U8(0).U8(kSoundCueKindScript).U8(1).U8(0).U8(0).F32(0).F32(0).F32(0);
  SoundCueSet& s = GuestRef<SoundCueSet>(set);
  s.members[0] = Read(SoundCueReader::kScript, {kSoundCueNoId}, script);
  s.members[9] = Read(SoundCueReader::kScript, {kSoundCueNoId}, script);  // past the member count: released all the same
  s.member_count = 1;
  // With a member count of 1 this reaches slot 0 only; slot 9 keeps its count of 0.
  SoundCueSetAddRefs(set);
  EXPECT_EQ(GuestRef<SoundCueRecord>(s.members[0]).count, 1u);
  EXPECT_EQ(GuestRef<SoundCueRecord>(s.members[9]).count, 0u) << "only members the count covers";
  // Given a reference by hand, so that the set's release is what takes the last one from this
  // member.
  GuestRef<SoundCueRecord>(s.members[9]).count = 1;
  GuestRef<SoundCueSet>(set).attached_block = core::NewLockedZeroed(64);
  // Two references: the first release leaves one and keeps the members, the second frees
  // everything.
  GuestRef<SoundCueSet>(set).count = 2;
  ChannelSetRelease(set);
  EXPECT_EQ(GuestRef<SoundCueSet>(set).count, 1u) << "a set still held only loses a reference";
  EXPECT_NE(GuestRef<SoundCueSet>(set).members[0], 0u);
  // From here on the set's memory is gone, and neither s nor the set's address may be used again.
  ChannelSetRelease(set);
  EXPECT_EQ(InUseBlocks(), before) << "the set, its block and its members are gone";
}

TEST(SoundCuesSeedsTest, EverySeedAndEveryCutOfItReadsAndReleasesCleanly) {
  // The run returns a description of what went wrong; an empty text means the input was read and
  // released as expected.
  const size_t seeds = test::ReplaySeedsAndTheirCuts("sound_cues_fuzz", 4, 31, [](const uint8_t* data, size_t size) {
    const std::string failure = test::SoundCuesInputRun(data, size);
    EXPECT_TRUE(failure.empty()) << failure;
  });
  // Without this the test would pass with no seeds found, having run nothing.
  EXPECT_GE(seeds, 3u);
}

}  // namespace
}  // namespace tarn::sound
