// A voice output chain as the output device's source, its pan records heard in the audio
// stand-in's mixed output: balance positions 0, 64 and 128 give the channel levels the pan split
// works out, and mode 1 silences both channels, while the dummy device paces the passes.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include "bridge/guest_function.h"
#include "game/sound/voices/sound_voice_effect_chain.h"
#include "game/core/guest_ref.h"
#include "game/sound/api_a/sound_heap.h"
#include "game/sound/core/sound_locks.h"
#include "game/sound/core/sound_param_routines.h"
#include "game/sound/manager/sound_level_maths.h"
#include "game/sound/manager/sound_positional_pan.h"
#include "game/sound/output/sound_out_converter.h"
#include "game/sound/output/sound_out_mixer.h"
#include "game/sound/output/sound_out_pan.h"
#include "game/sound/output/sound_out_stage.h"
#include "orvix/audio/sdl_audio_sink.h"
#include "game/sound/output/sound_output_shared.h"
#include "game/sound/output/sound_output_start.h"
#include "game/sound/output/sound_output_stop.h"
#include "game/sound/output/sound_output_thread.h"
#include "game/sound/output/sound_platform_voice.h"
#include "game/sound/output/sound_send_bus.h"
#include "game/sound/output/sound_submix_bus.h"
#include "game/sound/output/sound_voice_chain_sends.h"
#include "game/sound/voices/sound_gain_stage.h"
#include "game/sound/voices/sound_send_nodes.h"
#include "game/sound/voices/sound_voice_least.h"
#include "orvix/audio/sdl_audio_system.h"
#include "orvix/console/audio.h"
#include "tests/game/guest_kernel_fixture.h"
#include "tests/support/sound_engine_base.h"

namespace tarn::sound {

// A stereo source that plays one sample value on both channels, for ever.
struct TestDeviceChainSource {
  // The node must be the first member: the bus gets the address of this struct and uses it as a
  // SoundOutNode, and the pull turns the same address back into the whole struct.
  SoundOutNode base;
  be<int16_t> value;
  be<uint16_t> pad;
};

// Fills the request completely: two 16-bit samples per frame, so 256 frames write 512 samples or
// 1024 bytes. The channel count is fixed at two here, so the source must be given a stereo format.
int32_t TestDeviceChainSourcePull(uint32_t node, uint32_t request, uint32_t produced, uint32_t) {
  const TestDeviceChainSource& s = core::GuestRef<TestDeviceChainSource>(node);
  const SoundOutPullRequest& r = core::GuestRef<SoundOutPullRequest>(request);
  for (uint32_t i = 0; i < r.frames * 2; ++i) core::GuestRef<be<int16_t>>(r.destination + 2 * i) = s.value;
  core::GuestRef<be<uint32_t>>(produced) = r.frames;
  return kSoundOutPullData;
}
// Answering 0 means not finished, so the source keeps playing until it is taken away.
uint32_t TestDeviceChainSourceFinished(uint32_t) { return 0; }
// Gives the function an address in guest space, which the class table needs because its slots hold
// guest addresses.
TARN_GUEST_FUNCTION(TestDeviceChainSourcePull);
TARN_GUEST_FUNCTION(TestDeviceChainSourceFinished);

namespace {

namespace console = orvix::console;
using core::GuestRef;

// The device, the voice format, the descriptor and the source share this rate, so at unity pitch
// there is no rate change to disturb the levels.
constexpr uint32_t kRate = 48000;
// Half of the 16-bit full scale of 32768, which leaves headroom in the mix.
constexpr int16_t kValue = 16384;
// Passes mixed after a change before its level is read: well past the ring's two frames.
constexpr uint64_t kSettlePasses = 40;

// The fixture builds a stereo chain by hand and gives back every block it allocated itself. The
// device and the chain are not in blocks_, so a test must stop the one and delete the other before
// TearDown counts the heap.
class SoundVoiceChainDeviceTest : public test::GuestKernelTest {
 protected:
  void SetUp() override {
    GuestKernelTest::SetUp();
    // A failed ASSERT in the base SetUp returns only from that function, so it has to be checked
    // here before the engine is touched.
    if (HasFatalFailure()) return;
    *g_sound_heap_bytes = 0;
    *g_sound_output_globals = SoundOutputGlobals{};
    *g_sound_out_send_bus = 0;
    g_sound_out_voice_count->count = 0;
    // The class tables come before any node is made, since calls on a node go through the slots of
    // its table.
    SoundOutNodeTablesStaticInit();
    SoundOutBaseTablesStaticInit();
    SoundOutMixerTableStaticInit();
    SoundOutConverterTablesStaticInit();
    SoundOutPanTableStaticInit();
    SoundChannelGainTableStaticInit();
    SoundOutStageTableStaticInit();
    SoundSendNodeTablesStaticInit();
    SoundOutBusTableStaticInit();
    SoundOutVoiceChainTableStaticInit();
    SoundEffectChainTableStaticInit();
    SoundDecoderDescriptionStaticInit();
    SoundOutputThreadTablesStaticInit();
    // One release of each mutex follows the creation, so the tests can take B themselves through
    // SoundLockBScope.
    SoundLocksCreate();
    SoundUnlockB();
    SoundUnlockA();
    SoundOutputSetStopBounds(kSoundOutputThreadStopMs, kSoundOutputVoiceStopMs);
    // Scratch layout: the device's address at offset 0, the output format at 16 and the output
    // parameters at 48. It is allocated after the heap counter is reset, so its bytes are counted
    // and freed like the rest.
    scratch_ = Block(64);
  }
  void TearDown() override {
    SoundOutputSetStopBounds(kSoundOutputThreadStopMs, kSoundOutputVoiceStopMs);
    for (const uint32_t b : blocks_) SoundHeapFree(b);
    EXPECT_EQ(*g_sound_heap_bytes, 0u) << "everything is given back";
    console::AudioEngineShutdown();
    if (g_sound_lock_state->initialised != 0) SoundLocksDestroy();
    GuestKernelTest::TearDown();
  }
  uint32_t At(uint32_t offset) { return scratch_ + offset; }
  uint32_t Block(uint32_t bytes) {
    const uint32_t b = SoundHeapAlloc(bytes);
    std::fill_n(&GuestRef<uint8_t>(b), bytes, uint8_t(0));
    blocks_.push_back(b);
    return b;
  }
  // The address is written by SoundOutputCreate, so Device and D are of use only between a
  // successful creation and SoundOutputStop.
  uint32_t Device() { return GuestRef<be<uint32_t>>(At(0)); }
  SoundOutputThread& D() { return GuestRef<SoundOutputThread>(Device()); }

  // The stereo chain with the constant source on its bus: its address.
  uint32_t MakeChain() {
    const uint32_t format = Block(sizeof(SoundOutFormat)), descriptor = Block(sizeof(SoundOutVoiceChainDescriptor));
    const uint32_t holder = Block(4), settings = Block(sizeof(SoundPlayParams)), result = Block(4);
    GuestRef<SoundOutFormat>(format) = SoundOutFormat{kSoundOutFormatPcm16, 16, 2, kRate};
    SoundOutVoiceChainDescriptor& d = GuestRef<SoundOutVoiceChainDescriptor>(descriptor);
    d.bits = 16;
    d.channels = 2;
    d.rate = kRate;
    // The creator takes the descriptor through one more pointer, so this single word holds its
    // address.
    GuestRef<be<uint32_t>>(holder) = descriptor;
    // The block starts zeroed, so without this line the chain would be created with a pitch of 0.
    GuestRef<SoundPlayParams>(settings).pitch = kSoundOutRatioUnity;
    EXPECT_EQ(SoundOutVoiceChainCreate(result, format, holder, settings), 0);
    const uint32_t chain = GuestRef<be<uint32_t>>(result);
    const uint32_t table = Block(sizeof(SoundOutClassTable)), source = Block(sizeof(TestDeviceChainSource));
    // Only these two slots are filled; the others stay 0, because pulling and the finished
    // question are what the source has to answer.
    GuestRef<SoundOutClassTable>(table).slots[kSoundOutSlotPull] = TARN_GUEST_ADDRESS(TestDeviceChainSourcePull);
    GuestRef<SoundOutClassTable>(table).slots[kSoundOutSlotFinished] = TARN_GUEST_ADDRESS(TestDeviceChainSourceFinished);
    GuestRef<TestDeviceChainSource>(source).base.vtable = table;
    GuestRef<TestDeviceChainSource>(source).base.format = SoundOutFormat{kSoundOutFormatPcm16, 16, 2, kRate};
    GuestRef<TestDeviceChainSource>(source).value = kValue;
    EXPECT_GT(SoundOutBusAttach(GuestRef<SoundOutVoiceChain>(chain).bus, source, 1), 0);
    return chain;
  }

  uint32_t scratch_ = 0;
  std::vector<uint32_t> blocks_;
};

// The mean of the first two channels over the tap's last pass, once kSettlePasses more passes
// were mixed; false when that did not come within the bound.
bool HeardLevels(float* left, float* right) {
  // The wait counts passes instead of time alone, so samples mixed before the change have drained
  // from the ring. An empty tap means the passes did not come, and the outputs are left untouched.
  const std::vector<float> tap = tarn::test::SoundTapAfterPasses(kSettlePasses, 1, std::chrono::milliseconds(20));
  if (tap.empty()) return false;
  const auto means = tarn::test::SoundTapMeans(tap);
  *left = means[0];
  *right = means[1];
  return true;
}

TEST_F(SoundVoiceChainDeviceTest, PanRecordsAreHeardAtTheirChannelLevels) {
  GuestRef<SoundOutFormat>(At(16)) = SoundOutFormat{1, 16, 2, kRate};
  GuestRef<SoundOutputParams>(At(48)) = SoundOutputParams{0, 0, 2, 7};
  {
    // The scope ends right after the creation, so mutex B is free again while the chain is built.
    const SoundLockBScope hold;  // the manager's hold
    ASSERT_EQ(SoundOutputCreate(At(0), At(16), At(48)), 0);
  }
  const uint32_t chain = MakeChain();
  ASSERT_NE(chain, 0u);
  const uint32_t output = GuestRef<SoundOutVoiceChain>(chain).output;
  {
    const SoundLockBScope hold;
    // The source is switched under mutex B because the device thread pulls it under the same
    // mutex; it must not see the change in the middle of a pass.
    D().source = output;
  }
  tarn::test::SoundDeviceFeed feed;
  ASSERT_TRUE(feed.Start());
  ASSERT_TRUE(orvix::audio::SharedVoiceOutputFeeding());

  // Expected levels come from the same split and conversion as the pan itself, so the test checks
  // that they reach the output and not the arithmetic behind them.
  const auto split = [](uint32_t position) {
    int32_t x = 0, y = 0;
    SoundPanSplit(0, position, &x, &y);
    return std::pair{SoundLevelConvertInt(x), SoundLevelConvertInt(y)};
  };
  struct Case {
    uint32_t mode, position;
    std::pair<int32_t, int32_t> levels;
  };
  const Case cases[] = {
      {kSoundPanModeBalance, 64, split(64)},  // first: the scale of the path
      {kSoundPanModeBalance, 0, split(0)},
      {kSoundPanModeBalance, 128, split(128)},
      {1, 0, {0, 0}},
  };
  const uint32_t record = Block(sizeof(SoundOutPanRecord));
  // Zero means not measured yet. The centre case sets the factor between an integer level and the
  // heard float, and the later cases are predicted from it.
  float scale = 0.0f;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.position);
    {
      const SoundLockBScope hold;  // the pull runs under mutex B
      // The position belongs in the top byte of the word: 128 becomes 0x80000000, which fits
      // because the value is unsigned.
      GuestRef<SoundOutPanRecord>(record) = {kSoundOutRatioUnity, 0, c.mode, c.position << 24};
      SoundOutVoiceChainApplyPan(chain, record, kSoundOutPanAngleStep);
    }
    float left = 0.0f, right = 0.0f;
    ASSERT_TRUE(HeardLevels(&left, &right)) << "the passes came within the bound";
    if (scale == 0.0f) {
      // The ASSERT below guarantees a scale above 0, so this block runs for the first case only.
      // Were a silent case first, there would be nothing to scale by.
      scale = left / float(c.levels.first);
      ASSERT_GT(scale, 0.0f) << "the centred sound is heard";
      EXPECT_NEAR(left, right, 1e-4f) << "the centre is equal on both channels";
    }
    // Example: if level 46000 is heard as 0.35, a level of 23000 must be heard as 0.175, give or
    // take 0.002. In mode 1 both levels are 0, so both channels must be silent within the same
    // margin.
    EXPECT_NEAR(left, scale * float(c.levels.first), 2e-3f);
    EXPECT_NEAR(right, scale * float(c.levels.second), 2e-3f);
  }
  EXPECT_GT(split(0).first, 8 * split(0).second) << "position 0 is heard on the first channel";

  {
    const SoundLockBScope hold;
    // The chain is detached under the mutex before anything is deleted, so no later pass can pull
    // a freed node.
    D().source = 0;
  }
  // The output stops while the feed is still running; the feed is stopped last, after the chain is
  // gone.
  SoundOutputStop(At(0));
  SoundOutVoiceCallDelete(chain, kSoundOutDeleteFree);
  feed.Stop();
}

}  // namespace
}  // namespace tarn::sound
