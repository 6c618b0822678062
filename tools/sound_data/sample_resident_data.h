// The sample disc's resident waves: entries of the global bank's second node array whose 16-bit
// mono samples lie in its resident group's chunk, which the manager's single-source voice reads
// from the bank's memory. The bank's tone is one; a playlist (type 5) of two more, 200 ms at
// 200 Hz and then 200 ms at 1200 Hz (whole periods of a 50 ms window, and far from the start's
// other tones, whose onsets would spread into a near band), follows the sequence's node, and the
// global bank's sixth definition of group 0 plays it. Its entries are resident so
// that the start opens no stream past the manager's limit of four.
#pragma once

#include <cstdint>
#include <vector>

#include "tools/sound_data/sample_sound_data.h"
#include "tools/sound_data/sound_data_writer.h"
#include "tools/sound_data/sound_group_writer.h"
#include "tools/sound_data/sound_package_writer.h"

namespace tarn::tools {

// The words of a bank wave entry that the described node's single-source voice reads beyond the
// output device's: its decoder (+24) and its channel count (+32).
inline constexpr uint32_t kSampleWaveDecoderWord = 24, kSampleWaveChannelsWord = 32;

inline constexpr uint32_t kSamplePlaylistEntryFrames = 9600;  // 200 ms at 48 kHz
inline constexpr double kSamplePlaylistHz[kSampleContainerEntries] = {200.0, 1200.0};
inline constexpr uint32_t SamplePlaylistEntryId(uint32_t k) { return SampleSequenceId() + 1 + k; }
inline constexpr uint32_t SamplePlaylistId() { return SamplePlaylistEntryId(kSampleContainerEntries); }
inline constexpr uint32_t SamplePlaylistDefinitionId() { return SampleSequenceDefinitionId() + 1; }
// The positional source: a looped resident wave that the moving scripted object plays attached
// to itself until its script stops it once the object is past the listener, so that the pass is
// heard however slowly the frames come. At a pitch far from every other tone of the start; whole
// periods in its intro and its loop.
inline constexpr uint32_t kSamplePositionalIntroFrames = 2400;  // 50 ms at 48 kHz
inline constexpr uint32_t kSamplePositionalLoopFrames = 4800;   // 100 ms
inline constexpr double kSamplePositionalHz = 1500.0;
inline constexpr uint32_t SamplePositionalId() { return SamplePlaylistId() + 1; }
inline constexpr uint32_t SamplePositionalDefinitionId() { return SamplePlaylistDefinitionId() + 1; }

// The ambient area's sounds: its bed, a wave that the area starts again each time it ends, and
// its one-shot, a short chirp scattered around the listener. Both are resident, at pitches far
// from every other tone of the start; their definitions play on, so that the engine's instance of
// each lasts as long as its wave, which is how the area sees it end.
inline constexpr uint32_t kSampleAmbientBedFrames = 24000;  // 500 ms at 48 kHz
inline constexpr double kSampleAmbientBedHz = 280.0;
inline constexpr uint32_t kSampleAmbientOneShotFrames = 4800;  // 100 ms
inline constexpr double kSampleAmbientOneShotHz = 1400.0;
inline constexpr uint32_t SampleAmbientBedId() { return SamplePositionalId() + 1; }
inline constexpr uint32_t SampleAmbientOneShotId() { return SampleAmbientBedId() + 1; }
inline constexpr uint32_t SampleAmbientBedDefinitionId() { return SamplePositionalDefinitionId() + 1; }
inline constexpr uint32_t SampleAmbientOneShotDefinitionId() { return SampleAmbientBedDefinitionId() + 1; }

// A resident wave entry of frames mono frames, decoded by the 16-bit little-endian PCM stage.
std::vector<uint8_t> SampleResidentWaveRecord(uint32_t id, uint32_t frames);
// frames little-endian 16-bit samples of a tone at a quarter of full scale.
std::vector<uint8_t> SampleToneBytes(double hz, uint32_t frames);
// A resident wave of a tone: its record after the section's second nodes, its samples at the
// chunk's end, named in the group's node list at their offset there.
void AppendResidentWave(SoundSectionDesc& section, SoundPackageGroupDesc& group, SoundGroupChunkDesc& chunk,
                        uint32_t id, double hz, uint32_t frames);
// A resident wave of a tone that loops: its loop word set and its split sizes giving an intro played
// once and a loop played again and again until its sound is stopped.
void AppendLoopedResidentWave(SoundSectionDesc& section, SoundPackageGroupDesc& group, SoundGroupChunkDesc& chunk,
                              uint32_t id, double hz, uint32_t intro_frames, uint32_t loop_frames);
// The playlist's entry waves (their records after the section's second nodes, their samples at
// the chunk's end, named in the group's node list at their offsets there) and the playlist node.
void AppendSamplePlaylist(SoundSectionDesc& section, SoundNodeBlobDesc& blob, SoundPackageGroupDesc& group,
                          SoundGroupChunkDesc& chunk);
// The positional source's wave: its record after the section's second nodes, its samples at the
// chunk's end.
void AppendSamplePositional(SoundSectionDesc& section, SoundPackageGroupDesc& group, SoundGroupChunkDesc& chunk);
// The ambient area's bed and one-shot waves, after the positional source's.
void AppendSampleAmbient(SoundSectionDesc& section, SoundPackageGroupDesc& group, SoundGroupChunkDesc& chunk);

}  // namespace tarn::tools
