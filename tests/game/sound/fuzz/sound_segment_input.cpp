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
#include "game/sound/voices/sound_buffer_pool.h"
#include "game/sound/voices/sound_mem_buffer.h"
#include "game/sound/voices/sound_packet_queue.h"
#include "game/sound/voices/sound_track_demux.h"
#include "game/sound/voices/sound_track_mix_node.h"
#include "game/sound/voices/sound_track_output_node.h"
#include "game/sound/voices/sound_voice_least.h"
#include "game/sound/voices/sound_vorbis_voice.h"
#include "orvix/console/heaps.h"
#include "tests/support/guest_program.h"

namespace tarn::test {

namespace {

using core::GuestRef;
using orvix::be;

constexpr uint32_t kPullFrames = 64;
constexpr uint32_t kMostTracks = 11;
// A segment may name any readable guest memory, not only the blob's: runs longer than this many
// pulls are not followed to their end.
constexpr uint32_t kMaxPulls = 4096;

// Track `track` of a node pulled for as long as it delivers: every pull within its request and
// with a status of the stages'. Its data may decode to any length, so a run past the pull limit is
// not followed further.
std::string PullNodeOutput(uint32_t node, uint32_t track, uint32_t scratch) {
  const uint32_t output = sound::SoundOutVoiceCallGetSource(node, track);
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
  sound::SoundMemBufferTableStaticInit();
  sound::SoundBufferPoolTablesStaticInit();
  sound::SoundPacketQueueTableStaticInit();
  sound::SoundTrackDemuxTableStaticInit();
  sound::SoundMultiTrackMixNodeTableStaticInit();
  sound::SoundMultiTrackOutTableStaticInit();
}

}  // namespace

std::string SoundSegmentInputRun(const uint8_t* data, size_t size) {
  if (size < 1 + sizeof(sound::SoundMgrNodeType1) || size > kSoundSegmentInputMaxBytes) return "";
  GuestProgram program("sound_segment_fuzz");
  sound::SoundOutNodeTablesStaticInit();
  sound::SoundOutBaseTablesStaticInit();
  sound::SoundDecoderDescriptionStaticInit();
  StageTablesInit();
  const uint32_t bytes = uint32_t(size - 1);
  const uint32_t base = orvix::console::GuestMalloc(bytes);
  const uint32_t scratch = orvix::console::GuestMalloc(64 + kPullFrames * 4 + sizeof(sound::SoundOutPlatformVoice));
  // One format and one parameter record for each track a type-6 node may have.
  const uint32_t formats = orvix::console::GuestMalloc(kMostTracks * sizeof(sound::SoundOutFormat));
  const uint32_t params = orvix::console::GuestMalloc(kMostTracks * sizeof(sound::SoundPlayParams));
  if (base == 0 || scratch == 0 || formats == 0 || params == 0) return "no guest memory for the blob";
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
  const uint32_t pull_scratch = scratch + 48;
  GuestRef<be<uint32_t>>(slots) = base;
  GuestRef<be<uint32_t>>(slots + 4) = 0;
  const uint32_t channels = data[0];
  const uint32_t segment = orvix::console::GuestMalloc(sizeof(sound::SoundOutSegmentRecord));
  std::string failure;
  if (segment == 0) return "no guest memory for the segment";
  sound::SoundOutSegmentCopy(segment, slots);
  // Every track's format and parameters: pitch one, full level, centred.
  for (uint32_t t = 0; t < kMostTracks; ++t) {
    GuestRef<sound::SoundOutFormat>(formats + t * uint32_t(sizeof(sound::SoundOutFormat))) =
        sound::SoundOutFormat{sound::kSoundOutFormatPcm16, 16, channels, 48000};
    sound::SoundOutSettingsDefaults(params + t * uint32_t(sizeof(sound::SoundPlayParams)));
  }
  if (sound::SoundOutVoiceCreateForNode(slots + 4, segment, formats, slots, params) == 0) {
    const uint32_t voice = GuestRef<be<uint32_t>>(slots + 4);
    // A node's outputs: one per track of a multi-track output node, one for every other node.
    const uint32_t outputs = std::clamp<uint32_t>(GuestRef<sound::SoundOutVoiceBase>(voice).stream_count, 1, kMostTracks);
    for (uint32_t t = 0; t < outputs && failure.empty(); ++t) failure = PullNodeOutput(voice, t, pull_scratch);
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
  orvix::console::GuestFree(formats);
  orvix::console::GuestFree(segment);
  orvix::console::GuestFree(scratch);
  orvix::console::GuestFree(base);
  return failure;
}

}  // namespace tarn::test
