// Stream play records: the growth of the record array, gaps, the keyed push into the stream
// registry, a push without room that drops the record and keeps the array, and the registration
// of a streamed type-1 node's starts on a running manager.
#include "game/sound/manager/sound_stream_records.h"

#include <gtest/gtest.h>

#include <vector>

#include "game/sound/core/sound_handle_map.h"
#include "game/sound/core/sound_play_params.h"
#include "game/sound/core/sound_tree_map.h"
#include "game/sound/manager/sound_instance_slots.h"
#include "tests/game/sound/sound_container_fixture.h"
#include "tests/game/sound/sound_manager_running_fixture.h"
#include "tests/support/log_capture.h"

namespace tarn::sound {
namespace {

// Tests the records of started streams from two sides: the first fixture works on a bare array and
// a hand-filled registry, the second starts real nodes and looks at what reached the registry. A
// record is five words, so element i lies 20 * i bytes into the storage. The registry maps a
// signed key to an array object whose SoundDynArray begins one word in; a push looks up the key
// and appends there. Growth can move the storage, so tests keep the array header and read its data
// word again. Exhaust and Release bracket calls that must meet a full heap.
class SoundStreamRecordsTest : public test::SoundContainerTest {
 protected:
  void SetUp() override {
    SoundContainerTest::SetUp();
    array_ = Scratch(sizeof(SoundDynArray));
    record_ = Scratch(sizeof(SoundStreamPlayRecord));
  }
  void TearDown() override {
    SoundArrayRelease(array_);
    SoundContainerTest::TearDown();
  }
  SoundDynArray& A() { return At<SoundDynArray>(array_); }
  SoundStreamPlayRecord& Element(uint32_t i) { return At<SoundStreamPlayRecord>(A().data + 20 * i); }
  void Push(uint32_t id) {
    // The five words differ within a record, so a swapped field shows up: Push(30) stores 30, then
    // 31, 33, 32, then 39.
    At<SoundStreamPlayRecord>(record_) = SoundStreamPlayRecord{id, {id + 1, id + 3, id + 2}, id + 9};
    ASSERT_TRUE(SoundRecord20Push(array_, record_));
  }
  uint32_t array_ = 0, record_ = 0;
};

TEST_F(SoundStreamRecordsTest, PushesGrowFromOneByHalfAndGapsMoveTheTail) {
  Push(10);
  EXPECT_EQ(A().capacity, 1u) << "0 + 0 raised to 1";
  // Half the capacity is added and the result is raised to the count needed: 1 + 0 becomes 2, then
  // 2 + 1 = 3 and 3 + 1 = 4.
  for (uint32_t id = 20; id <= 40; id += 10) Push(id);
  EXPECT_EQ(A().capacity, 4u);
  Push(50);
  EXPECT_EQ(A().capacity, 6u) << "4 + 4 / 2";
  EXPECT_EQ(Element(4).descriptor, 59u);
  EXPECT_EQ(Element(2).stream_words[1], 33u);
  const uint32_t storage = A().data;
  ASSERT_TRUE(SoundRecord20Grow(array_, 5, 5, 0));
  EXPECT_EQ(A().capacity, 6u) << "room and a gap at the count: nothing changes";
  EXPECT_EQ(A().data, storage);
  // A gap at 0 of a three-record array moves all three up by one.
  SoundArrayRelease(array_);
  // The release put the capacity back to zero, so these pushes step through 1, 2 and 3 again, and
  // the fourth place below really has to grow the array.
  for (uint32_t id = 1; id <= 3; ++id) Push(id);
  ASSERT_TRUE(SoundRecord20Grow(array_, 4, 0, 1));
  // Growing makes a place but does not count it; the count is left for the code that fills the
  // gap. Index 0 is that gap, so the loop below starts at 1.
  EXPECT_EQ(A().count, 3u);
  EXPECT_EQ(A().capacity, 4u);
  for (uint32_t i = 1; i <= 3; ++i) EXPECT_EQ(Element(i).sound_id, i);
}

TEST_F(SoundStreamRecordsTest, TheRegistryTakesRecordsOnlyForItsKeys) {
  const uint32_t registry = SoundStreamRegistryGet();
  ASSERT_NE(registry, 0u);
  EXPECT_EQ(SoundStreamRegistryGet(), registry) << "made once";
  const uint32_t value = SoundHeapAlloc(sizeof(SoundArrayObject));
  At<SoundArrayObject>(value) = SoundArrayObject{0, SoundDynArray{0, 0, 0}};
  // The key has to exist before a push can land. The lookup returns the address of the key's pair,
  // whose value word then receives the array object.
  const uint32_t pair = SoundTreeElementAt(kSoundIntPtrMap, registry + 4, uint32_t(-3));
  ASSERT_NE(pair, 0u);
  At<SoundWordPair>(pair).value = value;
  At<SoundStreamPlayRecord>(record_) = SoundStreamPlayRecord{7, {1, 3, 2}, 9};
  // The push takes the address of a word holding the key, while the lookup above takes the key
  // itself.
  const uint32_t key = Word(uint32_t(-3));
  EXPECT_EQ(SoundStreamRegistryPush(registry, key, record_), 1u);
  EXPECT_EQ(SoundStreamRegistryPush(registry, Word(3), record_), 0u) << "an absent key";
  const SoundDynArray& records = At<SoundDynArray>(value + 4);
  ASSERT_EQ(records.count, 1u);
  EXPECT_EQ(At<SoundStreamPlayRecord>(records.data).sound_id, 7u);
  const uint32_t storage = records.data;
  // Count and capacity are both 1 here, so the next push needs new storage. It must fail without
  // touching the header, which is why count, capacity and data are all compared afterwards.
  Exhaust();
  EXPECT_EQ(SoundStreamRegistryPush(registry, key, record_), 0u) << "no room for a second place";
  Release();
  EXPECT_EQ(records.count, 1u);
  EXPECT_EQ(records.capacity, 1u);
  EXPECT_EQ(records.data, storage);
  // Freed from the inside out: the array's storage is reached through value, and the tree's root
  // is read from inside the registry, so each holder goes after what it leads to.
  SoundArrayRelease(value + 4);
  SoundHeapFree(value);
  SoundTreeFreeAll(registry + 4, At<SoundTreeHeader>(registry + 4).root);
  SoundHeapFree(registry);
  *g_sound_stream_registry = 0;
}

// Type-1 starts through SoundNodePlay on a running manager, with the registry's keys made here
// (their values are what the registry's owner would make: an array object per key).
class SoundStreamRegisterPlayTest : public test::SoundContainerTest {
 protected:
  void SetUp() override {
    SoundContainerTest::SetUp();
    // A fatal failure in the base SetUp returns only from that function, so it has to be checked
    // before the manager is started on a broken base.
    if (HasFatalFailure()) return;
    running_.Start();
    SoundInstanceSlotsReset();
    // The slot is preset to a value other than 1, so that Reported, which looks for 1, can tell a
    // report made by the test from the starting state.
    g_sound_report_tables->slots[kSoundStreamKeyReport] = 5;
  }
  void TearDown() override {
    // Playing slots are stopped while the manager still runs; the slot table, the registry and the
    // manager follow in that order.
    for (const uint32_t slot : slots_) SoundSlotStopDirect(slot);
    SoundInstanceSlotsReset();
    SoundStreamRegistryRelease();
    running_.Stop();
    SoundContainerTest::TearDown();
  }
  // The play records of a new registry key.
  const SoundDynArray& Key(int32_t key) {
    const uint32_t registry = SoundStreamRegistryGet();
    EXPECT_NE(registry, 0u);
    const uint32_t value = SoundHeapAlloc(sizeof(SoundArrayObject));
    At<SoundArrayObject>(value) = SoundArrayObject{0, SoundDynArray{0, 0, 0}};
    const uint32_t pair = SoundTreeElementAt(kSoundIntPtrMap, registry + 4, uint32_t(key));
    EXPECT_NE(pair, 0u);
    At<SoundWordPair>(pair).value = value;
    // The reference is to the header inside the array object, not to the records, so it stays
    // valid when growth moves the storage.
    return At<SoundDynArray>(value + 4);
  }
  // A type-1 node of a streamed wave (the device's description of a bank wave entry), or of a
  // resident one, whose stream word is 0.
  uint32_t WaveNode(uint32_t id, bool streamed) {
    const tools::BankWaveImage image = tools::WriteBankWaves({tools::BankWaveSpec{
        .id = id, .frames = 16, .data = std::vector<uint8_t>(32, 0), .streamed = streamed, .stream_offset = 0x800}});
    const uint32_t header = running_.Copy(image.header);
    // An image without data bytes is described with a data address of 0 instead of copying an
    // empty block.
    const uint32_t data = image.data.empty() ? 0 : running_.Copy(image.data);
    const uint32_t node = running_.Block(sizeof(SoundOutWaveDesc));
    EXPECT_NE(SoundOutputDescribeWave(SoundMgrDevice(), running_.Copy(image.entries[0]), node, data, header,
                                      uint32_t(image.data.size()), uint32_t(image.header.size())),
              0u);
    // The same block is now viewed as a bank node. These words are written after the describe call
    // because that call fills the block.
    SoundBankNode& n = At<SoundBankNode>(node);
    n.word(10) = 0;  // no voice part: a platform voice plays it
    n.word(kSoundNodeLevelWord) = 0;
    n.word(kSoundNodePayloadWord) = 1;
    return node;
  }
  uint32_t Params(int32_t key, uint32_t word1, uint32_t word2, uint32_t word3) {
    const uint32_t r = running_.Block(sizeof(SoundPlayParams));
    SoundPlayParams& p = At<SoundPlayParams>(r);
    p.pitch = 0x10000;
    p.pan = 64;
    p.flags = kSoundPlayDirect;
    p.key = key;
    // The three stream words travel in owner, instance_id and action_id. The record stores them as
    // word 1, word 3, word 2, so Params(key, 0x11, 0x22, 0x33) is recorded as 0x11, 0x33, 0x22.
    p.owner = int32_t(word1);
    p.instance_id = int32_t(word2);
    p.action_id = word3;
    return r;
  }
  uint32_t Play(uint32_t node, uint32_t params) {
    const uint32_t slot = SoundNodePlay(node, 0, params, 0, 0, 0, 0);
    EXPECT_NE(slot, kSoundNoSlot);
    // Only a real slot is remembered, since TearDown stops whatever is in this list.
    if (slot != kSoundNoSlot) slots_.push_back(slot);
    return slot;
  }
  uint32_t StreamReference(uint32_t node) { return At<SoundMgrNodeType1>(node).segment.memory; }
  bool Reported() const { return g_sound_report_tables->slots[kSoundStreamKeyReport] == 1; }

  SoundManagerRunning running_;
  std::vector<uint32_t> slots_;
};

TEST_F(SoundStreamRegisterPlayTest, EachStartOfAStreamedNodeAppendsItsRecordAndGrowthKeepsTheEarlierOnes) {
  const SoundDynArray& records = Key(-7);
  const SoundDynArray& other = Key(7);
  const uint32_t node = WaveNode(0x00620001, true);
  ASSERT_NE(StreamReference(node), 0u);
  Play(node, Params(-7, 0x11, 0x22, 0x33));
  ASSERT_EQ(records.count, 1u) << "exactly one record";
  // This reference points into the current storage, so it is used only before the further starts;
  // the loop below reads records.data anew for each record.
  const SoundStreamPlayRecord& first = At<SoundStreamPlayRecord>(records.data);
  EXPECT_EQ(first.sound_id, 0x00620001u);
  EXPECT_EQ(first.stream_words[0], 0x11u) << "stream word 1";
  EXPECT_EQ(first.stream_words[1], 0x33u) << "stream word 3";
  EXPECT_EQ(first.stream_words[2], 0x22u) << "stream word 2";
  EXPECT_EQ(first.descriptor, StreamReference(node));
  // Past capacities 1, 2, 3 and 4 the records move to new storage in order.
  for (uint32_t i = 1; i < 6; ++i) Play(node, Params(-7, 0x11 + i, 0x22 + i, 0x33 + i));
  ASSERT_EQ(records.count, 6u);
  // The fifth record raises 4 to 4 + 2 = 6 and the sixth fits without growth.
  EXPECT_EQ(records.capacity, 6u);
  for (uint32_t i = 0; i < 6; ++i) {
    SCOPED_TRACE(i);
    const SoundStreamPlayRecord& r = At<SoundStreamPlayRecord>(records.data + 20 * i);
    EXPECT_EQ(r.sound_id, 0x00620001u);
    EXPECT_EQ(r.stream_words[0], 0x11 + i);
    EXPECT_EQ(r.stream_words[1], 0x33 + i);
    EXPECT_EQ(r.stream_words[2], 0x22 + i);
    EXPECT_EQ(r.descriptor, StreamReference(node));
  }
  EXPECT_EQ(other.count, 0u) << "only the params' key gets the records";
  EXPECT_FALSE(Reported());
}

TEST_F(SoundStreamRegisterPlayTest, AResidentWaveRecordsNothingAndAnAbsentKeyIsReportedWithTheStartKept) {
  // The key exists, so an empty array after the start can only come from the wave being resident,
  // not from a failed lookup.
  const SoundDynArray& records = Key(3);
  const uint32_t resident = Play(WaveNode(0x00620002, false), Params(3, 1, 2, 3));
  EXPECT_EQ(records.count, 0u) << "stream word 0";
  EXPECT_FALSE(Reported());
  EXPECT_EQ(At<SoundInstanceSlot>(resident).state, 0u);

  orvix::test::LogCapture log;
  // Only key 3 is registered, so key 4 is absent although the registry itself exists.
  const uint32_t slot = Play(WaveNode(0x00620003, true), Params(4, 1, 2, 3));
  EXPECT_TRUE(Reported()) << "code 8";
  EXPECT_EQ(log.Count("warning"), 0u) << "no key is registered in the title: not a fault";
  EXPECT_EQ(records.count, 0u);
  const SoundInstanceSlot& s = At<SoundInstanceSlot>(slot);
  EXPECT_EQ(s.started, 1u);
  EXPECT_EQ(s.state, 0u) << "the start is not undone";
  EXPECT_NE(s.voice, kSoundNoVoice);
}

TEST_F(SoundStreamRegisterPlayTest, WithoutRoomForTheRegistryTheRecordIsDroppedAndReported) {
  const uint32_t node = WaveNode(0x00620004, true);
  const uint32_t params = Params(-7, 1, 2, 3);
  orvix::test::LogCapture log;
  // The node and params are built beforehand and the record call is made directly, so the full
  // heap affects the making of the registry and not a node start.
  Exhaust();
  SoundStreamRegisterPlay(node, params);
  Release();
  EXPECT_TRUE(Reported());
  EXPECT_EQ(log.Count("no stream registry could be made"), 1u);
  EXPECT_EQ(*g_sound_stream_registry, 0u) << "made on a later call";
}

}  // namespace
}  // namespace tarn::sound
