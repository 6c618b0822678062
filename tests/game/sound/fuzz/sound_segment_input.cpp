#include "tests/game/sound/fuzz/sound_segment_input.h"

#include <algorithm>

#include "game/core/guest_ref.h"
#include "game/sound/output/sound_platform_services.h"
#include "game/sound/output/sound_segment_records.h"
#include "game/sound/sound_engine_globals.h"
#include "game/sound/output/sound_out_converter.h"
#include "game/sound/output/sound_out_pan.h"
#include "game/sound/output/sound_out_stage.h"
#include "game/sound/voices/sound_block_adpcm.h"
#include "game/sound/voices/sound_codec_stage.h"
#include "game/sound/voices/sound_data_source.h"
#include "game/sound/voices/sound_gain_stage.h"
#include "game/sound/voices/sound_ima_adpcm.h"
#include "game/sound/voices/sound_pcm_stage.h"
#include "game/sound/voices/sound_silence.h"
#include "game/sound/voices/sound_single_voice.h"
#include "game/sound/voices/sound_voice_least.h"
#include "game/sound/voices/sound_vorbis_voice.h"
#include "orvix/console/heaps.h"
#include "tests/support/guest_program.h"

namespace tarn::test {

namespace {

using core::GuestRef;
using orvix::be;

constexpr uint32_t kPullFrames = 64;
// A segment may name any readable guest memory, not only the blob's: runs longer than this many
// pulls are not followed to their end.
constexpr uint32_t kMaxPulls = 4096;

std::string PullUntilEnded(uint32_t voice, uint32_t scratch, uint32_t channels) {
  const sound::SoundVoicePcmVoice& v = GuestRef<sound::SoundVoicePcmVoice>(voice);
  const uint64_t limit = uint64_t{v.segment.bytes} / (2 * channels);
  const uint32_t source = sound::SoundOutVoiceCallGetSource(voice, 0);
  const uint32_t request = scratch;
  const uint32_t produced = scratch + 8;
  GuestRef<sound::SoundOutPullRequest>(request) = sound::SoundOutPullRequest{kPullFrames, scratch + 16};
  uint64_t total = 0;
  const uint64_t pulls = std::min<uint64_t>(limit, v.segment.frames) / kPullFrames + 2;
  if (pulls > kMaxPulls) return "";
  for (uint64_t i = 0; i < pulls; ++i) {
    const int32_t status = sound::SoundOutCallPull(source, request, produced, voice);
    const uint32_t got = GuestRef<be<uint32_t>>(produced);
    if (got > kPullFrames) return "a pull gave more frames than were asked";
    total += got;
    if (total > limit || total > v.segment.frames) return "a voice played past its segment";
    if (status == sound::kSoundOutPullEnded) return "";
    if (status != sound::kSoundOutPullData) return "a pull answered an unknown status";
  }
  return "a voice never ended";
}

// A type-1 or type-8 node's output pulled for as long as it delivers: every pull within its
// request and with a status of the stages'. Its data may decode to any length, so a run past the
// pull limit is not followed further.
std::string PullNodeOutput(uint32_t node, uint32_t scratch) {
  const uint32_t output = sound::SoundOutVoiceCallGetSource(node, 0);
  if (output == 0) return "a node without an output";
  const uint32_t request = scratch;
  const uint32_t produced = scratch + 8;
  for (uint32_t i = 0; i < kMaxPulls; ++i) {
    GuestRef<sound::SoundOutPullRequest>(request) = sound::SoundOutPullRequest{kPullFrames, scratch + 16};
    const int32_t status = sound::SoundOutCallPull(output, request, produced, node);
    if (GuestRef<be<uint32_t>>(produced) > kPullFrames) return "a pull gave more frames than were asked";
    switch (status) {
      case sound::kSoundOutPullData:
      case sound::kSoundOutPullSilence:
      case sound::kSoundSourceNotified:
      case sound::kSoundSourceNotYet:
      case sound::kSoundSilenceNearEnd:
        continue;
      case sound::kSoundOutPullError:
      case sound::kSoundOutPullEnded:
      case sound::kSoundSourceEndOfData:
      case sound::kSoundSilenceLengthEnded:
        return "";
      default:
        return "a pull answered an unknown status";
    }
  }
  return "";
}

void StageTablesInit() {
  sound::SoundOutConverterTablesStaticInit();
  sound::SoundOutPanTableStaticInit();
  sound::SoundChannelGainTableStaticInit();
  sound::SoundOutStageTableStaticInit();
  sound::SoundCodecStageTableStaticInit();
  sound::SoundPcm16LeStageTableStaticInit();
  sound::SoundAdpcmVoiceTableStaticInit();
  sound::SoundVorbisVoiceTableStaticInit();
  sound::SoundAdpcmStageTableStaticInit();
  sound::SoundDataSourceTablesStaticInit();
  sound::SoundSingleVoiceTableStaticInit();
  sound::SoundSilenceTablesStaticInit();
}

}  // namespace

std::string SoundSegmentInputRun(const uint8_t* data, size_t size) {
  if (size < 1 + sizeof(sound::SoundMgrNodeType1) || size > kSoundSegmentInputMaxBytes) return "";
  GuestProgram program("sound_segment_fuzz");
  sound::SoundOutNodeTablesStaticInit();
  sound::SoundOutBaseTablesStaticInit();
  sound::SoundVoicePcmTablesStaticInit();
  StageTablesInit();
  const uint32_t bytes = uint32_t(size - 1);
  const uint32_t base = orvix::console::GuestMalloc(bytes);
  const uint32_t scratch = orvix::console::GuestMalloc(64 + kPullFrames * 4 + sizeof(sound::SoundOutPlatformVoice));
  if (base == 0 || scratch == 0) return "no guest memory for the blob";
  for (uint32_t i = 0; i < bytes; ++i) GuestRef<uint8_t>(base + i) = data[1 + i];
  // The node's addresses are offsets into the blob (they may still point anywhere).
  sound::SoundMgrNodeType1& node = GuestRef<sound::SoundMgrNodeType1>(base);
  sound::SoundMgrNodeType6& multi = GuestRef<sound::SoundMgrNodeType6>(base);
  if (node.h.type == sound::kSoundMgrNodeSegmentType1) node.segment.memory = base + node.segment.memory;
  if (node.h.type == sound::kSoundMgrNodeMultiStream) {
    multi.segment.memory = base + multi.segment.memory;
    multi.entries = base + multi.entries;
  }

  const uint32_t slots = scratch;  // node slot, voice slot, segment copy
  const uint32_t format = scratch + 32;
  const uint32_t pull_scratch = scratch + 48;
  GuestRef<be<uint32_t>>(slots) = base;
  GuestRef<be<uint32_t>>(slots + 4) = 0;
  const uint32_t channels = data[0];
  GuestRef<sound::SoundOutFormat>(format) = sound::SoundOutFormat{sound::kSoundOutFormatPcm16, 16, channels, 48000};
  const uint32_t segment = orvix::console::GuestMalloc(sizeof(sound::SoundOutSegmentRecord));
  std::string failure;
  if (segment == 0) return "no guest memory for the segment";
  sound::SoundOutSegmentCopy(segment, slots);
  // The instance's parameters: pitch one, full level, centred.
  const uint32_t params = orvix::console::GuestMalloc(sizeof(sound::SoundPlayParams));
  if (params == 0) return "no guest memory for the parameters";
  for (uint32_t i = 0; i < sizeof(sound::SoundPlayParams); ++i) GuestRef<uint8_t>(params + i) = 0;
  GuestRef<sound::SoundPlayParams>(params).pitch = sound::kSoundOutRatioUnity;
  GuestRef<sound::SoundPlayParams>(params).pan = 64;
  if (sound::SoundOutVoiceCreateForNode(slots + 4, segment, format, slots, params) == 0) {
    const uint32_t voice = GuestRef<be<uint32_t>>(slots + 4);
    failure = node.h.type == sound::kSoundMgrNodeMultiStream ? PullUntilEnded(voice, pull_scratch, channels)
                                                           : PullNodeOutput(voice, pull_scratch);
    sound::SoundOutVoiceCallDelete(voice, sound::kSoundOutDeleteFree);
  }
  // The same blob as an XMA format description.
  const uint32_t platform = pull_scratch + 16 + kPullFrames * 4;
  for (uint32_t i = 0; i < sizeof(sound::SoundOutPlatformVoice); ++i) GuestRef<uint8_t>(platform + i) = 0;
  if (failure.empty() && sound::SoundOutXmaLoopCopy(platform, base) != 1) failure = "the loop copy did not answer 1";
  if (failure.empty() && GuestRef<sound::SoundOutPlatformVoice>(platform).submit.reserved != 0) {
    failure = "the loop copy wrote past the six regions";
  }
  orvix::console::GuestFree(params);
  orvix::console::GuestFree(segment);
  orvix::console::GuestFree(scratch);
  orvix::console::GuestFree(base);
  return failure;
}

}  // namespace tarn::test
