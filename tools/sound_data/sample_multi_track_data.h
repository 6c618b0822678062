// The sample disc's streamed multi-track sound: a type-6 node of the global bank's second array
// whose two mono tracks, each with an output of its own, lie interleaved in one multi-track stream
// on the disc (300 ms each at a quarter of full scale, little-endian PCM at 48 kHz, at two pitches
// far from the start's other tones). The node is made with the bank's section, as the streamed
// wave is; the global bank's definition after the ambient area's plays it.
#pragma once

#include <cstdint>
#include <vector>

#include "tools/sound_data/sample_resident_data.h"
#include "tools/sound_data/sound_package_writer.h"

namespace tarn::tools {

inline constexpr char kSampleMultiTrackName[] = "multi01.mts";  // under the sound folder
inline constexpr uint32_t kSampleMultiTrackFrames = 14400;       // 300 ms at 48 kHz
inline constexpr uint32_t kSampleMultiTracks = 2;
inline constexpr double kSampleMultiTrackHz[kSampleMultiTracks] = {1000.0, 1800.0};
inline constexpr uint32_t SampleMultiTrackId() { return SampleAmbientOneShotId() + 1; }
inline constexpr uint32_t SampleMultiTrackDefinitionId() { return SampleAmbientOneShotDefinitionId() + 1; }

// The stream's file: every track's samples split into blocks of the demultiplexer's format.
std::vector<uint8_t> SampleMultiTrackFile();
// The node's record after the section's second nodes; its track table and its file's name in the
// blob.
void AppendSampleMultiTrack(SoundSectionDesc& section, std::vector<uint8_t>& blob);

}  // namespace tarn::tools
