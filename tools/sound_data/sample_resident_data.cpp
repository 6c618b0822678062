/*
 * Builds 16-bit mono tones with their node records and appends both to a bank under construction.
 * AppendResidentWave is the base step: record to the section, id and offset to the group, samples
 * to the chunk. The looped form calls it and then patches the new record, and the playlist,
 * positional and ambient functions supply their constants to these two. Section, group and chunk
 * must belong to the same bank, since the offsets noted in the group point into that chunk.
 */
#include "tools/sound_data/sample_resident_data.h"

#include <cmath>

#include "tools/sound_data/bank_wave_writer.h"

namespace tarn::tools {

namespace {

constexpr uint32_t kPcm16Le = 1;
// A wave entry's words by byte offset: the loop word, and the intro's and the loop's frames and bytes.
constexpr uint32_t kLoopWord = 52, kIntroFrames = 64, kIntroBytes = 68, kLoopFrames = 72, kLoopBytes = 76;
constexpr uint32_t kFrameBytes = 2;  // mono 16-bit

}  // namespace

std::vector<uint8_t> SampleResidentWaveRecord(uint32_t id, uint32_t frames) {
  BankWaveSpec w;
  w.id = id;
  w.frames = frames;
  w.data.resize(size_t(frames) * 2);  // the samples go into the chunk; the entry names their offset 0
  BankWaveImage image = WriteBankWaves({w});
  std::vector<uint8_t>& r = image.entries[0];
  SetBankWaveWord(r, kSampleWaveDecoderWord, kPcm16Le);
  SetBankWaveWord(r, kSampleWaveChannelsWord, w.channels);
  r.resize(kSoundPackageNodeRecordBytes, 0);  // no markers
  return r;
}

std::vector<uint8_t> SampleToneBytes(double hz, uint32_t frames) {
  std::vector<uint8_t> out;
  out.reserve(size_t(frames) * 2);
  for (uint32_t i = 0; i < frames; ++i) {
    // The phase comes from i rather than a running sum, so no error builds up and each tone starts
    // at zero. The peak is about 8192, and going through int16_t keeps the two's complement bits
    // of negative samples: -2 is stored as FE FF.
    const auto v = uint16_t(int16_t(std::lround(0.25 * 32767.0 * std::sin(2.0 * M_PI * hz * i / 48000.0))));
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
  }
  return out;
}

void AppendResidentWave(SoundSectionDesc& section, SoundPackageGroupDesc& group, SoundGroupChunkDesc& chunk,
                        uint32_t id, double hz, uint32_t frames) {
  section.second_nodes.push_back(SampleResidentWaveRecord(id, frames));
  // The offset has to be taken before the samples go in. In an empty chunk, two waves of 9600
  // frames would land at 0 and 19200.
  group.nodes.push_back({id, uint32_t(chunk.bytes.size())});
  const std::vector<uint8_t> samples = SampleToneBytes(hz, frames);
  chunk.bytes.insert(chunk.bytes.end(), samples.begin(), samples.end());
}

void AppendLoopedResidentWave(SoundSectionDesc& section, SoundPackageGroupDesc& group, SoundGroupChunkDesc& chunk,
                              uint32_t id, double hz, uint32_t intro_frames, uint32_t loop_frames) {
  AppendResidentWave(section, group, chunk, id, hz, intro_frames + loop_frames);
  // This is the record just pushed; the reference holds only while nothing more is added to
  // second_nodes. With 2400 and 4800 frames the byte sizes are 4800 and 9600, together the wave's
  // 14400 bytes.
  std::vector<uint8_t>& r = section.second_nodes.back();
  SetBankWaveWord(r, kLoopWord, 1);
  SetBankWaveWord(r, kIntroFrames, intro_frames);
  SetBankWaveWord(r, kIntroBytes, intro_frames * kFrameBytes);
  SetBankWaveWord(r, kLoopFrames, loop_frames);
  SetBankWaveWord(r, kLoopBytes, loop_frames * kFrameBytes);
}

void AppendSamplePlaylist(SoundSectionDesc& section, SoundNodeBlobDesc& blob, SoundPackageGroupDesc& group,
                          SoundGroupChunkDesc& chunk) {
  std::vector<SoundPlaylistEntryDesc> entries;
  for (uint32_t k = 0; k < kSampleContainerEntries; ++k) {
    const uint32_t id = SamplePlaylistEntryId(k);
    AppendResidentWave(section, group, chunk, id, kSamplePlaylistHz[k], kSamplePlaylistEntryFrames);
    entries.push_back({id});
  }
  SoundNodeRecordBytes node = WriteSoundPlaylistNode(blob, SamplePlaylistId(), entries);
  // Zeros fill the playlist's record up to the package's record size, as for the waves.
  node.resize(kSoundPackageNodeRecordBytes, 0);
  section.second_nodes.push_back(std::move(node));
}

void AppendSamplePositional(SoundSectionDesc& section, SoundPackageGroupDesc& group, SoundGroupChunkDesc& chunk) {
  AppendLoopedResidentWave(section, group, chunk, SamplePositionalId(), kSamplePositionalHz,
                           kSamplePositionalIntroFrames, kSamplePositionalLoopFrames);
}

void AppendSampleAmbient(SoundSectionDesc& section, SoundPackageGroupDesc& group, SoundGroupChunkDesc& chunk) {
  AppendResidentWave(section, group, chunk, SampleAmbientBedId(), kSampleAmbientBedHz, kSampleAmbientBedFrames);
  AppendResidentWave(section, group, chunk, SampleAmbientOneShotId(), kSampleAmbientOneShotHz,
                     kSampleAmbientOneShotFrames);
}

}  // namespace tarn::tools
