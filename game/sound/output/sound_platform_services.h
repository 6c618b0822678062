// Every call the output layer makes on one platform voice's library voice: stop, hold and resume,
// volume, pitch, output targets and channel levels, the state queries; the buffer and loop words
// given before a start, the decoder context, the 3D listener, and the locked reach of a voice's
// description node and owner. Library failures are traced and answered with 0.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/sound/output/sound_platform_voice.h"

namespace tarn::sound {

// gain(level) = base ^ (level x factor): levels are decibels, level 0 gives gain 1.
inline constexpr double kSoundOutGainBase = 10.0;
inline constexpr double kSoundOutGainFactor = 0.05;
// Turns 16.16 engine levels into float levels.
inline constexpr float kSoundOutLevelScale = 1.0f / 65536.0f;
inline constexpr float kSoundOutZero = 0.0f;
// SetTargets' input modes.
inline constexpr uint32_t kSoundOutTargetsMono = 1;
inline constexpr uint32_t kSoundOutTargetsByChannel = 2;
// The output indices of SetLevel: the main output and the two sends.
inline constexpr uint8_t kSoundOutMainOutput = 0;
inline constexpr uint8_t kSoundOutSendOutputA = 1;
inline constexpr uint8_t kSoundOutSendOutputB = 2;

// The XMA format description as the loop copy reads it.
struct SoundOutXmaStreamRecord {
  be<uint32_t> word0;
  be<uint32_t> sample_rate;
  be<uint32_t> loop_start;
  be<uint32_t> loop_end;
  uint8_t loop_subframes;  // high nibble: loop subframe end, low nibble: skip
  uint8_t channels;
  uint8_t pad[2];
};
static_assert(offsetof(SoundOutXmaStreamRecord, loop_start) == 8 && offsetof(SoundOutXmaStreamRecord, loop_subframes) == 16);
static_assert(offsetof(SoundOutXmaStreamRecord, channels) == 17 && sizeof(SoundOutXmaStreamRecord) == 20);

struct SoundOutXmaFormatHead {
  be<uint32_t> words0_4[2];
  be<uint16_t> stream_count;
  uint8_t loop_count;
  uint8_t byte11;
};
static_assert(offsetof(SoundOutXmaFormatHead, stream_count) == 8 && offsetof(SoundOutXmaFormatHead, loop_count) == 10);
static_assert(sizeof(SoundOutXmaFormatHead) == 12);  // the stream records follow

float SoundOutLevelGain(float level);

// Holds a voice's critical section for a scope.
class SoundOutPlatformVoiceLock {
 public:
  explicit SoundOutPlatformVoiceLock(uint32_t voice);
  ~SoundOutPlatformVoiceLock();
  SoundOutPlatformVoiceLock(const SoundOutPlatformVoiceLock&) = delete;
  SoundOutPlatformVoiceLock& operator=(const SoundOutPlatformVoiceLock&) = delete;

 private:
  uint32_t section_;
};

uint32_t SoundOutPlatformSetTargets(uint32_t voice, uint32_t mode);
uint32_t SoundOutPlatformQuery(uint32_t voice, uint32_t position_word);
// Tells the library that the guest wrote bytes more of the ring the voice plays: non-zero once told.
uint32_t SoundOutPlatformBufferWritten(uint32_t voice, uint32_t bytes);
uint32_t SoundOutPlatformQueryCount(uint32_t voice, uint32_t count_word);
// 1 while the library voice plays or has buffers queued, 0 when idle, the library's negative
// result when the query failed.
int32_t SoundOutPlatformBusy(uint32_t voice);
uint32_t SoundOutPlatformSetVolume(uint32_t voice, float level);
uint32_t SoundOutPlatformSetFrequency(uint32_t voice, float value);
// 1 while playing (a held started voice counts as playing); 0 once idle, the started count given
// back when the voice was marked started.
uint32_t SoundOutPlatformPoll(uint32_t voice);
// Stops and drops the queued buffers; the started count goes down only for a started voice.
uint32_t SoundOutPlatformStop(uint32_t voice);
// A looping voice is held by silencing it (its volume kept for the unhold), any other by a stop.
uint32_t SoundOutPlatformHold(uint32_t voice);
uint32_t SoundOutPlatformUnhold(uint32_t voice);
// gain(level) on the six channels of one output, each scaled by the voice's matrix when scale is
// set; output 0's level is remembered as the main level.
uint32_t SoundOutPlatformSetLevel(uint32_t voice, uint8_t output, uint32_t scale, float level);
// The matrix's front pair from the pan split of the position (0..128, 64 centre), the rest zero,
// applied to the main output at level 0.
uint32_t SoundOutPlatformSetPan(uint32_t voice, uint8_t position);

void SoundOutBufferSetData(uint32_t voice, uint32_t data, uint32_t size);
// Only a region that ends at the end of the data is taken (1); length 0 clears the loop.
uint32_t SoundOutBufferSetLoop(uint32_t voice, uint32_t start, uint32_t length);
// The loop of every stream of an XMA format (u16 stream count +8, u8 loop count +10, 20-byte
// stream records from +12), at most six streams; 1.
uint32_t SoundOutXmaLoopCopy(uint32_t voice, uint32_t xma_format);
// Copies the listener record and normalises its front and top vectors, under mutex B.
void SoundOutListenerSet(uint32_t listener);
// Opens the voice's decoder context: its handle (also stored in the result word), 0 when it could
// not be opened.
uint32_t SoundOutDecoderOpen(uint32_t voice, uint32_t result_word);
// Pulls the description node's source under the voice's lock: its status, -1 without one.
int32_t SoundOutPlatformVoicePullSource(uint32_t voice, uint32_t request, uint32_t produced);
void SoundOutPlatformVoiceSetOwner(uint32_t voice, uint32_t owner);

}  // namespace tarn::sound
