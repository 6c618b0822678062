#include "tools/sound_data/sample_loop_data.h"

#include "tools/sound_data/bank_wave_writer.h"
#include "tools/sound_data/sample_resident_data.h"

namespace tarn::tools {

namespace {

// The entry's words by byte offset: the loop word, and the two parts' frames and bytes.
constexpr uint32_t kLoopWord = 52, kIntroFrames = 64, kIntroBytes = 68, kLoopFrames = 72, kLoopBytes = 76;
constexpr uint32_t kFrameBytes = 2;  // mono 16-bit

}  // namespace

void AppendSampleLoop(SoundSectionDesc& section, SoundPackageGroupDesc& group, SoundGroupChunkDesc& chunk) {
  AppendResidentWave(section, group, chunk, SampleLoopId(), kSampleLoopHz, kSampleLoopIntroFrames + kSampleLoopFrames);
  std::vector<uint8_t>& r = section.second_nodes.back();
  SetBankWaveWord(r, kLoopWord, 1);
  SetBankWaveWord(r, kIntroFrames, kSampleLoopIntroFrames);
  SetBankWaveWord(r, kIntroBytes, kSampleLoopIntroFrames * kFrameBytes);
  SetBankWaveWord(r, kLoopFrames, kSampleLoopFrames);
  SetBankWaveWord(r, kLoopBytes, kSampleLoopFrames * kFrameBytes);
}

}  // namespace tarn::tools
