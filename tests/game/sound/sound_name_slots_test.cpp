// The manager's name slots: a name fills a slot with its terminator or is refused whole (two long
// names that agree in their first 31 bytes never share a slot), and a release past the last
// reference changes nothing instead of wrapping the count.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "game/core/heap.h"
#include "game/sound/sound_front_end.h"
#include "game/sound/sound_services.h"
#include "tests/support/heap_fixture.h"

namespace tarn::sound {
namespace {

class SoundNameSlotsTest : public test::GameHeapTest {
 protected:
  void SetUp() override {
    GameHeapTest::SetUp();
    SoundLockStaticInit();
    manager_ = core::NewLockedZeroed(sizeof(SoundManager));
    name_ = core::NewLockedZeroed(64);
    ASSERT_NE(manager_, 0u);
    ASSERT_NE(name_, 0u);
  }
  SoundManager& M() { return At<SoundManager>(manager_); }
  uint32_t Name(const std::string& text) {
    std::memcpy(&At<char>(name_), text.c_str(), text.size() + 1);
    return name_;
  }
  uint32_t manager_ = 0, name_ = 0;
};

TEST_F(SoundNameSlotsTest, ANameFitsWithItsTerminatorOrIsRefused) {
  const std::string longest(kSoundNameLength - 1, 'a');
  SoundNameSlotAcquire(manager_, Name(longest));
  EXPECT_EQ(std::string(M().names[0]), longest);
  EXPECT_EQ(M().name_uses[0], 1);
  SoundNameSlotAcquire(manager_, Name(longest + "b"));
  SoundNameSlotAcquire(manager_, Name(longest + "cc"));
  EXPECT_EQ(M().name_uses[0], 1) << "a longer name is not counted as its first 31 bytes";
  EXPECT_EQ(M().name_uses[1], 0) << "nor given a slot";
  SoundNameSlotRelease(manager_, Name(longest + "b"));
  EXPECT_EQ(M().name_uses[0], 1);
}

TEST_F(SoundNameSlotsTest, AReleaseAfterTheLastReferenceChangesNothing) {
  SoundNameSlotAcquire(manager_, Name("amb"));
  SoundNameSlotRelease(manager_, Name("amb"));
  ASSERT_EQ(M().name_uses[0], 0);
  ASSERT_EQ(M().name_states[0], kSoundNameSlotUnloading);
  SoundNameSlotRelease(manager_, Name("amb"));
  EXPECT_EQ(M().name_uses[0], 0) << "not wrapped to 255";
  EXPECT_EQ(M().name_states[0], kSoundNameSlotUnloading);
  SoundNameSlotRelease(manager_, Name("never"));
  EXPECT_EQ(M().name_uses[1], 0);
}

}  // namespace
}  // namespace tarn::sound
