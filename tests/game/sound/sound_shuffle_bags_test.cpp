// The variant shuffle bags through the guest convention, on a fixed seed: a first pick fills its
// bag with the permutation that the start-and-search-forward rule gives, picks between opens
// agree, a cycle returns every variant once in the consumption order, keys outside 6 to 13 change
// nothing, and an advance drops only the fronts of bags that hold variants.
#include "game/sound/sound_shuffle_bags.h"

#include <algorithm>
#include <set>

#include "game/sound/sound_requests.h"
#include "orvix/console/crt_random.h"
#include "tests/game/sound/sound_front_end_fixture.h"

namespace tarn::sound::test {
namespace {

constexpr uint32_t kSeed = 1234;

// The bag that the fill rule makes from seed: each variant starts at a draw of the runtime's
// generator and moves on cyclically past those already taken.
std::vector<uint8_t> ExpectedBag(uint32_t seed, int32_t n) {
  std::vector<uint8_t> bag;
  for (int32_t i = 0; i < n; ++i) {
    seed = seed * 214013u + 2531011u;
    int32_t v = int32_t((seed >> 16) & 0x7FFF) % n;
    while (std::find(bag.begin(), bag.end(), uint8_t(v)) != bag.end()) v = (v + 1) % n;
    bag.push_back(uint8_t(v));
  }
  return bag;
}

class SoundShuffleBagsTest : public SoundFrontEndTest {
 protected:
  void SetUp() override {
    SoundFrontEndTest::SetUp();
    orvix::console::GuestSrand(kSeed);
  }
  uint32_t Pick(int32_t key) {
    return bridge::GuestInvoke<uint32_t>(TARN_GUEST_ADDRESS(SoundVariantPick), 0u, key);
  }
  void Advance() { bridge::GuestInvoke<void>(TARN_GUEST_ADDRESS(SoundVariantBagsAdvance), manager_); }
  void Fill(uint32_t bag, int32_t n) { bridge::GuestInvoke<void>(TARN_GUEST_ADDRESS(SoundVariantBagFill), manager_, bag, n); }
  std::vector<uint8_t> Bag(uint32_t k) {
    const core::ByteArray& b = M().bags[k];
    std::vector<uint8_t> out;
    for (uint32_t i = 0; i < b.count; ++i) out.push_back(At<uint8_t>(b.data + i));
    return out;
  }
};

TEST_F(SoundShuffleBagsTest, AFirstPickFillsItsBagByTheStartAndSearchRule) {
  for (int32_t key = 6; key <= 13; ++key) {
    const int32_t n = key - 4;
    orvix::console::GuestSrand(kSeed + uint32_t(key));
    const std::vector<uint8_t> expected = ExpectedBag(kSeed + uint32_t(key), n);
    EXPECT_EQ(Pick(key), expected[0]) << "key " << key;
    EXPECT_EQ(Bag(uint32_t(key - 6)), expected) << "key " << key << ": a permutation of " << n << " variants";
    EXPECT_EQ(Pick(key), expected[0]) << "key " << key << ": no open in between";
  }
}

TEST_F(SoundShuffleBagsTest, ACycleReturnsEveryVariantOnceInConsumptionOrder) {
  // Key 7: bag 1, three variants.
  const std::vector<uint8_t> first = ExpectedBag(kSeed, 3);
  // Picks of successive opens: a0, then a2, a1.
  const std::vector<uint32_t> order = {first[0], first[2], first[1]};
  for (int cycle = 0; cycle < 4; ++cycle) {
    std::set<uint32_t> seen;
    std::vector<uint32_t> picks;
    for (int i = 0; i < 3; ++i) {
      const uint32_t v = Pick(7);
      EXPECT_LT(v, 3u);
      EXPECT_TRUE(seen.insert(v).second) << "cycle " << cycle << ": " << v << " came up twice";
      picks.push_back(v);
      Advance();
    }
    if (cycle == 0) {
      EXPECT_EQ(picks, order);
    }
    EXPECT_TRUE(Bag(1).empty()) << "the advance after the last pick empties the bag";
  }
}

TEST_F(SoundShuffleBagsTest, EveryChannelOpenAdvancesEveryBagThatHoldsVariants) {
  Pick(6);
  Pick(13);
  const std::vector<uint8_t> b0 = Bag(0), b7 = Bag(7);
  const uint32_t sound = engine_.Descriptor(0x5001);
  ASSERT_NE(SoundChannelOpen(manager_, sound, 0, 0, 0, 1.0f), kSoundNoHandle);
  EXPECT_EQ(Bag(0), std::vector<uint8_t>{b0[1]}) << "the last variant took the front's place";
  std::vector<uint8_t> expected7(b7.begin(), b7.end() - 1);
  expected7[0] = b7.back();
  EXPECT_EQ(Bag(7), expected7);
  for (uint32_t k = 1; k < 7; ++k) EXPECT_TRUE(Bag(k).empty()) << "bag " << k << " stays empty";
}

TEST_F(SoundShuffleBagsTest, KeysOutsideTheBagsAndBadFillsChangeNothing) {
  for (int32_t key : {14, 100, 5, 0, -3, INT32_MIN}) EXPECT_EQ(Pick(key), 0u) << "key " << key;
  Fill(8, 3);
  Fill(0, 0);
  Fill(0, -2);
  Fill(0, 256);
  Advance();
  for (uint32_t k = 0; k < kSoundVariantBagCount; ++k) {
    EXPECT_EQ(M().bags[k].data, 0u) << "bag " << k;
    EXPECT_EQ(M().bags[k].count, 0u) << "bag " << k;
  }
  EXPECT_EQ(orvix::console::GuestRand(), int32_t(((kSeed * 214013u + 2531011u) >> 16) & 0x7FFF))
      << "no draw was made";

  Fill(1, 3);
  const std::vector<uint8_t> held = Bag(1);
  Fill(1, 3);
  EXPECT_EQ(Bag(1), held) << "a bag that holds variants is not refilled";
}

}  // namespace
}  // namespace tarn::sound::test
