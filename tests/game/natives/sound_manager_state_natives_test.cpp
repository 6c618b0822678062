// The sound manager state natives through the VM's native call over a fixture manager: the switch
// request and its clearing, bank slots by reference, the standard banks once, the busy answer, the
// engine scale and its availability, and everything with no manager; the lock is free after each.
#include "game/natives/sound_manager_state_natives.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "bridge/guest_function.h"
#include "game/sound/api_a/sound_positional.h"
#include "game/sound/sound_packages.h"
#include "tests/game/natives/sound_native_fixture.h"

namespace tarn::natives {
namespace {

constexpr uint32_t kInFlight = 0x4242;  // a bank operation that keeps new ones waiting
constexpr uint32_t kStateObject = 0x7A00;

class SoundManagerStateNativesTest : public SoundNativeTest {
 protected:
  void SetUp() override {
    SoundNativeTest::SetUp();
    sound::SoundPackageNamesStaticInit();
    // With an operation in flight, requested banks stay in their pending states, which is what the
    // bank slot test reads.
    M().pending_load = kInFlight;
    M().mix_targets[0] = kStateObject;
    M().listener_flag = 1;
    *sound::g_sound_positional_scalar = 1.0f;
  }
  // The package slot holding name, -1 when none does.
  int Slot(const char* name) {
    for (uint32_t k = 0; k < sound::kSoundNameSlotCount; ++k) {
      // The length limit bounds the comparison to one name field. The second condition is needed
      // because an empty name would otherwise match the first free slot.
      if (std::strncmp(M().names[k], name, sound::kSoundNameLength) == 0 && M().names[k][0] != 0) return int(k);
    }
    return -1;
  }
  // 0 covers both a name in no slot and a name whose last reference is gone. Slot tells the two
  // apart.
  int Uses(const char* name) {
    const int k = Slot(name);
    return k < 0 ? 0 : M().name_uses[k];
  }
  // Checks the lock after the call and passes the result on. CallFloat does not come through here,
  // so tests that use it check the lock themselves where they need to.
  uint32_t CallState(uint32_t routine, std::vector<test::NativeArg> args = {}) {
    const uint32_t r = Call(routine, std::move(args));
    ExpectLockFree("state native");
    return r;
  }
};

TEST_F(SoundManagerStateNativesTest, ASwitchIsRequestedUnlessCurrentAndClearedOnlyWhileOneIsCurrent) {
  // From state 3 a request gives 7 and a clear gives 0. Asking for 7 while in 7, clearing in state
  // 0, and either one with sound off leave the request at -1.
  const struct {
    int32_t current;
    bool clear;  // else request 7
    bool enabled;
    int32_t expected;
  } cases[] = {{3, false, true, 7}, {7, false, true, -1}, {3, false, false, -1},
               {3, true, true, 0},  {0, true, true, -1},  {3, true, false, -1}};
  for (const auto& c : cases) {
    // -1 stands for "nothing requested". It has to differ from 0, because 0 is what a successful
    // clear writes.
    M().requested_state = -1;
    M().current_state = c.current;
    M().enabled = c.enabled ? 1 : 0;
    if (c.clear) {
      CallState(TARN_GUEST_ADDRESS(NativeClearSoundSwitch));
    } else {
      CallState(TARN_GUEST_ADDRESS(NativeRequestSoundSwitch), {7u});
    }
    EXPECT_EQ(int32_t(M().requested_state), c.expected) << c.current << (c.clear ? " clear" : " request");
  }
}

TEST_F(SoundManagerStateNativesTest, ABankSlotTakesOneReferencePerChangeAndSlotsOutside1To12AreIgnored) {
  // The name is copied out of guest memory, so the later lookups compare against a fixed string.
  const std::string three = &At<char>(sound::SoundPackageGroupName(3));
  CallState(TARN_GUEST_ADDRESS(NativeSetSoundBankLoaded), {3u, 1u});
  CallState(TARN_GUEST_ADDRESS(NativeSetSoundBankLoaded), {3u, 1u});
  EXPECT_EQ(Uses(three.c_str()), 1) << "requested once";
  EXPECT_EQ(M().name_states[Slot(three.c_str())], sound::kSoundPackageLoadPending);
  // The low bytes are 3 and 0, so this turns slot 3 off. Taken as words, 0x103 would lie outside
  // the range and the reference would stay.
  CallState(TARN_GUEST_ADDRESS(NativeSetSoundBankLoaded), {0x103u, 0x100u});
  EXPECT_EQ(Uses(three.c_str()), 0) << "both are bytes: slot 3 released";
  EXPECT_EQ(M().group_states[3], 0);
  // The name keeps its slot while the unload waits. Slot has to find it here, as its answer is
  // used directly as an index.
  EXPECT_EQ(M().name_states[Slot(three.c_str())], sound::kSoundPackageUnloadPending);

  // 0 and 13 lie just outside the two ends of the range, and -1 comes down to 0xFF as a byte.
  for (uint32_t slot : {0u, 13u, 0xFFu, uint32_t(-1)}) CallState(TARN_GUEST_ADDRESS(NativeSetSoundBankLoaded), {slot, 1u});
  // The loop starts at 1 because slot 0 still holds the name of bank 3, whose unload is pending.
  for (uint32_t k = 1; k < sound::kSoundNameSlotCount; ++k) EXPECT_EQ(M().names[k][0], 0) << k;
  for (uint32_t g = 0; g <= sound::kSoundPackageGroupCount; ++g) EXPECT_EQ(M().group_states[g], 0) << g;
}

TEST_F(SoundManagerStateNativesTest, TheStandardBanksAreRequestedOnceAndOnlyOnceTheManagerIsSetUp) {
  M().base_packages_referenced = 0;
  // The fixture starts with this set, so it is taken away first to show that a call made too early
  // leaves the mark at 0 and does not use up the one request.
  M().started = 0;
  CallState(TARN_GUEST_ADDRESS(NativeLoadStandardSoundBanks));
  EXPECT_EQ(M().base_packages_referenced, 0);
  M().started = 1;
  CallState(TARN_GUEST_ADDRESS(NativeLoadStandardSoundBanks));
  // The second call must find the mark set. Otherwise each base package would have two uses in the
  // loop below instead of 1.
  CallState(TARN_GUEST_ADDRESS(NativeLoadStandardSoundBanks));
  EXPECT_EQ(M().base_packages_referenced, 1);
  for (uint32_t i = 0; i < sound::kSoundBasePackageCount; ++i) {
    // The slots were all free, so the packages fill them from 0 upwards and package i must be
    // found in slot i.
    EXPECT_EQ(Slot(sound::g_sound_package_names->base[i]), int(i)) << "in order";
    EXPECT_EQ(Uses(sound::g_sound_package_names->base[i]), 1) << i;
  }
}

TEST_F(SoundManagerStateNativesTest, TheBankIsBusyWhileAnOperationRuns) {
  EXPECT_EQ(CallState(TARN_GUEST_ADDRESS(NativeIsSoundBankBusy)), 1u);
  // Busy follows this one word: any operation in it answers 1, and 0 means idle.
  M().pending_load = 0;
  EXPECT_EQ(CallState(TARN_GUEST_ADDRESS(NativeIsSoundBankBusy)), 0u);
}

TEST_F(SoundManagerStateNativesTest, TheScaleIsSetAndReadOnlyWhileAvailable) {
  CallState(TARN_GUEST_ADDRESS(NativeSetSoundEngineScale), {2.5f});
  EXPECT_EQ(float(*sound::g_sound_positional_scalar), 2.5f);
  EXPECT_EQ(CallFloat(TARN_GUEST_ADDRESS(NativeGetSoundEngineScale)), 2.5f);
  // Each row breaks one of the two conditions and keeps the other, so either one alone must be
  // enough to make the scale unavailable.
  const struct {
    uint32_t state_object;
    uint8_t available;
  } unavailable[] = {{sound::kSoundNoHandle, 1}, {kStateObject, 0}};
  for (const auto& c : unavailable) {
    M().mix_targets[0] = c.state_object;
    M().listener_flag = c.available;
    CallState(TARN_GUEST_ADDRESS(NativeSetSoundEngineScale), {4.0f});
    // The refused 4.0 must not reach the global, which still holds 2.5. The getter does not show
    // that 2.5 either: while unavailable it answers the unit scale.
    EXPECT_EQ(float(*sound::g_sound_positional_scalar), 2.5f);
    EXPECT_EQ(CallFloat(TARN_GUEST_ADDRESS(NativeGetSoundEngineScale)), kSoundUnitScale);
    ExpectLockFree("scale");
  }
}

TEST_F(SoundManagerStateNativesTest, WithoutAManagerNothingIsTouchedAndTheAnswersAreNeutral) {
  *sound::g_sound_manager = 0;
  // The natives without arguments share one loop. Going through CallState, each of them also has
  // its lock checked with no manager present.
  const uint32_t none[] = {TARN_GUEST_ADDRESS(NativeClearSoundSwitch), TARN_GUEST_ADDRESS(NativeLoadStandardSoundBanks),
                           TARN_GUEST_ADDRESS(NativeSyncSoundLock),    TARN_GUEST_ADDRESS(NativeSoundStubA),
                           TARN_GUEST_ADDRESS(NativeSoundStubB),       TARN_GUEST_ADDRESS(NativeSoundStubC),
                           TARN_GUEST_ADDRESS(NativeSoundStubD)};
  for (uint32_t routine : none) CallState(routine);
  CallState(TARN_GUEST_ADDRESS(NativeRequestSoundSwitch), {7u});
  CallState(TARN_GUEST_ADDRESS(NativeSetSoundBankLoaded), {3u, 1u});
  CallState(TARN_GUEST_ADDRESS(NativeSetSoundEngineScale), {4.0f});
  EXPECT_EQ(CallState(TARN_GUEST_ADDRESS(NativeIsSoundBankBusy)), 0u);
  EXPECT_EQ(CallFloat(TARN_GUEST_ADDRESS(NativeGetSoundEngineScale)), kSoundUnitScale);
  // 1.0 is the value from SetUp, so the refused 4.0 would show.
  EXPECT_EQ(float(*sound::g_sound_positional_scalar), 1.0f);
  *sound::g_sound_manager = manager_;
  // M() goes by the fixture's own address and not by the global, so these reads show that the
  // manager's memory kept its SetUp values while the global was null.
  EXPECT_EQ(int32_t(M().requested_state), -1);
  EXPECT_EQ(M().group_states[3], 0);
  EXPECT_EQ(M().names[0][0], 0);
}

}  // namespace
}  // namespace tarn::natives
