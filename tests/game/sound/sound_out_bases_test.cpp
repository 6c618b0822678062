// The single-segment voice, callback node and device bases: construction, destruction and
// deletion through their class tables, and the device's format checks.
#include "game/sound/output/sound_out_bases.h"

#include <gtest/gtest.h>

#include <string>

#include "orvix/console/memory_routines.h"
#include "bridge/module.h"
#include "tests/support/heap_fixture.h"
#include "tests/support/log_capture.h"

namespace tarn::sound {
namespace {

// Fills the class tables before each test, since the constructors store table addresses in the
// objects and the delete calls go through them.
class SoundOutBasesTest : public tarn::test::CollectorTest {
 protected:
  void SetUp() override {
    CollectorTest::SetUp();
    // A fatal failure in the base SetUp only leaves that function, so it has to be checked here
    // before the rest relies on it.
    if (HasFatalFailure()) return;
    tarnbrumo_RegisterFunctions(&function_table());
    SoundOutNodeTablesStaticInit();
    SoundOutBaseTablesStaticInit();
  }
  // The 0xCD fill shows which fields a constructor leaves alone: they still read 0xCDCDCDCD. The
  // check is not a fatal one because gtest's fatal assertions need a function returning void.
  uint32_t Filled(uint32_t size) {
    const uint32_t r = SoundHeapAlloc(size);
    EXPECT_NE(r, 0u);
    orvix::console::GuestMemset(r, 0xCD, size);
    return r;
  }
  // The heap's running byte count. Comparing it before and after a delete shows whether the memory
  // was really given back.
  uint32_t Bytes() { return *g_sound_heap_bytes; }
};

TEST_F(SoundOutBasesTest, TheSegmentVoiceClearsItsStateAndDeletesAsItsBase) {
  const uint32_t bytes = Bytes();
  const uint32_t v = Filled(sizeof(SoundOutSegmentVoice));
  SoundOutSegmentVoiceCtor(v, 2);
  const SoundOutSegmentVoice& voice = At<SoundOutSegmentVoice>(v);
  EXPECT_EQ(voice.base.vtable, g_sound_out_segment_voice_table.address());
  EXPECT_EQ(voice.base.sound_ref, 0u);
  EXPECT_EQ(voice.base.stream_count, 2u);
  EXPECT_EQ(voice.state, 0u);
  EXPECT_EQ(voice.words48_72[0], 0xCDCDCDCDu);  // the derived voices' words stay

  EXPECT_EQ(SoundOutVoiceCallDelete(v, 0), v);  // embedded objects: the memory stays
  EXPECT_EQ(voice.base.vtable, g_sound_out_voice_base_table.address());
  EXPECT_EQ(Bytes(), bytes + sizeof(SoundOutSegmentVoice));
  // The first delete left the base's table in the object, so the derived one is put back to send
  // the second delete through the derived class too. The memory is still allocated at this point.
  At<SoundOutSegmentVoice>(v).base.vtable = g_sound_out_segment_voice_table.address();
  // The address is returned even though the block is now freed; voice must not be read after this.
  EXPECT_EQ(SoundOutVoiceCallDelete(v, kSoundOutDeleteFree), v);
  EXPECT_EQ(Bytes(), bytes);
}

TEST_F(SoundOutBasesTest, TheCallbackNodeClearsItsRoutineAndDiesAsAPlainNode) {
  const uint32_t bytes = Bytes();
  const uint32_t n = Filled(sizeof(SoundOutCallbackNode));
  SoundOutCallbackNodeCtor(n);
  const SoundOutCallbackNode& node = At<SoundOutCallbackNode>(n);
  EXPECT_EQ(node.base.vtable, g_sound_out_callback_node_table.address());
  EXPECT_EQ(node.routine, 0u);
  EXPECT_EQ(node.base.hold_state, kSoundOutFlowing);
  EXPECT_EQ(node.base.format.code, 0u);
  // Only the format's code is cleared by the constructor; the bits still hold the fill.
  EXPECT_EQ(node.base.format.bits, 0xCDCDCDCDu);

  EXPECT_EQ(SoundOutCallDelete(n, 0), n);
  EXPECT_EQ(node.base.vtable, g_sound_out_node_table.address());
  EXPECT_EQ(Bytes(), bytes + sizeof(SoundOutCallbackNode));
  // As with the voice, the derived table is restored so that the freeing delete also starts from
  // the callback node's class.
  At<SoundOutCallbackNode>(n).base.vtable = g_sound_out_callback_node_table.address();
  EXPECT_EQ(SoundOutCallDelete(n, kSoundOutDeleteFree), n);
  EXPECT_EQ(Bytes(), bytes);
}

TEST_F(SoundOutBasesTest, TheDeviceBaseTakesOnly16BitMonoOrStereoFormatsOfAnyCode) {
  const uint32_t d = Filled(sizeof(SoundOutDeviceBase));
  const uint32_t format = Filled(sizeof(SoundOutFormat));
  const uint32_t read = Filled(sizeof(SoundOutFormat));
  SoundOutDeviceBaseCtor(d);
  const SoundOutDeviceBase& device = At<SoundOutDeviceBase>(d);
  EXPECT_EQ(device.vtable, g_sound_out_device_base_table.address());
  EXPECT_EQ(device.word8, 0u);
  EXPECT_EQ(device.word28, 0u);
  EXPECT_EQ(device.word4, 0xCDCDCDCDu);            // the device class's
  EXPECT_EQ(device.format.code, 0xCDCDCDCDu);      // left for the format setting

  struct Case {
    const char* name;
    SoundOutFormat format;
    uint32_t answer;
  } cases[] = {
      {"stereo PCM", {1, 16, 2, 48000}, 1},
      {"8 bits", {1, 8, 2, 22050}, 0},
      {"6 channels", {1, 16, 6, 48000}, 0},
      {"no code", {0, 16, 1, 32000}, 0},
      {"another code, mono", {0x166, 16, 1, 44100}, 1},
  };
  // Holds the last accepted format. The three refused cases must still read back code 1, 2
  // channels and 48000; the last case replaces them with 0x166, 1 and 44100.
  SoundOutFormat kept{};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    At<SoundOutFormat>(format) = c.format;
    EXPECT_EQ(SoundOutDeviceSetFormat(d, format), c.answer);
    if (c.answer != 0) kept = c.format;
    SoundOutDeviceGetFormat(d, read);
    const SoundOutFormat& got = At<SoundOutFormat>(read);
    EXPECT_EQ(got.code, kept.code);
    EXPECT_EQ(got.channels, kept.channels);
    EXPECT_EQ(got.rate, kept.rate);
  }
  // The table word is cleared so that the next check proves the destructor writes it. The
  // destructor does not free the memory, which is done separately below.
  At<SoundOutDeviceBase>(d).vtable = 0;
  SoundOutDeviceBaseDtor(d);
  EXPECT_EQ(device.vtable, g_sound_out_device_base_table.address());
  SoundHeapFree(d);
  SoundHeapFree(format);
  SoundHeapFree(read);
}

TEST_F(SoundOutBasesTest, TracesCutTheirMessageAt2047Characters) {
  orvix::RegisterLogLevelCallback();
  // The traces appear at debug level, so the level is raised before they are sent.
  orvix::cvar::SetFlagByName("log_level", "debug");
  orvix::test::LogCapture log;
  const std::string long_text(3000, 'x');
  SoundOutTrace("%s", long_text.c_str());
  SoundOutTraceChannel(23, "voices: %u of %u", 97u, 96u);
  // Set back before the fatal check below, which could otherwise end the test with debug logging
  // still on.
  orvix::cvar::SetFlagByName("log_level", "info");
  ASSERT_EQ(log.Count("sound output"), 2u);
  const std::vector<std::string> lines = log.lines();
  EXPECT_NE(lines[0].find(std::string(2047, 'x')), std::string::npos);
  // A run of 2047 is found and one of 2048 is not, so the 3000 characters were cut at exactly
  // 2047.
  EXPECT_EQ(lines[0].find(std::string(2048, 'x')), std::string::npos);
  EXPECT_NE(lines[1].find("[23]: voices: 97 of 96"), std::string::npos);
}

}  // namespace
}  // namespace tarn::sound
