// Sound descriptors written by the writer tool and read at the directory's cursors: the fields each
// format word carries, the limits that refuse a descriptor, the release that gives every block
// back; then the sound cue and request bindings as the sound front end sees them.
#include "game/objects/creation/sound_descriptors.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/core/heap.h"
#include "game/core/load_stream.h"
#include "game/core/resource_registry.h"
#include "game/core/short_array.h"
#include "game/objects/creation/game_object_load.h"
#include "game/objects/game_object.h"
#include "game/objects/sound_emitter.h"
#include "game/sound/sound_package_loader.h"
#include "game/sound/sound_front_end.h"
#include "game/sound/sound_requests.h"
#include "tests/game/objects/fuzz/sound_descriptor_input.h"
#include "tests/support/data_archive_fixture.h"
#include "tests/support/directory_block.h"
#include "tests/support/fuzz_seeds.h"
#include "tests/support/log_capture.h"
#include "tests/support/sound_engine_harness.h"
#include "tools/data_archive/data_archive_writer.h"
#include "tools/level_records/sound_descriptor_writer.h"

namespace tarn::objects {
namespace {

// Blobs under the kinds the loaders read (a sound set, a level set, a game object) and one of
// none of them.
constexpr uint32_t kBoundId = 0x300;
constexpr uint32_t kSetId = 0x301;
constexpr uint32_t kLevelSetId = 0x302;
constexpr uint32_t kObjectId = 0x303;

// Reads descriptors and bindings from directory blocks that the tests place by hand, while the ids
// they bind come from a real archive. The bound records are four-byte blobs registered under the
// expected kinds: enough to test whether an id is accepted, but not usable as the objects they
// stand for. Tests therefore clear such fields before destroying a descriptor.
class SoundDescriptorTest : public test::DataArchiveTest {
 protected:
  void SetUp() override {
    DataArchiveTest::SetUp();
    tools::DataArchiveWriter w;
    w.Add(kBoundId, test::kBlobType, {}, std::vector<uint8_t>{1, 2, 3, 4});
    const std::pair<uint32_t, uint16_t> kinds[] = {
        {kSetId, kStreamRecord168Kind}, {kLevelSetId, kSoundLevelSetKind}, {kObjectId, kGameObjectLoadKind}};
    for (const auto& [id, kind] : kinds) w.Add(id, kind, {}, std::vector<uint8_t>{1, 2, 3, 4});
    ASSERT_TRUE(Open(w));
    RegisterHandlers();
    const uint32_t loads = core::ResourceHandlerTableAddress(registry(), core::HandlerTable::kLoad);
    // The blob loader takes the place of the real loader for each of these kinds, so the kind
    // check sees the right number without a full sound set, level set or game object having to be
    // written.
    for (const auto& [id, kind] : kinds) ASSERT_TRUE(core::ResourceHandlerRegister(loads, kind, test::BlobLoadAddress()));
    // Built now, so that a binding's acquisition reads no block and leaves the cursors where it ended.
    for (const auto& [id, kind] : kinds) core::RegistryAcquireById(registry(), id, 0, 0, NewSlot());
    core::RegistryRunPending(registry());
  }
  void TearDown() override {
    // These blocks live on the guest heap, so they go back before the base teardown. The list also
    // holds binding objects that tests add to it, not just directory blocks.
    for (uint32_t b : blocks_) core::HeapFreeLocked(b);
    DataArchiveTest::TearDown();
  }
  // Reads d into a new descriptor; ok_ and the bytes left after it are kept.
  uint32_t Read(const tools::SoundDescriptorDesc& d, uint32_t pad = 0) {
    tools::MaterialStream s = tools::WriteSoundDescriptor(d);
    s.bytes.resize(s.bytes.size() + pad, 0xA5);
    const uint32_t block = test::DirectoryBlockPut(directory(), s.words, s.bytes);
    blocks_.push_back(block);
    const uint32_t descriptor = SoundDescriptorCreate();
    core::LoadStream in = core::LoadStream::Open();
    ok_ = SoundDescriptorRead(descriptor, in);
    // The stream's state is saved before the commit and before pending work runs, so it describes
    // the descriptor read alone.
    stream_ok_ = in.ok();
    left_ = in.bytes_left();
    in.Commit();
    // Bound ids are filled in by pending work, so the descriptor's object and request fields may
    // be looked at only after this.
    core::RegistryRunPending(registry());
    return descriptor;
  }
  SoundDescriptor& D(uint32_t d) { return At<SoundDescriptor>(d); }
  SoundRecord44& R(uint32_t r) { return At<SoundRecord44>(r); }
  // The summary record is itself allocated while the heap is measured. Every measurement includes
  // it in the same way, so two results can be compared directly.
  uint32_t UsedBytes() {
    const uint32_t record = core::NewLockedZeroed(sizeof(core::HeapSummaryRecord));
    core::HeapSummary(record);
    const uint32_t used = At<core::HeapSummaryRecord>(record).used_bytes;
    core::HeapFreeLocked(record);
    return used;
  }

  std::vector<uint32_t> blocks_;
  bool ok_ = false;
  bool stream_ok_ = false;
  uint32_t left_ = 0;
};

TEST_F(SoundDescriptorTest, CreateWritesTheDefaults) {
  const uint32_t d = SoundDescriptorCreate();
  const SoundDescriptor& x = D(d);
  EXPECT_EQ(x.index, kSoundDescriptorNoIndex);
  EXPECT_EQ(std::string(x.name), std::string(kSoundDescriptorDefaultName));
  EXPECT_EQ(float(x.request_second), kSoundParamDefault);
  EXPECT_EQ(float(x.value), kSoundDefaultValue);
  ASSERT_NE(x.main_sound, 0u);
  // All ones in word8 marks a record that names no sound; the reading tests use it to recognise
  // extras that were left alone.
  EXPECT_EQ(R(x.main_sound).word8, 0xFFFFFFFFu);
  EXPECT_EQ(float(R(x.main_sound).value0), kSoundDefaultValue);
  for (uint32_t i = 0; i < kSoundDescriptorExtraMax; ++i) {
    ASSERT_NE(x.extra_sounds[i], 0u) << i;
    // Every extra has a record of its own, not a shared reference to the main one.
    EXPECT_NE(x.extra_sounds[i], x.main_sound);
  }
  SoundDescriptorDestroy(d);
}

// One description is written under five format words, and each step up adds fields. All ones reads
// just the basic part, 0 adds the request values and extras, 1 adds word and value, 2 adds the
// object list, and 7 reads the same as 2.
TEST_F(SoundDescriptorTest, EachFormatWordReadsItsFieldsAndNoMore) {
  tools::SoundDescriptorDesc d;
  d.index = 3;
  d.name = "door";
  d.main = {21, {1, 2, 3, 4}};
  d.sound_a = 5;
  d.sound_b = 6;
  d.request_a = 7;
  d.request_b = 8;
  d.request_first = 0.5f;
  d.request_second = 0.25f;
  d.request_third = 0.125f;
  d.extras = {{{31, {9, 10, 11, 12}}, 0.75f}, {{32, {}}, 1.5f}};
  d.word = 0x1234;
  d.value = 2.5f;
  d.object_list = 1;
  d.object_ids = {kObjectId, 0xFFFFFFFF};
  struct Case {
    uint32_t format;
    uint32_t extras;  // as read
    bool value;       // word and value read
    uint8_t list;     // flag as read
  } cases[] = {{0xFFFFFFFF, 0, false, 0}, {0, 2, false, 0}, {1, 2, true, 0}, {2, 2, true, 1}, {7, 2, true, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    d.format = c.format;
    const uint32_t q = Read(d, 4);
    ASSERT_TRUE(ok_);
    EXPECT_EQ(left_, 4u) << "every written byte read and none after";
    const SoundDescriptor& x = D(q);
    EXPECT_EQ(x.index, 3);
    EXPECT_EQ(std::string(x.name), "door");
    EXPECT_EQ(R(x.main_sound).word8, 21u);
    // The four floats of a record go to f16, f20, f24 and f28 in order; f20 is checked on the
    // first extra below.
    EXPECT_EQ(float(R(x.main_sound).f16), 1.0f);
    EXPECT_EQ(float(R(x.main_sound).f24), 3.0f);
    EXPECT_EQ(float(R(x.main_sound).f28), 4.0f);
    EXPECT_EQ(x.sound_a, 5);
    EXPECT_EQ(x.sound_b, 6);
    EXPECT_EQ(x.extra_count, c.extras);
    if (c.format == 0xFFFFFFFF) {
      EXPECT_EQ(x.request_a, 0);
      EXPECT_EQ(float(x.request_second), kSoundDescriptorZero) << "reset, not the create default";
      // The description names sound 31 for this extra, but this format does not carry extras, so
      // the record must keep its created value.
      EXPECT_EQ(R(x.extra_sounds[0]).word8, 0xFFFFFFFFu);
    } else {
      EXPECT_EQ(x.request_a, 7);
      EXPECT_EQ(x.request_b, 8);
      EXPECT_EQ(float(x.request_first), 0.5f);
      EXPECT_EQ(float(x.request_second), 0.25f);
      EXPECT_EQ(float(x.request_third), 0.125f);
      EXPECT_EQ(R(x.extra_sounds[0]).word8, 31u);
      EXPECT_EQ(float(R(x.extra_sounds[0]).f20), 10.0f);
      EXPECT_EQ(float(x.extra_delays[1]), 1.5f);
      // Two extras were written, so the third record is untouched.
      EXPECT_EQ(R(x.extra_sounds[2]).word8, 0xFFFFFFFFu);
    }
    EXPECT_EQ(x.word, c.value ? 0x1234u : 0u);
    EXPECT_EQ(float(x.value), c.value ? 2.5f : kSoundDefaultValue);
    EXPECT_EQ(x.object_list, c.list);
    EXPECT_EQ(x.object_count, c.list ? 2u : 0u);
    // The description asks for an object list every time. Under the formats that lack it nothing
    // may be bound, and both the flag and the count stay 0.
    EXPECT_EQ(x.objects[0] != 0, c.list != 0) << "the listed id is bound";
    EXPECT_EQ(x.objects[1], 0u) << "an id of none leaves its word at 0";
    D(q).objects[0] = 0;  // a blob, not a game object
    SoundDescriptorDestroy(q);
  }
}

TEST_F(SoundDescriptorTest, ShortFormsOfTheObjectListAndTheName) {
  tools::SoundDescriptorDesc d;
  d.format = 2;
  d.object_list = 1;
  // With suppression set, the id in object_ids is not read: the count stays 0 and the stream ends
  // right after the suppression byte.
  d.suppress = 1;
  d.object_ids = {kBoundId};
  d.name = "";
  d.request_id = kLevelSetId;
  const uint32_t q = Read(d, 4);
  ASSERT_TRUE(ok_);
  EXPECT_EQ(left_, 4u) << "the suppression byte ends the descriptor";
  EXPECT_EQ(D(q).object_list_suppress, 1);
  EXPECT_EQ(D(q).object_count, 0u);
  // An empty name must be stored as such and not fall back to the default name from the create.
  EXPECT_EQ(D(q).name[0], 0);
  EXPECT_NE(D(q).request, 0u) << "the request id is bound";
  // Destroying a descriptor releases its request, and this one is a four-byte blob instead of a
  // level set.
  D(q).request = 0;
  SoundDescriptorDestroy(q);
}

// The first case sits exactly on every limit and must pass; each of the others goes one past a
// single limit. A refused descriptor must still be in a state that can be destroyed.
TEST_F(SoundDescriptorTest, PastTheLimitsTheDescriptorIsRefusedAndTheStreamFails) {
  struct Case {
    const char* what;
    size_t name;
    uint32_t extras;
    uint32_t objects;
    bool ok;
  } cases[] = {
      {"longest name", kSoundDescriptorNameMax, 4, 8, true},
      {"name one longer", kSoundDescriptorNameMax + 1, 0, 0, false},
      {"five extras", 3, 5, 0, false},
      {"nine objects", 3, 0, 9, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    tools::SoundDescriptorDesc d;
    d.format = 2;
    d.name = std::string(c.name, 'n');
    d.extras.resize(std::min<uint32_t>(c.extras, 4));
    // The count is set apart from the entries: at most four are written, while the count in the
    // data may say five. The refusal has to come from the count itself. The object list below is
    // treated the same way with eight and nine.
    d.extra_count = c.extras;
    d.object_list = 1;
    d.object_ids.assign(std::min<uint32_t>(c.objects, 8), 0xFFFFFFFF);
    d.object_count = c.objects;
    const uint32_t before = UsedBytes();
    const uint32_t q = Read(d, 16);
    EXPECT_EQ(ok_, c.ok);
    EXPECT_EQ(stream_ok_, c.ok);
    if (!c.ok) {
      // The read stops in the middle of the data, so the rest is given up; otherwise 16 padding
      // bytes and more would be left.
      EXPECT_EQ(left_, 0u) << "nothing after the refusal reads in step";
    }
    const SoundDescriptor& x = D(q);
    EXPECT_LE(x.extra_count, kSoundDescriptorExtraMax);
    EXPECT_LE(x.object_count, kSoundDescriptorObjectMax);
    EXPECT_EQ(x.name[kSoundDescriptorNameMax], 0) << "the name stays terminated inside its field";
    SoundDescriptorDestroy(q);
    // The directory block was allocated after the first measurement, so it has to go before the
    // second, and it leaves blocks_ so that TearDown does not free it again.
    core::HeapFreeLocked(blocks_.back());
    blocks_.pop_back();
    EXPECT_EQ(UsedBytes(), before) << "the descriptor and its records are all freed";
  }
}

TEST_F(SoundDescriptorTest, DestroyFreesTheRecordsAndReleasesTheRequest) {
  const uint32_t before = UsedBytes();
  const uint32_t d = SoundDescriptorCreate();
  const uint32_t set = core::NewLockedZeroed(sizeof(SoundLevelSet));
  // With a count of 1 the descriptor holds the last reference, so releasing it must also free the
  // level set.
  At<SoundLevelSet>(set).count = 1;
  D(d).request = set;
  core::HeapFreeLocked(D(d).extra_sounds[2]);
  // The record was freed by hand just above. Clearing the field keeps the destroy from freeing it
  // a second time and tests that 0 is passed over.
  D(d).extra_sounds[2] = 0;  // a missing record is passed over
  SoundDescriptorDestroy(d);
  EXPECT_EQ(UsedBytes(), before) << "the last reference to the request ends it";
}

// The binding types' loads, over a block of the given ids and bytes; what each leaves unread.
TEST_F(SoundDescriptorTest, SoundBindingLoadsTakeTheirFieldsAndIds) {
  // Puts a block of the given ids and bytes at the directory's cursors. The extra byte means that
  // a load which takes exactly its own fields leaves 1.
  auto Open = [&](std::vector<uint32_t> ids, tools::MaterialStream bytes) {
    bytes.U8(0xA5);  // one byte past the fields
    blocks_.push_back(test::DirectoryBlockPut(directory(), ids, bytes.bytes));
  };
  // Opening another stream shows what remains from the cursors the load left behind. Nothing is
  // consumed by asking.
  auto Left = [&] { return core::LoadStream::Open().bytes_left(); };
  auto IdsLeft = [&] { return core::LoadStream::Open().ids_left(); };
  const uint32_t cue = core::NewLockedZeroed(sizeof(SoundCueBinding));
  blocks_.push_back(cue);
  for (const uint32_t id : {kSetId, 0xFFFFFFFFu}) {
    SCOPED_TRACE(id);
    // The binding is used for both ids, so it is reset each time; a set left from the first round
    // would hide a failure in the second.
    SoundCueBindingInit(cue);
    tools::MaterialStream s;
    // Nine bytes of fields: the descriptor index, the delay and the flags.
    s.U8(3).F32(0.5f).U32(kSoundCueStopChannel);
    Open({id}, s);
    SoundCueBindingLoad(cue);
    EXPECT_EQ(Left(), 1u);
    EXPECT_EQ(IdsLeft(), 0u);
    core::RegistryRunPending(registry());
    const SoundCueBinding& c = At<SoundCueBinding>(cue);
    EXPECT_EQ(c.descriptor_index, 3);
    EXPECT_EQ(float(c.delay), 0.5f);
    EXPECT_EQ(c.flags, kSoundCueStopChannel);
    EXPECT_EQ(c.sound_set != 0, id == kSetId) << "an id of none keeps the set of the init";
  }

  const uint32_t request = core::NewLockedZeroed(sizeof(SoundRequestBinding));
  blocks_.push_back(request);
  SoundRequestBindingInit(request);
  EXPECT_EQ(float(At<SoundRequestBinding>(request).second), kSoundParamDefault);
  tools::MaterialStream r;
  // The floats are not stored in the order of the field names: the data gives second (0.25), then
  // first (0.5), then third (0.75).
  r.U8(1).U8(2).F32(0.25f).F32(0.5f).F32(0.75f).U32(9);
  Open({kLevelSetId}, r);
  SoundRequestBindingLoad(request);
  EXPECT_EQ(Left(), 1u);
  EXPECT_EQ(IdsLeft(), 0u);
  core::RegistryRunPending(registry());
  const SoundRequestBinding& q = At<SoundRequestBinding>(request);
  EXPECT_EQ(q.a, 1);
  EXPECT_EQ(q.b, 2);
  EXPECT_EQ(float(q.second), 0.25f);
  EXPECT_EQ(float(q.first), 0.5f);
  EXPECT_EQ(float(q.third), 0.75f);
  EXPECT_EQ(q.word32, 9u);
  EXPECT_NE(q.sound_object, 0u);

  const uint32_t set = core::NewLockedZeroed(sizeof(SoundSetBinding));
  blocks_.push_back(set);
  struct Case {
    uint8_t flag;
    uint32_t id;
    bool bound;
    uint32_t bytes_left;
    uint32_t ids_left;
  } cases[] = {{0, kSetId, false, 1, 1}, {1, 0xFFFFFFFF, false, 5, 0}, {1, kSetId, true, 5, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flag);
    SoundSetBindingInit(set);
    EXPECT_EQ(At<SoundSetBinding>(set).header.flags, 1);
    // The init sets the flag to 1, so the case's own value has to be written after it and before
    // the load, which picks its form by this flag.
    At<SoundSetBinding>(set).header.flags = c.flag;
    // A stale value that must be gone in every case, including those that bind nothing.
    At<SoundSetBinding>(set).sound_set = 0x1234;
    tools::MaterialStream b;
    b.U32(0xDDCCBBAA);
    Open({c.id}, b);
    SoundSetBindingLoad(set);
    EXPECT_EQ(Left(), c.bytes_left) << "flag 0 takes four bytes and no id; flag 1 one id and no bytes";
    EXPECT_EQ(IdsLeft(), c.ids_left);
    core::RegistryRunPending(registry());
    const uint32_t bound = At<SoundSetBinding>(set).sound_set;
    EXPECT_EQ(bound != 0, c.bound);
    EXPECT_NE(bound, 0x1234u);
  }
}

// An id naming a record of another kind than the field holds binds nothing (logged): before, the
// record was taken as a sound set or a level set, whose words the players follow as addresses.
TEST_F(SoundDescriptorTest, IdsOfRecordsOfAnotherKindBindNothing) {
  auto Put = [&](std::vector<uint32_t> ids, const tools::MaterialStream& bytes) {
    blocks_.push_back(test::DirectoryBlockPut(directory(), ids, bytes.bytes));
  };
  struct Case {
    const char* what;
    uint32_t id;
  } cases[] = {{"a blob", kBoundId}, {"a level set for a sound set", kLevelSetId}, {"a game object", kObjectId}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    orvix::test::LogCapture log;
    const uint32_t cue = core::NewLockedZeroed(sizeof(SoundCueBinding));
    blocks_.push_back(cue);
    SoundCueBindingInit(cue);
    tools::MaterialStream s;
    s.U8(0).F32(0.0f).U32(0);
    Put({c.id}, s);
    SoundCueBindingLoad(cue);
    const uint32_t set = core::NewLockedZeroed(sizeof(SoundSetBinding));
    blocks_.push_back(set);
    SoundSetBindingInit(set);
    Put({c.id}, tools::MaterialStream{});
    SoundSetBindingLoad(set);
    // The ids are resolved here, so the log is counted only afterwards.
    core::RegistryRunPending(registry());
    EXPECT_EQ(At<SoundCueBinding>(cue).sound_set, 0u);
    EXPECT_EQ(At<SoundSetBinding>(set).sound_set, 0u);
    // One message for the cue's set and one for the set binding. The capture is made anew for each
    // case, so earlier messages do not add up.
    EXPECT_EQ(log.Count("not acquired"), 2u);
  }

  // The level set of a request binding and of a descriptor, and the descriptor's game objects.
  orvix::test::LogCapture log;
  const uint32_t request = core::NewLockedZeroed(sizeof(SoundRequestBinding));
  blocks_.push_back(request);
  SoundRequestBindingInit(request);
  tools::MaterialStream r;
  r.U8(1).U8(2).F32(0.25f).F32(0.5f).F32(0.75f).U32(9);
  Put({kSetId}, r);
  SoundRequestBindingLoad(request);
  core::RegistryRunPending(registry());
  EXPECT_EQ(At<SoundRequestBinding>(request).sound_object, 0u) << "a sound set is no level set";
  tools::SoundDescriptorDesc d;
  d.format = 2;
  d.request_id = kSetId;
  d.object_list = 1;
  // Only the third id is a game object. The two bad ones before it must leave their words at 0
  // without shifting it to another place or stopping the list.
  d.object_ids = {kLevelSetId, kBoundId, kObjectId};
  const uint32_t q = Read(d);
  ASSERT_TRUE(ok_);
  EXPECT_EQ(D(q).request, 0u);
  EXPECT_EQ(D(q).objects[0], 0u);
  EXPECT_EQ(D(q).objects[1], 0u);
  EXPECT_NE(D(q).objects[2], 0u) << "the game object's id is bound";
  // Four refusals: the request binding's set, the descriptor's request, and two of its three
  // listed ids.
  EXPECT_EQ(log.Count("not acquired"), 4u);
  D(q).objects[2] = 0;  // a blob, not a game object
  SoundDescriptorDestroy(q);
}

TEST_F(SoundDescriptorTest, ASoundSetBindingReleasesItsSetAndForgetsIt) {
  const uint32_t before = UsedBytes();
  const uint32_t binding = core::NewLockedZeroed(sizeof(SoundSetBinding));
  const uint32_t sound_set = StreamRecord168Create();
  // The count goes from 2 to 1 with the first release and stays at 1 when the emptied binding is
  // released again. Putting the set back and releasing once more takes it to 0, which frees it.
  At<StreamRecord168>(sound_set).count = 2;
  At<SoundSetBinding>(binding).sound_set = sound_set;
  SoundSetBindingRelease(binding);
  EXPECT_EQ(At<SoundSetBinding>(binding).sound_set, 0u);
  EXPECT_EQ(At<StreamRecord168>(sound_set).count, 1);
  SoundSetBindingRelease(binding);  // nothing held: nothing released
  EXPECT_EQ(At<StreamRecord168>(sound_set).count, 1);
  At<SoundSetBinding>(binding).sound_set = sound_set;
  SoundSetBindingRelease(binding);
  core::HeapFreeLocked(binding);
  EXPECT_EQ(UsedBytes(), before) << "the last reference ends the set";
}

TEST(SoundDescriptorSeedsTest, EverySeedAndEveryCutOfItReadsAndIsDestroyed) {
  // The shared runner feeds stored inputs, whole and cut short, to the same routine that the fuzz
  // target uses, so that known inputs are repeated in an ordinary test run.
  EXPECT_GE(test::ReplaySeedsAndTheirCuts("sound_descriptor_fuzz", 160, 7, test::SoundDescriptorInputRun), 4u);
}

// The cue and request bindings, with a sound set of two descriptors on a target that carries sounds.
class SoundBindingTest : public test::DataArchiveTest {
 protected:
  // Builds a playing setup from the bottom up: the sound lock, the engine, the manager, then the
  // set, target, holder and cue. The lock has to be initialised before the scope below takes it.
  // The cue is left zeroed apart from its set, so by default it means descriptor 0, no delay and
  // no stop flag.
  void SetUp() override {
    DataArchiveTest::SetUp();
    sound::SoundLockStaticInit();
    engine_.Start();
    engine_.Define(kPlayedSoundId);
    sound::SoundManagerCreate();
    ASSERT_NE(*sound::g_sound_manager, 0u);
    {
      sound::SoundLockScope lock;  // the manager's loader thread reads these under it
      Manager().enabled = 1;
      Manager().started = 1;
      test::SoundEngineHarness::AdmitAll(Manager());
    }
    set_ = StreamRecord168Create();
    for (uint32_t i = 0; i < 2; ++i) {
      descriptors_[i] = SoundDescriptorCreate();
      // Pushing in this order makes a cue's descriptor_index match D(index).
      ASSERT_TRUE(core::ShortArrayPushWord(set_ + uint32_t(offsetof(StreamRecord168, items)), descriptors_[i]));
      // Every sound record of the descriptors names a sound that the engine plays.
      SoundDescriptor& d = D(i);
      At<SoundRecord44>(d.main_sound).word8 = kPlayedSoundId;
      for (const auto& extra : d.extra_sounds) {
        // An extra may be absent, and address 0 must not be written through.
        if (extra != 0) At<SoundRecord44>(extra).word8 = kPlayedSoundId;
      }
    }
    target_ = core::NewLockedZeroed(sizeof(GameObject));
    // This bit makes the target one that carries sounds; without it a cue does nothing and leaves
    // the slot alone.
    At<GameObject>(target_).type = ObjectTypeBits::kSoundRecord;
    holder_ = core::NewLockedZeroed(sizeof(SoundBindingHolder));
    At<SoundBindingHolder>(holder_).target = target_;
    cue_ = core::NewLockedZeroed(sizeof(SoundCueBinding));
    Cue().sound_set = set_;
    slot_ = NewSlot();
  }
  void TearDown() override {
    // The loader thread has to end before the manager it reads goes away with the heap. The global
    // is cleared so that the next test does not find an address from this one.
    sound::SoundLoaderStop();  // the manager's creation started it
    *sound::g_sound_manager = 0;
    engine_.Stop();
    DataArchiveTest::TearDown();
  }
  static constexpr uint32_t kPlayedSoundId = 0x5001;
  sound::SoundManager& Manager() { return At<sound::SoundManager>(*sound::g_sound_manager); }
  SoundCueBinding& Cue() { return At<SoundCueBinding>(cue_); }
  SoundDescriptor& D(uint32_t i) { return At<SoundDescriptor>(descriptors_[i]); }
  std::vector<test::SoundEngineHarness::Request> Requests() {
    // Requests pile up in the manager until Forget is called, so tests that apply a cue several
    // times expect growing counts.
    return test::SoundEngineHarness::Requests(Manager());
  }
  void Apply() { SoundCueBindingApply(cue_, slot_, holder_); }

  test::SoundEngineHarness engine_;
  uint32_t set_ = 0;
  uint32_t descriptors_[2] = {};
  uint32_t target_ = 0;
  uint32_t holder_ = 0;
  uint32_t cue_ = 0;
  uint32_t slot_ = 0;
};

using Kind = test::SoundEngineHarness::RequestKind;

// Three extras with the middle one missing give three requests: the main sound on a channel and
// two voices. The extras' delays are 0.5 and 0.25, and the harness reports them in its gain field.
TEST_F(SoundBindingTest, ADelayOfZeroOpensAChannelAndTheExtrasFollowAsVoices) {
  D(1).sound_a = 4;
  D(1).sound_b = 9;
  D(1).extra_count = 3;
  D(1).extra_delays[0] = 0.5f;
  D(1).extra_sounds[1] = 0;  // skipped; the loop goes on
  D(1).extra_delays[2] = 0.25f;
  Cue().descriptor_index = 1;
  Apply();
  const auto r = Requests();
  ASSERT_EQ(r.size(), 3u);
  EXPECT_EQ(r[0].kind, Kind::kChannel);
  EXPECT_EQ(r[0].subject, D(1).main_sound);
  EXPECT_EQ(r[0].object, target_);
  EXPECT_EQ(r[0].a, 4);
  EXPECT_EQ(r[0].b, 9);
  EXPECT_TRUE(engine_.Playing(r[0].handle)) << "an engine instance";
  // Only the channel gives back a handle, and that is what a later stop will use.
  EXPECT_EQ(Slot(slot_), r[0].handle) << "the channel's handle is stored";
  EXPECT_EQ(r[1].subject, D(1).extra_sounds[0]);
  EXPECT_EQ(float(r[1].gain), 0.5f);
  EXPECT_EQ(r[2].subject, D(1).extra_sounds[2]);
  EXPECT_EQ(float(r[2].gain), 0.25f);
}

TEST_F(SoundBindingTest, APositiveDelayPlaysVoicesOnlyWithTheDelaysSummed) {
  D(0).extra_count = 1;
  D(0).extra_delays[0] = 0.5f;
  Cue().delay = 0.25f;
  Apply();
  const auto r = Requests();
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[0].kind, Kind::kVoice);
  EXPECT_EQ(float(r[0].gain), 0.25f);
  EXPECT_EQ(r[1].kind, Kind::kVoice);
  EXPECT_EQ(float(r[1].gain), 0.75f);
  EXPECT_EQ(Slot(slot_), kSoundNoChannel);
}

// Separates two ways of doing nothing. When the cue runs but finds no sound, the slot is set to
// kSoundNoChannel; when the target cannot carry sounds, the slot is not written at all.
TEST_F(SoundBindingTest, NothingToPlayStoresNoChannelAndATargetWithoutSoundsKeepsTheSlot) {
  struct Case {
    const char* what;
    uint8_t index;
    bool main_sound;
    uint32_t type;
    uint32_t slot_after;
  } cases[] = {
      {"index equal to the count", 2, true, ObjectTypeBits::kSoundRecord, kSoundNoChannel},
      {"no main sound", 0, false, ObjectTypeBits::kSoundRecord, kSoundNoChannel},
      {"target without sounds", 0, true, ObjectTypeBits::kExtension, test::kSlotMarker},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The marker is put back before each case, so that a slot left alone can be told from one that
    // was written.
    At<be<uint32_t>>(slot_) = test::kSlotMarker;
    test::SoundEngineHarness::Forget(Manager());
    Cue().descriptor_index = c.index;
    if (!c.main_sound) {
      core::HeapFreeLocked(D(0).main_sound);
      // The freed record must also leave the descriptor. It stays missing for the case after this
      // one, so the order of the cases matters.
      D(0).main_sound = 0;
    }
    At<GameObject>(target_).type = c.type;
    Apply();
    EXPECT_TRUE(Requests().empty());
    EXPECT_EQ(Slot(slot_), c.slot_after);
  }
}

TEST_F(SoundBindingTest, TheSetComesFromTheHolderBeforeTheTarget) {
  // A set in the cue itself would be used without looking further, so it is removed to reach the
  // fallbacks.
  Cue().sound_set = 0;
  const uint32_t other = StreamRecord168Create();
  const uint32_t lone = SoundDescriptorCreate();
  ASSERT_TRUE(core::ShortArrayPushWord(other + uint32_t(offsetof(StreamRecord168, items)), lone));
  At<SoundRecord44>(At<SoundDescriptor>(lone).main_sound).word8 = kPlayedSoundId;
  // The target may supply set_ through its emitter.
  const uint32_t ext = core::NewLockedZeroed(sizeof(ObjectExtension));
  const uint32_t emitter = core::NewLockedZeroed(sizeof(SoundEmitter));
  At<SoundEmitter>(emitter).record_a = set_;
  At<ObjectExtension>(ext).sound_emitter = emitter;
  At<GameObject>(target_).ext = ext;
  // The emitter is found through the extension block, so the type needs the extension bit beside
  // the sound bit.
  At<GameObject>(target_).type = ObjectTypeBits::kSoundRecord | ObjectTypeBits::kExtension;
  Apply();
  ASSERT_EQ(Requests().size(), 1u);
  EXPECT_EQ(Requests()[0].subject, D(0).main_sound) << "the target's set";

  const uint32_t ref = core::NewLockedZeroed(sizeof(SoundSetBinding));
  At<SoundSetBinding>(ref).header.type = kBindingTypeSoundSetRef;
  At<SoundSetBinding>(ref).sound_set = other;
  // Both sources are now available, and they lead to different main sounds, so the subject of the
  // request shows which one was used.
  At<SoundBindingHolder>(holder_).binding = ref;
  Apply();
  ASSERT_EQ(Requests().size(), 2u);
  EXPECT_EQ(Requests()[1].subject, At<SoundDescriptor>(lone).main_sound) << "the holder's binding wins";

  // The binding still holds its set; only the type differs. The choice must therefore rest on the
  // type, and fall back to the target.
  At<SoundSetBinding>(ref).header.type = kBindingTypeSoundSetRef + 1;
  Apply();
  ASSERT_EQ(Requests().size(), 3u);
  EXPECT_EQ(Requests()[2].subject, D(0).main_sound) << "a binding of another type supplies nothing";
}

TEST_F(SoundBindingTest, StopEndsTheChannelOnlyWhenTheCueAsksForIt) {
  // The cue's flags are still 0 here, so the first stop must leave the channel playing.
  Apply();
  const uint32_t handle = Slot(slot_);
  ASSERT_NE(handle, kSoundNoChannel);
  SoundCueBindingStop(cue_, slot_);
  EXPECT_TRUE(engine_.Playing(handle)) << "flag bit clear";
  Cue().flags = kSoundCueStopChannel;
  SoundCueBindingStop(cue_, slot_);
  EXPECT_FALSE(engine_.Playing(handle));
  // Stopping does not clear the slot, so a handle found there says nothing about whether the
  // channel still plays.
  EXPECT_EQ(Slot(slot_), handle) << "the slot keeps its value";
  Apply();
  const uint32_t other = Slot(slot_);
  ASSERT_TRUE(engine_.Playing(other));
  // The channel goes on playing while its slot is overwritten; the stop flag is still set, so only
  // the slot's value can hold the stop back.
  At<be<uint32_t>>(slot_) = kSoundNoChannel;
  SoundCueBindingStop(cue_, slot_);
  EXPECT_TRUE(engine_.Playing(other)) << "no channel in the slot stops nothing";
}

TEST_F(SoundBindingTest, RequestsInstallTheirLevelSet) {
  const uint32_t set = core::NewLockedZeroed(sizeof(SoundLevelSet));
  At<SoundLevelSet>(set).count = 1;
  At<SoundLevelSet>(set).layer = 1;
  // Applying a cue also installs the level set of the chosen descriptor, in the manager's layer
  // that the set itself names. The descriptor's request values are copied into the set on the way.
  D(0).request = set;
  D(0).request_first = 2.0f;  // the hold time
  D(0).request_third = 0.5f;  // the release fade
  D(0).request_b = 1;         // the release mode
  Apply();
  EXPECT_EQ(Manager().layers[1], set);
  EXPECT_EQ(float(At<SoundLevelSet>(set).hold_time), 2.0f);
  EXPECT_EQ(float(At<SoundLevelSet>(set).release_fade), 0.5f);
  EXPECT_EQ(At<SoundLevelSet>(set).release_mode, 1);

  const uint32_t other = core::NewLockedZeroed(sizeof(SoundLevelSet));
  At<SoundLevelSet>(other).layer = 2;
  const uint32_t binding = core::NewLockedZeroed(sizeof(SoundRequestBinding));
  // The binding is still all zeros, so this call has no level set to install and must simply
  // return.
  SoundRequestBindingApply(binding);  // no sound object: nothing
  At<SoundRequestBinding>(binding).sound_object = other;
  // A request binding's first value becomes the hold time, just as request_first does for a
  // descriptor.
  At<SoundRequestBinding>(binding).first = 3.0f;
  SoundRequestBindingApply(binding);
  EXPECT_EQ(Manager().layers[2], other);
  EXPECT_EQ(float(At<SoundLevelSet>(other).hold_time), 3.0f);
}

}  // namespace
}  // namespace tarn::objects
