/*
 * Adds one looped tone to a bank by handing its fixed id, pitch and part lengths to the shared
 * wave helper.
 */
#include "tools/sound_data/sample_loop_data.h"

#include "tools/sound_data/sample_resident_data.h"

namespace tarn::tools {

void AppendSampleLoop(SoundSectionDesc& section, SoundPackageGroupDesc& group, SoundGroupChunkDesc& chunk) {
  AppendLoopedResidentWave(section, group, chunk, SampleLoopId(), kSampleLoopHz, kSampleLoopIntroFrames,
                           kSampleLoopFrames);
}

}  // namespace tarn::tools
