// Key arrays: component counts by kind, fresh two-key arrays, release of owned, shared and empty
// storage, loads that advance the cursor, share the default pair and ignore the high halves, and
// loads refused past the block's end.
#include "game/scene/particles/key_array.h"

#include "game/core/guest_ref.h"
#include "game/render/effects/batch_source_refs.h"
#include "game/render/effects/effect_template.h"
#include "tests/game/scene/particle_data_fixture.h"
#include "tests/support/log_capture.h"
#include "tools/particle_data/particle_data_writer.h"

namespace tarn::scene {
namespace {

// Holds one array header and one cursor word in the guest heap, and resets the shared default pair
// and the key byte counter before each test, as both are globals of the program.
class KeyArrayTest : public test::ParticleDataTest {
 protected:
  void SetUp() override {
    ParticleDataTest::SetUp();
    array_ = core::NewLockedZeroed(sizeof(KeyArray));
    // The cursor is a guest word because the load takes its address, reads the start offset from
    // it and writes the new offset back.
    cursor_ = core::NewLockedZeroed(4);
    // The default pair as the effect system writes a fresh (1, 2, 3) array.
    for (uint32_t i = 0; i < 2; ++i) {
      // Each key is cleared first so that its unused values are zero as well; the comparison with
      // this pair covers whole keys.
      TrackKey& k = kDefaultKeyPair->keys[i];
      k = TrackKey{};
      k.value[0] = 1.0f;
      k.value[1] = 2.0f;
      k.value[2] = 3.0f;
      k.time = float(i);
      k.word = i == 0 ? 6 : 10;
    }
    *kKeyDataBytes = 0;
  }
  // The stream in a heap block; its length is the stream's.
  uint32_t Block(const std::vector<uint8_t>& bytes) {
    // The extra byte keeps the request above zero for an empty stream.
    const uint32_t block = core::NewLockedZeroed(uint32_t(bytes.size()) + 1);
    for (size_t i = 0; i < bytes.size(); ++i) At<uint8_t>(block + uint32_t(i)) = bytes[i];
    return block;
  }
  // The same two keys as the pair written in SetUp, in the stream writer's form. The two lists
  // must stay equal or the sharing test no longer tests sharing.
  static std::vector<tools::ParticleKeyDesc> DefaultKeys() {
    return {{{1, 2, 3, 0, 0}, 0, 6}, {{1, 2, 3, 0, 0}, 1, 10}};
  }
  KeyArray& array() { return At<KeyArray>(array_); }
  uint32_t cursor() { return At<orvix::be<uint32_t>>(cursor_); }

  uint32_t array_ = 0, cursor_ = 0;
};

// The component count is chosen from the whole kind word, while only its low half is stored:
// 0x10003 is kept as kind 3 but gets the fallback of 3 components, not the 2 of kind 3.
TEST_F(KeyArrayTest, InitGivesTwoZeroKeysAndTheKindsComponents) {
  const struct {
    uint32_t kind;
    uint16_t components;
  } cases[] = {{1, 3}, {2, 3}, {3, 2}, {4, 1}, {5, 1}, {0, 3}, {6, 3}, {0xFFFF, 3}, {0x10003, 3}};
  for (const auto& c : cases) {
    KeyArrayInit(array_, c.kind);
    EXPECT_EQ(array().components, c.components) << c.kind;
    EXPECT_EQ(array().kind, uint16_t(c.kind));
    EXPECT_EQ(array().count, 0);
    // There is room for two keys but none is in use yet; the count stays 0 until keys are loaded
    // or filled in.
    EXPECT_EQ(array().capacity, 2);
    EXPECT_EQ(array().next, 0u);
    for (uint32_t b = 0; b < 56; ++b) ASSERT_EQ(At<uint8_t>(array().keys + b), 0);
    // Two keys of 28 bytes each. The release below must bring the counter back to 0, as the next
    // case expects exactly 56 again.
    EXPECT_EQ(uint32_t(*kKeyDataBytes), 56u);
    KeyArrayRelease(array_);
    EXPECT_EQ(uint32_t(*kKeyDataBytes), 0u);
  }
}

// The pair is recognised by its address: the header is emptied, but the storage stays and the
// counter keeps its 100. The second release meets a count of 3 with no keys, and clears the count
// without touching the counter.
TEST_F(KeyArrayTest, ReleaseOfSharedOrEmptyStorageFreesNothing) {
  array().keys = kDefaultKeyPair.address();
  array().count = 2;
  array().capacity = 2;
  *kKeyDataBytes = 100;
  KeyArrayRelease(array_);
  EXPECT_EQ(array().keys, 0u);
  EXPECT_EQ(array().capacity, 0);
  EXPECT_EQ(uint32_t(*kKeyDataBytes), 100u);
  array().count = 3;
  KeyArrayRelease(array_);
  EXPECT_EQ(array().count, 0);
  EXPECT_EQ(uint32_t(*kKeyDataBytes), 100u);
}

TEST_F(KeyArrayTest, LoadReadsKeysAndAdvancesTheCursor) {
  tools::KeyArrayDesc d = tools::KeyArrayOf(2, 3, {{{1, 2, 3, 4, 5}, 0.5f, 6}, {{6, 7, 8, 9, 10}, 1, 10}, {{}, 2, 7}});
  d.count_word |= 0xABCD0000;  // high halves are ignored
  d.kind |= 0x12340000;
  // Filler in front of the array makes a load that ignores the cursor and starts at the block's
  // beginning read a wrong header.
  std::vector<uint8_t> bytes(8, 0xEE);  // the array starts at offset 8
  const std::vector<uint8_t> stream = tools::KeyArrayStream(d);
  bytes.insert(bytes.end(), stream.begin(), stream.end());
  const uint32_t block = Block(bytes);
  At<orvix::be<uint32_t>>(cursor_) = 8;
  // The array holds 56 counted bytes before the load. Since the load releases them, the counter
  // ends at 3 * 28 = 84 and not at 140.
  KeyArrayInit(array_, 1);  // released by the load
  EXPECT_EQ(KeyArrayLoad(array_, block, cursor_, uint32_t(bytes.size())), 1u);
  // 8 bytes of filler, a 12-byte header and three keys of 28 bytes leave the cursor at 104, the
  // end of the block.
  EXPECT_EQ(cursor(), 8u + 12 + 3 * 28);
  EXPECT_EQ(array().count, 3);
  EXPECT_EQ(array().capacity, 3);
  EXPECT_EQ(array().kind, 2);
  EXPECT_EQ(array().components, 3);
  EXPECT_EQ(uint32_t(*kKeyDataBytes), 3u * 28);
  const TrackKey& k1 = At<TrackKey>(array().keys + 28);
  EXPECT_EQ(float(k1.value[4]), 10.0f);
  EXPECT_EQ(float(k1.time), 1.0f);
  EXPECT_EQ(uint32_t(k1.word), 10u);
  KeyArrayRelease(array_);
  EXPECT_EQ(uint32_t(*kKeyDataBytes), 0u);
}

TEST_F(KeyArrayTest, TheDefaultPairIsSharedOnlyWhenEqual) {
  // Taken before the block is made, so that equal usage after freeing the block proves the load
  // kept no key storage of its own.
  const uint32_t used = UsedBytes();
  const uint32_t block = Block(tools::KeyArrayStream(tools::KeyArrayOf(3, 3, DefaultKeys())));
  EXPECT_EQ(KeyArrayLoad(array_, block, cursor_, 12 + 56), 1u);
  EXPECT_EQ(array().keys, kDefaultKeyPair.address());
  EXPECT_EQ(array().count, 2);
  EXPECT_EQ(uint32_t(*kKeyDataBytes), 0u);
  core::HeapFreeLocked(block);
  EXPECT_EQ(UsedBytes(), used);

  std::vector<tools::ParticleKeyDesc> keys = DefaultKeys();
  // One changed word in the second key is enough to lose the sharing; the array then owns 56
  // counted bytes.
  keys[1].word = 11;
  const uint32_t other = Block(tools::KeyArrayStream(tools::KeyArrayOf(3, 3, keys)));
  // The first load left the cursor at 68, so it has to be rewound for the second block.
  At<orvix::be<uint32_t>>(cursor_) = 0;
  EXPECT_EQ(KeyArrayLoad(array_, other, cursor_, 12 + 56), 1u);
  EXPECT_NE(array().keys, kDefaultKeyPair.address());
  EXPECT_EQ(uint32_t(*kKeyDataBytes), 56u);
}

// A header that ends exactly at the block's end is accepted: 0 + 12 is not past 12.
TEST_F(KeyArrayTest, ZeroKeysAdvanceByTheHeader) {
  const uint32_t block = Block(tools::KeyArrayStream(tools::KeyArrayOf(4, 1, {})));
  EXPECT_EQ(KeyArrayLoad(array_, block, cursor_, 12), 1u);
  EXPECT_EQ(cursor(), 12u);
  EXPECT_EQ(array().count, 0);
}

// Three keys need 12 + 84 = 96 bytes where 68 are given. The offset 0xFFFFFFF8 plus 12 wraps to 4
// in 32 bits, so a plain sum would look as if it fitted. The count 0x8000 stands for 32768 keys,
// far more than the block holds, and would be negative as a signed 16-bit number.
TEST_F(KeyArrayTest, LoadsPastTheBlockAreRefused) {
  orvix::test::LogCapture log;
  const struct {
    const char* name;
    uint32_t count_word, length, offset;
  } cases[] = {
      {"keys past the end", 3, 12 + 2 * 28, 0},
      {"header past the end", 0, 11, 0},
      {"offset past the end", 0, 12, 13},
      {"offset near the top of the range", 0, 12, 0xFFFFFFF8},
      {"a count with bit 15 set", 0x8000, 12 + 56, 0},
  };
  for (const auto& c : cases) {
    tools::KeyArrayDesc d = tools::KeyArrayOf(2, 3, DefaultKeys());
    d.count_word = c.count_word;
    const uint32_t block = Block(tools::KeyArrayStream(d));
    // Gives the array storage to lose: a refused load still releases the old keys, which is why
    // keys and counter are 0 below while the cursor has not moved.
    KeyArrayInit(array_, 2);
    At<orvix::be<uint32_t>>(cursor_) = c.offset;
    EXPECT_EQ(KeyArrayLoad(array_, block, cursor_, c.length), 0u) << c.name;
    EXPECT_EQ(cursor(), c.offset) << c.name;
    EXPECT_EQ(array().keys, 0u) << c.name;
    EXPECT_EQ(array().count, 0) << c.name;
    EXPECT_EQ(uint32_t(*kKeyDataBytes), 0u) << c.name;
    core::HeapFreeLocked(block);
  }
  EXPECT_EQ(log.Count("KeyArrayLoad"), std::size(cases));
}

// The block is built before the heap is exhausted, since it needs room itself. Init and load each
// fail for want of storage and each log it, hence two messages; the failed load leaves the cursor
// where it was.
TEST_F(KeyArrayTest, AHeapWithoutRoomLeavesTheArrayEmpty) {
  const uint32_t block = Block(tools::KeyArrayStream(tools::KeyArrayOf(2, 3, {{{5}, 0, 0}, {{6}, 1, 0}, {{7}, 2, 0}})));
  orvix::test::LogCapture log;
  ExhaustHeap();
  KeyArrayInit(array_, 2);
  EXPECT_EQ(array().keys, 0u);
  EXPECT_EQ(array().capacity, 0);
  EXPECT_EQ(KeyArrayLoad(array_, block, cursor_, 12 + 3 * 28), 0u);
  ReleaseHeap();
  EXPECT_EQ(cursor(), 0u);
  EXPECT_EQ(array().keys, 0u);
  EXPECT_EQ(array().count, 0);
  EXPECT_EQ(uint32_t(*kKeyDataBytes), 0u);
  EXPECT_EQ(log.Count("no room"), 2u);
}

TEST_F(KeyArrayTest, DefaultArraysCarryTheirValuesAtTimesZeroAndOne) {
  render::BatchTrackInitDefault(0, array_, 3, 1.0f, 2.0f, 3.0f);
  // Kind 3 has two components, yet the third value is written too; without it the keys would
  // differ from the default pair.
  EXPECT_EQ(array().count, 2);
  EXPECT_EQ(array().components, 2);
  // The fresh keys equal the default pair byte for byte: a stored copy of them would be shared.
  for (uint32_t b = 0; b < 56; ++b) ASSERT_EQ(At<uint8_t>(array().keys + b), At<uint8_t>(kDefaultKeyPair.address() + b));
}

}  // namespace
}  // namespace tarn::scene
