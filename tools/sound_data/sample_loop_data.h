// The sample disc's looped sound: a resident wave of the global bank whose split sizes give an
// intro part and a loop part, and whose loop word (+52) has the manager play it through the
// intro-and-loop player: the intro once, then the loop part again and again until its sound is
// stopped. One tone throughout, whole periods in each part, so that a seam would be heard as a gap
// rather than hidden in the tone; at a pitch far from the start's other tones. The global bank's
// definition after the multi-track sound's plays it.
#pragma once

#include <cstdint>

#include "tools/sound_data/sample_multi_track_data.h"
#include "tools/sound_data/sound_group_writer.h"
#include "tools/sound_data/sound_package_writer.h"

namespace tarn::tools {

inline constexpr uint32_t kSampleLoopIntroFrames = 2400;  // 50 ms at 48 kHz
inline constexpr uint32_t kSampleLoopFrames = 4800;       // 100 ms
inline constexpr double kSampleLoopHz = 1600.0;
inline constexpr uint32_t SampleLoopId() { return SampleMultiTrackId() + 1; }
inline constexpr uint32_t SampleLoopDefinitionId() { return SampleMultiTrackDefinitionId() + 1; }

// The looped wave's record after the section's second nodes, its samples at the chunk's end.
void AppendSampleLoop(SoundSectionDesc& section, SoundPackageGroupDesc& group, SoundGroupChunkDesc& chunk);

}  // namespace tarn::tools
