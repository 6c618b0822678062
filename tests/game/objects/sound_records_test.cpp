// The sound-side records written by the writer tool and loaded through the kinds that the sound
// manager's creation registers: their fields, the item groups past the four slots, the 168-byte
// record's running count of extra records, the stop at a missing item, and the releases that give
// every block back; the level-set requests and the mix requests, read back from engine objects.
#include "game/objects/sound_records.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <string>
#include <vector>

#include "game/objects/creation/sound_descriptors.h"
#include "game/core/heap.h"
#include "game/core/vectors.h"
#include "game/core/resource_registry.h"
#include "game/objects/mix_requests.h"
#include "game/objects/sound_emitter.h"
#include "game/sound/sound_package_loader.h"
#include "game/sound/sound_frame_process.h"
#include "game/sound/sound_front_end.h"
#include "game/sound/sound_packages.h"
#include "tests/game/objects/fuzz/sound_records_input.h"
#include "tests/support/data_archive_fixture.h"
#include "tests/support/fuzz_seeds.h"
#include "tests/support/heap_walker.h"
#include "tests/support/log_capture.h"
#include "tests/support/sound_engine_objects.h"
#include "tools/sound_records/sound_record_writer.h"

namespace tarn::objects {
namespace {

// Tests that need stored records write them into an archive with Add, open it with OpenWith, which
// also creates the sound manager, and fetch them by id with Load; the others drive requests,
// releases and emitters directly. The manager and the mix request manager sit behind two globals
// that TearDown clears, so that nothing carries over to the next test. Leaks are found by
// comparing UsedBytes before and after. SentLevels reports what reached the channels, which needs
// ChannelObjects to have run first.
class SoundRecordsTest : public test::DataArchiveTest {
 protected:
  void SetUp() override {
    DataArchiveTest::SetUp();
    sound::SoundLockStaticInit();
  }
  // The order matters: the loader thread reads the manager, so it is stopped before the manager's
  // global is cleared, and the archive fixture underneath goes last.
  void TearDown() override {
    channels_.Stop();
    sound::SoundLoaderStop();  // the manager's creation started it
    *sound::g_sound_manager = 0;
    *g_mix_request_manager = 0;
    DataArchiveTest::TearDown();
  }
  void OpenWith(tools::DataArchiveWriter& w) {
    ASSERT_TRUE(Open(w));
    sound::SoundManagerCreate();
    ASSERT_NE(*sound::g_sound_manager, 0u);
  }
  // The write argument is the writer tool's function for the description's type; it returns the
  // words and the bytes of the record as two separate parts, which the archive takes side by side.
  template <typename Desc, typename Write>
  void Add(tools::DataArchiveWriter& w, uint32_t id, uint16_t kind, const Desc& d, Write write) {
    const tools::MaterialStream s = write(d);
    w.Add(id, kind, s.words, s.bytes);
  }
  // Acquires the id with a reference (flags bit 0x2).
  uint32_t Load(uint32_t id) {
    const uint32_t slot = NewSlot();
    if (core::RegistryAcquireById(registry(), id, 2, 0, slot) != 1) return 0;
    // The acquire only starts the load. Running the pending work completes it, and only then does
    // the slot hold the object's address.
    core::RegistryRunPending(registry());
    const uint32_t object = Slot(slot);
    // The slot is given back before returning, so that it does not show up as a leak when a test
    // compares UsedBytes.
    core::HeapFreeLocked(slot);
    return object;
  }
  // The summary record is itself on the heap while the reading is taken. Each reading includes it
  // alike, so it cancels out when two readings are compared.
  uint32_t UsedBytes() {
    const uint32_t record = core::NewLockedZeroed(sizeof(core::HeapSummaryRecord));
    core::HeapSummary(record);
    const uint32_t used = At<core::HeapSummaryRecord>(record).used_bytes;
    core::HeapFreeLocked(record);
    return used;
  }
  sound::SoundManager& Manager() { return At<sound::SoundManager>(*sound::g_sound_manager); }
  // Gives the first n channels an engine object each, so that the levels sent to them are seen.
  void ChannelObjects(uint32_t n) {
    Manager().enabled = 1;
    channels_.Start(*sound::g_sound_manager, n);
  }
  // Reading also empties the list, so a bare call that drops the result makes the next reading
  // cover only what was sent in between.
  std::vector<test::SoundChannelObjects::Sent> SentLevels() { return channels_.Levels(); }

  test::SoundChannelObjects channels_;
};

// Item i gets the word 10 + i, so the checks can tell which group landed in which slot. The
// description's order is not the field order: an item's fourth value lands in f28 and its fifth in
// f24, so item 1 has f28 = 3.0 + 1 = 4.0.
tools::StreamRecord264Desc Record264(uint32_t flags, uint32_t groups) {
  tools::StreamRecord264Desc d;
  d.flags = flags;
  d.bytes14 = {1, 2, 3, 4};
  d.f20 = 2.0f;
  d.f24 = 3.0f;
  for (uint32_t i = 0; i < groups; ++i) d.items.push_back({10 + i, 1.0f + i, 2.0f, 3.0f + i, 4.0f});
  d.extra = {99, 5.0f, 6.0f, 7.0f, 8.0f};
  d.f112 = 0.25f;
  d.byte56 = 7;
  d.byte48 = 9;
  d.f120 = 0.5f;
  d.word128 = 0x1234;
  d.f132 = 1.5f;
  d.byte18 = 6;
  return d;
}

TEST_F(SoundRecordsTest, WrittenRecordsLoadThroughTheirKindsAndTheLastReleasesGiveEverythingBack) {
  tools::DataArchiveWriter w;
  tools::SoundLevelSetDesc set;
  set.first_values = {1, 2, 3, 4, 5, 6};  // one past the five: read and dropped
  set.levels = {0.0f, -1.0f, 0.5f};
  set.layer = 3;
  set.exclusive = 1;
  Add(w, 0x100, tools::kSoundLevelSetTypeCode, set, tools::WriteSoundLevelSet);
  // The three 264-byte records differ in flags and group count: both bits with two groups, no bits
  // with none, and bit 0x2 alone with six, two more than there are slots.
  Add(w, 0x101, tools::kStreamRecord264TypeCode, Record264(0x3, 2), tools::WriteStreamRecord264);
  Add(w, 0x102, tools::kStreamRecord264TypeCode, Record264(0x0, 0), tools::WriteStreamRecord264);
  Add(w, 0x103, tools::kStreamRecord264TypeCode, Record264(0x2, 6), tools::WriteStreamRecord264);
  tools::StreamRecord168Desc r168;
  r168.byte28 = 5;
  r168.f8 = 1.0f;
  r168.f12 = 2.0f;
  r168.f20 = 4.0f;
  r168.f16 = 3.0f;
  r168.byte24 = 8;
  r168.items.resize(2);
  r168.items[0].index = 2;
  r168.items[0].name = "near";
  r168.items[0].format = 1;
  r168.items[1].index = 4;
  r168.items[1].name = "far";
  Add(w, 0x104, tools::kStreamRecord168TypeCode, r168, tools::WriteStreamRecord168);
  tools::StreamRecord168Desc missing = r168;
  missing.item_count = 4;  // two more groups than the data holds
  Add(w, 0x105, tools::kStreamRecord168TypeCode, missing, tools::WriteStreamRecord168);
  OpenWith(w);
  for (const uint16_t kind : {kSoundLevelSetKind, kStreamRecord264Kind, kStreamRecord168Kind}) {
    EXPECT_NE(core::ResourceLoadHandlerFind(registry(), kind), 0u) << kind;
  }
  // Taken once the manager exists and the kinds are registered, so the comparison at the end
  // covers only what the loads themselves allocate.
  const uint32_t before = UsedBytes();

  const uint32_t s = Load(0x100);
  ASSERT_NE(s, 0u);
  const SoundLevelSet& e = At<SoundLevelSet>(s);
  EXPECT_EQ(e.count, 1);
  // The count is kept as written, 6, although only five values are stored, so it must not be used
  // unchecked as a bound for first_values.
  EXPECT_EQ(e.first_count, 6);
  EXPECT_EQ(float(e.first_values[4]), 5.0f);
  EXPECT_EQ(float(e.levels[0]), 0.0f) << "the six firsts did not run into the levels";
  EXPECT_EQ(float(e.levels[1]), -1.0f);
  EXPECT_EQ(float(e.levels[3]), 0.0f);
  EXPECT_EQ(e.layer, 3);
  EXPECT_EQ(e.exclusive, 1);
  EXPECT_EQ(e.format, 1);

  const uint32_t both = Load(0x101);
  ASSERT_NE(both, 0u);
  const StreamRecord264& a = At<StreamRecord264>(both);
  EXPECT_EQ(a.registered, 1);
  EXPECT_EQ(a.item_count, 2u);
  EXPECT_EQ(a.bytes14[3], 4);
  EXPECT_EQ(At<StreamItem44>(a.items[1]).word8, 11u);
  EXPECT_EQ(float(At<StreamItem44>(a.items[1]).f28), 4.0f);
  EXPECT_EQ(At<StreamItem44>(a.items[2]).word8, 0xFFFFFFFFu) << "a slot past n keeps its creation value";
  EXPECT_EQ(At<StreamItem44>(a.extra_item).word8, 99u);
  EXPECT_EQ(float(At<StreamItem44>(a.extra_item).f24), 8.0f);
  EXPECT_EQ(a.byte48, 9) << "bit 0x2 keeps the byte read";
  EXPECT_EQ(a.word128, 0x1234u);
  EXPECT_EQ(float(a.f132), 1.5f);
  EXPECT_EQ(a.byte18, 6);

  const uint32_t none = Load(0x102);
  ASSERT_NE(none, 0u);
  const StreamRecord264& b = At<StreamRecord264>(none);
  EXPECT_EQ(At<StreamItem44>(b.extra_item).word8, 99u) << "n = 0 still reads the extra item";
  EXPECT_EQ(b.byte48, 1) << "bit 0x2 clear forces the byte to 1";
  EXPECT_EQ(b.word128, 0x1234u);
  EXPECT_EQ(float(b.f132), 0.0f) << "bit 0x1 clear: no tail in the data";

  const uint32_t six = Load(0x103);
  ASSERT_NE(six, 0u);
  const StreamRecord264& c = At<StreamRecord264>(six);
  EXPECT_EQ(At<StreamItem44>(c.items[3]).word8, 13u);
  EXPECT_EQ(c.byte48, 9) << "the two groups past the slots were skipped, not written through +48";
  EXPECT_EQ(At<StreamItem44>(c.extra_item).word8, 99u);
  EXPECT_EQ(c.word128, 0x1234u);

  const uint32_t listed = Load(0x104);
  ASSERT_NE(listed, 0u);
  const StreamRecord168& d = At<StreamRecord168>(listed);
  EXPECT_EQ(d.byte28, 5);
  // The four floats start at offset 8, so floats[2] is f16 and floats[3] is f20. Their values
  // differ so that a swap would show.
  EXPECT_EQ(float(d.floats[2]), 3.0f);
  EXPECT_EQ(float(d.floats[3]), 4.0f);
  // The descriptors sit at their indices 2 and 4; defaults fill the gaps below them.
  ASSERT_EQ(d.items.count, 5);
  // Index 2 needs fillers at 0 and 1, and index 4 needs one more at 3, which makes five entries
  // from two descriptors. A filler is recognised by its index 0xFF.
  const uint8_t order[] = {0xFF, 0xFF, 2, 0xFF, 4};
  for (uint32_t i = 0; i < 5; ++i) {
    EXPECT_EQ(At<SoundDescriptor>(At<be<uint32_t>>(d.items.data + 4 * i)).index, order[i]) << i;
  }
  // Entry 4 lies at 4 * 4 = 16 bytes into the list's storage.
  EXPECT_EQ(std::string(At<SoundDescriptor>(At<be<uint32_t>>(d.items.data + 16)).name), "far");
  const uint32_t cut = Load(0x105);
  ASSERT_NE(cut, 0u);
  EXPECT_EQ(At<StreamRecord168>(cut).items.count, 5) << "the list ends at the first missing item";

  // Each kind has its own release: D for the 264-byte records, E for the 168-byte ones and B for
  // the level sets. One call each is enough because Load took one reference each.
  for (const uint32_t r : {both, none, six}) RefCounted16ReleaseD(r);
  for (const uint32_t r : {listed, cut}) RefCounted16ReleaseE(r);
  RefCounted16ReleaseB(s);
  EXPECT_EQ(UsedBytes(), before) << "every record, item and list went";
  EXPECT_TRUE(test::CheckHeapInvariants());
}

// A record fresh from its creation has count 0. Releasing it takes the 16-bit count from 0 to
// 0xFFFF, which is not zero, so nothing is freed; only the step from 1 to 0 frees the record. Code
// that creates a record directly must therefore set its count before handing it to a release.
TEST_F(SoundRecordsTest, AReleaseAtCountZeroWrapsAndFreesNothing) {
  tools::DataArchiveWriter w;
  OpenWith(w);
  const uint32_t r = StreamRecord264Create();
  const uint32_t before = UsedBytes();
  RefCounted16ReleaseD(r);
  EXPECT_EQ(At<StreamRecord264>(r).count, 0xFFFF);
  EXPECT_EQ(UsedBytes(), before);
  At<StreamRecord264>(r).count = 1;
  RefCounted16ReleaseD(r);
  EXPECT_LT(UsedBytes(), before);
  EXPECT_EQ(Manager().names[0][0], 0) << "the naming switch is off: no package was referenced";
}

TEST_F(SoundRecordsTest, WithTheNamingSwitchOnRecordsAreNamedAndTheirNameSlotsCounted) {
  tools::DataArchiveWriter w;
  Add(w, 0x101, tools::kStreamRecord264TypeCode, Record264(0x3, 1), tools::WriteStreamRecord264);
  Add(w, 0x104, tools::kStreamRecord168TypeCode, tools::StreamRecord168Desc{}, tools::WriteStreamRecord168);
  OpenWith(w);
  {
    sound::SoundLockScope lock;  // the manager's loader thread reads these under it
    // This field is the naming switch. Names are built from name_counter, so 7 gives "snd7";
    // loading does not advance the counter, which is why both records below share one name and one
    // slot.
    Manager().started = 1;
    Manager().name_counter = 7;
  }
  const uint32_t defaults = core::NewLockedZeroed(16);
  // Four different values, 0.5, 1.5, 2.5 and 3.5, so that the last float of a new record shows
  // whether they were copied in order.
  for (uint32_t i = 0; i < 4; ++i) At<be<float>>(defaults + 4 * i) = 0.5f + float(i);
  Manager().extra_present = 1;
  Manager().extra_block = defaults;
  const uint32_t fresh = StreamRecord168Create();
  EXPECT_EQ(float(At<StreamRecord168>(fresh).floats[3]), 3.5f) << "the manager's defaults, in order";
  // The flag alone decides: extra_block still points at the defaults, yet the next record takes
  // the built-in constant for its floats.
  Manager().extra_present = 0;
  const uint32_t plain = StreamRecord168Create();
  for (const auto& f : At<StreamRecord168>(plain).floats) EXPECT_EQ(float(f), kStreamDefault4);

  // The uses counted below come from these two loads alone; the two records created directly above
  // took no name slot.
  const uint32_t a = Load(0x101);
  const uint32_t b = Load(0x104);
  ASSERT_NE(a, 0u);
  ASSERT_NE(b, 0u);
  EXPECT_STREQ(At<StreamRecord264>(a).name, "snd7");
  EXPECT_STREQ(At<StreamRecord168>(b).name, "snd7");
  EXPECT_STREQ(Manager().names[0], "snd7");
  EXPECT_EQ(Manager().name_uses[0], 2) << "one slot, counted twice";
  RefCounted16ReleaseD(a);
  EXPECT_EQ(Manager().name_uses[0], 1);
  RefCounted16ReleaseE(b);
  EXPECT_EQ(Manager().name_uses[0], 0);
  // The engine here has no package of that name: its unload is refused and the slot is free again.
  EXPECT_EQ(Manager().name_states[0], sound::kSoundPackageFree);
  EXPECT_EQ(Manager().names[0][0], 0);
}

// Records loaded before the manager starts hold no name; their releases after it started give back
// no slot (an empty name stands for the first free one).
TEST_F(SoundRecordsTest, ARecordMadeBeforeTheManagerStartedReleasesNoNameSlot) {
  tools::DataArchiveWriter w;
  Add(w, 0x101, tools::kStreamRecord264TypeCode, Record264(0x3, 1), tools::WriteStreamRecord264);
  Add(w, 0x104, tools::kStreamRecord168TypeCode, tools::StreamRecord168Desc{}, tools::WriteStreamRecord168);
  OpenWith(w);
  const uint32_t a = Load(0x101);
  const uint32_t b = Load(0x104);
  ASSERT_NE(a, 0u);
  ASSERT_NE(b, 0u);
  EXPECT_EQ(At<StreamRecord264>(a).name[0], 0);
  {
    sound::SoundLockScope lock;
    Manager().started = 1;
  }
  // Starts capturing before the releases. Giving back a slot without a reference would log a line
  // with this text, so the absence of the line shows that the releases left the slots alone.
  orvix::test::LogCapture log;
  RefCounted16ReleaseD(a);
  RefCounted16ReleaseE(b);
  EXPECT_EQ(log.Count("holds no reference"), 0u);
  for (const auto uses : Manager().name_uses) EXPECT_EQ(uses, 0);
}

// A request installs the set in the slot of its layer and takes a reference. It sends the set's
// levels only if the layer is not below the top one. A withdrawal empties the slot, drops that
// reference and resumes the sets underneath.
TEST_F(SoundRecordsTest, RequestsApplyLevelsOfTheTopLayerAndWithdrawalsHandThemBack) {
  tools::DataArchiveWriter w;
  OpenWith(w);
  Manager().channel_count = 20;
  ChannelObjects(20);
  auto NewSet = [&](uint8_t layer, uint8_t exclusive) {
    const uint32_t set = core::NewLockedZeroed(sizeof(SoundLevelSet));
    At<SoundLevelSet>(set).layer = layer;
    At<SoundLevelSet>(set).exclusive = exclusive;
    At<SoundLevelSet>(set).count = 1;  // the caller's own reference
    for (auto& v : At<SoundLevelSet>(set).levels) v = 1.0f;  // above the zero constant: left alone
    return set;
  };
  const uint32_t low = NewSet(1, 0);
  At<SoundLevelSet>(low).levels[2] = 0.0f;
  At<SoundLevelSet>(low).levels[18] = -0.5f;
  SoundScriptRequest(low, 0.25f, 2.0f, 0.75f, 1, 1);
  EXPECT_EQ(SentLevels(), (std::vector<test::SoundChannelObjects::Sent>{{2, 1, 0.0f}, {18, 1, -0.5f}}))
      << "a level equal to the zero constant is applied";
  EXPECT_EQ(float(Manager().master_target), -0.5f) << "channel 18's level ramps the master level";
  // The rate is the distance to the target divided by the request's time. From a master level of
  // 0.0 it would be -0.5 / 0.25 = -2.0.
  EXPECT_EQ(float(Manager().master_rate), (-0.5f - float(Manager().master_level)) / 0.25f);
  EXPECT_EQ(Manager().top_layer, 1);
  EXPECT_EQ(Manager().layers[1], low);
  // One reference is the caller's, set in NewSet, and the other is the slot's.
  EXPECT_EQ(At<SoundLevelSet>(low).count, 2) << "the slot holds a reference";
  EXPECT_EQ(At<SoundLevelSet>(low).active, 1);
  EXPECT_EQ(At<SoundLevelSet>(low).pause_time, kSoundResetTime);

  SentLevels();
  const uint32_t below = NewSet(0, 0);
  At<SoundLevelSet>(below).levels[3] = -1.0f;
  SoundScriptRequest(below, 0.0f, 0.0f, 0.0f, 0, 0);
  EXPECT_TRUE(SentLevels().empty()) << "below the top layer: installed, nothing applied";
  EXPECT_EQ(Manager().top_layer, 1);
  EXPECT_EQ(Manager().layers[0], below);

  // Re-requesting the installed set keeps it installed and alive; the installation clears its bytes.
  SoundScriptRequest(low, 0.25f, 2.0f, 0.75f, 1, 1);
  EXPECT_EQ(Manager().layers[1], low);
  // The count stays at 2, not 3: the reference the slot takes is balanced by the one it gives up
  // for the same set.
  EXPECT_EQ(At<SoundLevelSet>(low).count, 2);
  // The first request with these same arguments left the byte at 1, so active does not tell
  // whether a set is installed.
  EXPECT_EQ(At<SoundLevelSet>(low).active, 0);

  const uint32_t top = NewSet(4, 1);
  // Exclusive and above both installed layers, so the sets in layers 0 and 1 are suspended but
  // keep their slots.
  SoundScriptRequest(top, 0.0f, 0.0f, 0.5f, 0, 1);
  EXPECT_EQ(At<SoundLevelSet>(low).suspended, 1);
  EXPECT_EQ(At<SoundLevelSet>(below).suspended, 1);
  EXPECT_EQ(Manager().top_layer, 4);

  SentLevels();
  SoundScriptRequestBB(top);
  EXPECT_EQ(Manager().layers[4], 0u);
  EXPECT_EQ(At<SoundLevelSet>(top).count, 1) << "the slot's reference went";
  EXPECT_EQ(At<SoundLevelSet>(low).suspended, 0) << "resumed";
  EXPECT_EQ(Manager().top_layer, 1) << "the lower layers were reapplied in order: the highest ends on top";

  SentLevels();
  SoundScriptRequestBB(below);
  EXPECT_TRUE(SentLevels().empty()) << "a layer-0 withdrawal reapplies nothing";
  const uint32_t fallback = NewSet(2, 0);
  // Put in place by hand, without a reference for the slot. The count must still be 1 after the
  // withdrawal, so the default set is neither removed nor released.
  Manager().default_set = fallback;
  Manager().layers[2] = fallback;
  SoundScriptRequestBB(fallback);
  EXPECT_EQ(Manager().layers[2], fallback) << "the default set stays in its slot";
  EXPECT_EQ(At<SoundLevelSet>(fallback).count, 1);
}

// A script's record can name any word as its level set (an unzeroed block once named texels): a
// set on an unmapped or a read-only page is refused with a line, and nothing is installed or written.
TEST_F(SoundRecordsTest, RequestsOfASetOutsideWritableMemoryAreRefused) {
  tools::DataArchiveWriter w;
  OpenWith(w);
  Manager().channel_count = 20;
  ChannelObjects(20);
  constexpr uint32_t kReadOnlyPage = 0x60000000, kUnmappedPage = 0x60020000;
  constexpr uint32_t kPage = orvix::memory::kPageSize;
  // The page is committed and filled while still writable, and only then protected. Layer 1 and
  // count 1 make it look like a usable set, so the refusal must come from the page's protection
  // and not from its contents.
  ASSERT_TRUE(orvix::memory::Memory::active()->Commit(kReadOnlyPage, kPage));
  At<SoundLevelSet>(kReadOnlyPage).layer = 1;
  At<SoundLevelSet>(kReadOnlyPage).count = 1;
  ASSERT_TRUE(orvix::memory::Memory::active()->Protect(kReadOnlyPage, kPage, orvix::memory::kProtectRead));
  const SoundLevelSet before = At<SoundLevelSet>(kReadOnlyPage);
  const uint8_t top = Manager().top_layer;
  // The last two as a damaged emitter's word named them: the top page and the page before the heap.
  for (const uint32_t set : {kUnmappedPage, kReadOnlyPage, kReadOnlyPage + kPage - 8, 0xFFFF0000u, 0x04000000u}) {
    SoundScriptRequest(set, 0.25f, 2.0f, 0.75f, 1, 1);
    // The withdrawal writes to the set as well, so it has to refuse the same addresses as the
    // request.
    SoundScriptRequestBB(set);
    EXPECT_EQ(Manager().top_layer, top) << std::hex << set;
    for (uint32_t layer = 0; layer < sound::kSoundLayerCount; ++layer) EXPECT_NE(Manager().layers[layer], set);
  }
  EXPECT_TRUE(SentLevels().empty());
  EXPECT_EQ(std::memcmp(&At<SoundLevelSet>(kReadOnlyPage), &before, sizeof(before)), 0) << "the page is untouched";
}

// The resume and the reapply of a set: what they send, by the set's layer against the top one.
TEST_F(SoundRecordsTest, ResumesAndReappliesSendTheLevelsOfSetsAtOrAboveTheTopLayer) {
  tools::DataArchiveWriter w;
  OpenWith(w);
  Manager().channel_count = 19;
  ChannelObjects(19);
  const uint32_t set = core::NewLockedZeroed(sizeof(SoundLevelSet));
  SoundLevelSet& e = At<SoundLevelSet>(set);
  for (auto& v : e.levels) v = 1.0f;
  e.levels[18] = -2.0f;
  // Here top is the top layer before the call and top_after the one expected afterwards. A resume
  // below the top sends nothing and leaves the top alone. A reapply sends in either direction and
  // makes the set's own layer the top one: layer 0 under a top of 3 still sends and lowers the top
  // to 0.
  struct Case {
    const char* name;
    bool reapply;  // else a resume
    uint8_t layer, exclusive, suspended, top;
    uint8_t mode;
    float time;
    std::vector<test::SoundChannelObjects::Sent> want;
    uint8_t top_after;
  } cases[] = {
      {"resume below the top: only the stamp", false, 1, 0, 1, 2, 1, 0.5f, {}, 2},
      {"exclusive resume broadcasts to the empty slots", false, 4, 1, 0, 5, 1, 0.5f, {}, 5},
      {"resume at the top applies", false, 2, 0, 0, 2, 1, 0.5f,
       {{18, 1, -2.0f}}, 2},
      {"reapply with mode 3: mode 0 and the default value", true, 0, 0, 0, 3, 3, 0.5f,
       {{18, 0, -2.0f}}, 0},
      {"reapply with a negative time", true, 1, 0, 0, 0, 1, -1.0f,
       {{18, 0, -2.0f}}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SentLevels();
    // Cleared for each case, so that a case which sends nothing can be checked to leave both at
    // zero.
    Manager().master_target = 0.0f;
    Manager().master_rate = 0.0f;
    e.layer = c.layer;
    e.exclusive = c.exclusive;
    e.suspended = c.suspended;
    // Zeroed so that a stamp with the game time can be told from a leftover of the case before.
    e.start_time = 0.0;
    Manager().top_layer = c.top;
    if (c.reapply) {
      SoundLevelSetReapply(set, c.mode, c.time);
    } else {
      SoundScriptRequestC(set, c.mode, c.time);
    }
    EXPECT_EQ(SentLevels(), c.want);
    // Channel 18's level, when sent, ramps the master level over the sent time.
    const float sent = c.want.empty() ? 0.0f : c.reapply ? kSoundDefaultRequestValue : c.time;
    EXPECT_EQ(float(Manager().master_target), c.want.empty() ? 0.0f : -2.0f);
    // A reapply ramps over the default request value, whatever time was passed, and a resume over
    // its own time. The time is held at a minimum before dividing. For the resume at the top, from
    // a master level of 0.0, this is -2.0 / 0.5 = -4.0.
    EXPECT_EQ(float(Manager().master_rate),
              c.want.empty() ? 0.0f : (-2.0f - float(Manager().master_level)) / std::max(sent, sound::kSoundRampMinTime));
    EXPECT_EQ(Manager().top_layer, c.top_after);
    EXPECT_EQ(e.suspended, 0);
    // Binds only the first case, the one that starts suspended; for the others the right-hand side
    // already holds.
    EXPECT_EQ(e.start_time != 0.0 || c.suspended == 0, true) << "a suspended set takes the game time";
  }
  // With no channels to walk the reapply has nothing to send, but it still moves the top layer
  // from the 1 left by the last case to 3.
  Manager().channel_count = 0;
  e.layer = 3;
  SentLevels();
  SoundLevelSetReapply(set, 0, 0.5f);
  EXPECT_TRUE(SentLevels().empty());
  EXPECT_EQ(Manager().top_layer, 3) << "no categories: only the top layer moves";
}

TEST_F(SoundRecordsTest, MixRequestsMoveTheTargetsOnTheirFirstAndLastRequests) {
  tools::DataArchiveWriter w;
  OpenWith(w);
  // Zero means that no request was made, so real ids have to start at 1, as next_id is set below.
  EXPECT_EQ(MixRequestPush(0, 1, 0), 0u) << "no manager";
  EXPECT_EQ(MixEntryAdd(0, 1), 0u);
  test::SoundEngineObjects objects;
  objects.Start();
  const int32_t first = objects.Create(), second = objects.Create();
  const int32_t handle_a = objects.Create(), handle_b = objects.Create();
  Manager().mix_targets[0] = uint32_t(first);
  Manager().mix_targets[1] = uint32_t(second);
  *g_mix_request_manager = core::NewLockedZeroed(sizeof(MixRequestManager));
  MixRequestManager& m = At<MixRequestManager>(*g_mix_request_manager);
  m.request_level = 0.25f;
  m.next_id = 1;
  m.handle_a = uint32_t(handle_a);
  m.handle_b = uint32_t(handle_b);
  using Levels = std::vector<std::pair<int32_t, float>>;
  // The targets levelled since the last call, with the level each was sent to.
  auto Ramps = [&] {
    Levels r;
    for (const int32_t h : {first, second}) {
      if (objects.Level(h) == test::SoundEngineObjects::kUntouched) continue;
      r.push_back({h, objects.Level(h)});
      // Marks the target as untouched again, so that the next call reports only levels sent after
      // this one.
      objects.Mark(h);
    }
    return r;
  };
  const float rest = test::SoundEngineObjects::Held(kMixRestLevel);
  const Levels to_request = {{first, 0.25f}, {second, 0.25f}};

  EXPECT_EQ(MixEntryAdd(0, 7), 1u);
  const uint32_t a = MixRequestPush(0, 8, 0);
  EXPECT_EQ(a, 2u) << "ids are shared with the entries";
  EXPECT_EQ(Ramps(), to_request);
  const uint32_t b = MixRequestPush(0, 9, 0);
  EXPECT_TRUE(Ramps().empty()) << "only the first full request moves the targets";
  // No request has the id 77, so the removal must change neither the list nor the levels.
  MixRequestRemove(0, 77);
  EXPECT_TRUE(Ramps().empty());
  EXPECT_EQ(m.requests.count, 2);
  // The other full request, b, is still listed, so both targets stay at the request level.
  MixRequestRemove(0, a);
  EXPECT_TRUE(Ramps().empty());
  MixRequestSetPartial(0, b, 0);
  EXPECT_TRUE(Ramps().empty()) << "the kind it has already";
  // With b now partial no full request is left, so the second target goes to rest. The first stays
  // at the request level as long as any request is listed, and goes to rest when b is removed.
  MixRequestSetPartial(0, b, 1);
  EXPECT_EQ(Ramps(), (Levels{{second, rest}}));
  EXPECT_EQ(m.state & kMixSecondAtRest, kMixSecondAtRest);
  MixRequestRemove(0, b);
  EXPECT_EQ(Ramps(), (Levels{{first, rest}}));
  EXPECT_EQ(m.state, kMixFirstAtRest | kMixSecondAtRest);
  const uint32_t p = MixRequestPush(0, 10, 1);
  // A partial request on an empty list raises only the first target; the second is sent the rest
  // level again although it is there already.
  EXPECT_EQ(Ramps(), (Levels{{first, 0.25f}, {second, rest}}));
  // The entry took 1 and the two requests 2 and 3. Both requests are gone by now, yet their ids
  // are not given out again.
  EXPECT_EQ(p, 4u);

  // The list grows by doubling from the one item it was made for.
  const uint16_t capacities[] = {2, 4, 4, 8};
  // The partial request is already in the list, so these pushes bring the count to 2, 3, 4 and 5;
  // the storage doubles on the second and the fourth.
  for (const uint16_t c : capacities) {
    MixRequestPush(0, 11, 1);
    EXPECT_EQ(m.requests.capacity, c);
  }
  MixRequestManagerDestroy();
  EXPECT_FALSE(objects.Present(handle_a)) << "both engine objects are freed";
  EXPECT_FALSE(objects.Present(handle_b));
  // The mix targets belong to the sound manager, so destroying the mix request manager must leave
  // them in place.
  EXPECT_TRUE(objects.Present(first));
  EXPECT_EQ(*g_mix_request_manager, 0u);
  objects.Stop();
}

TEST_F(SoundRecordsTest, AnEmitterLooksUpItsKeysStopsItsChannelAndReleasesWhatItHolds) {
  tools::DataArchiveWriter w;
  OpenWith(w);
  const uint32_t before = UsedBytes();
  const uint32_t e = SoundEmitterCreate();
  const uint32_t out = core::NewLockedZeroed(4);
  EXPECT_EQ(At<SoundEmitter>(e).flags, 1u);
  EXPECT_EQ(GetByteKeyValue(e, 7, out), 0u);
  const uint32_t keys = e + uint32_t(offsetof(SoundEmitter, keys_data));
  ASSERT_TRUE(core::PairVectorPushWords(keys, 9u << 24, 5));
  // Key 7 goes in after key 9, so finding it means going past an entry that does not match, in a
  // list that is not sorted.
  ASSERT_TRUE(core::PairVectorPushWords(keys, 7u << 24, 200));
  EXPECT_EQ(GetByteKeyValue(e, 7, 0), 0u) << "no out pointer";
  EXPECT_EQ(GetByteKeyValue(e, 7, out), 1u);
  EXPECT_EQ(At<be<uint32_t>>(out), 200u);
  EXPECT_EQ(GetByteKeyValue(e, 8, out), 0u);
  At<SoundEmitter>(e).keys_count = 7;  // past the storage: the lookup stays inside it
  EXPECT_EQ(GetByteKeyValue(e, 8, out), 0u);
  // Put back to the two pairs really stored before the emitter is released.
  At<SoundEmitter>(e).keys_count = 2;
  const uint32_t b = StreamRecord264Create();
  // Creation leaves the count at 0, and a release from there would wrap and free nothing. With 1,
  // the emitter's reference is the last one and the record goes with it; the same holds for the
  // other record below.
  At<StreamRecord264>(b).count = 1;
  At<SoundEmitter>(e).record_b = b;
  const uint32_t a = StreamRecord168Create();
  At<StreamRecord168>(a).count = 1;
  At<SoundEmitter>(e).record_a = a;
  const uint32_t channel = core::NewLockedZeroed(16);
  At<SoundEmitter>(e).channel = channel;
  SoundEmitterStop(e);
  At<be<uint32_t>>(channel + kSoundChannelWordOffset) = 5;
  SoundEmitterStop(e);
  EXPECT_EQ(At<be<uint32_t>>(channel + kSoundChannelWordOffset), 5u) << "without flag 0x8 nothing stops";
  // Replaces the flags the emitter was created with. With the stop flag set, the same call now
  // clears the channel's word.
  At<SoundEmitter>(e).flags = kSoundEmitterStopFlag;
  SoundEmitterStop(e);
  EXPECT_EQ(At<be<uint32_t>>(channel + kSoundChannelWordOffset), 0u);
  // The channel's first 16 bits are its reference count. At 1, the emitter's release is the last
  // and frees the channel, without which the used bytes would not return to their starting value.
  At<be<uint16_t>>(channel) = 1;
  SoundEmitterRelease(e);
  core::HeapFreeLocked(out);
  EXPECT_EQ(UsedBytes(), before);
}

// A plain TEST, so none of the fixture's setup runs for it. The lower bound makes a replay that
// found nothing to run fail instead of passing silently.
TEST(SoundRecordSeedsTest, EverySeedAndEveryCutOfItReadsAndIsReleased) {
  EXPECT_GE(test::ReplaySeedsAndTheirCuts("sound_records_fuzz", 160, 7, test::SoundRecordsInputRun), 7u);
}

}  // namespace
}  // namespace tarn::objects
