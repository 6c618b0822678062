#include "tools/sound_data/sample_sound_data.h"

#include <cmath>
#include <utility>

#include "tools/sound_data/bank_wave_writer.h"
#include "tools/sound_data/sample_loop_data.h"
#include "tools/sound_data/sample_multi_track_data.h"
#include "tools/sound_data/sample_resident_data.h"
#include "tools/sound_data/sound_data_writer.h"
#include "tools/sound_data/sound_group_writer.h"
#include "tools/sound_data/sound_package_writer.h"
#include "tools/sound_data/voice_data_writer.h"
#include "tools/sound_streams/sound_stream_writer.h"

namespace tarn::tools {

namespace {

constexpr float kSampleStreamQuality = 0.6f;
// The switch value the switch container reads: none is set, so its default key chooses.
constexpr uint32_t kSampleSwitchIndex = 0;
constexpr uint32_t kHalfWeight = 0x8000;  // 16.16

std::string Folder(const std::string& name) { return std::string(kSampleSoundFolder) + name; }

std::vector<uint8_t> Bank(uint32_t g) {
  std::vector<uint32_t> ids;
  for (uint32_t n = 0; n < kSampleSoundDefinitionsPerBank; ++n) ids.push_back(SampleSoundDefinitionId(g, n));
  return WriteSoundBank(SoundBankOf(std::move(ids), {WriteSoundVoiceNode(SampleSoundNodeId(g))}));
}

std::vector<uint8_t> DataFile(const char* mode, bool groups) {
  SoundDataDesc d;
  d.mode = mode;
  if (groups) {
    for (const SampleSoundGroup& g : kSampleSoundGroups) d.groups.push_back({g.group, {g.bank}});
  }
  // An index that lists no file: every name is unlisted, looked for in the data directory.
  d.file_index = WriteSoundFileIndex({});
  return WriteSoundDataFile(d);
}

// The data file and the marker of its folder, which the start-up checks exists.
std::vector<SampleSoundFile> DataFiles(const char* mode, bool groups) {
  const std::string name = kSampleSoundDataName;
  const std::string marker = "sample disc: sound folder\n";
  return {{Folder(name + ".sd4"), DataFile(mode, groups)},
          {Folder(name + "/readme.txt"), std::vector<uint8_t>(marker.begin(), marker.end())}};
}

constexpr uint32_t kImaAdpcm = 3, kVorbis = 4;

// Appends a stream's file name to the blob, terminated, in whole words; its offset there.
uint32_t AppendStreamName(std::vector<uint8_t>& blob, const char* name) {
  blob.resize((blob.size() + 3) & ~size_t(3), 0);
  const uint32_t offset = uint32_t(blob.size());
  for (const char* c = name; *c != 0; ++c) blob.push_back(uint8_t(*c));
  blob.resize((blob.size() + 4) & ~size_t(3), 0);
  return offset;
}

// 300 ms of a mono tone at a quarter of full scale.
std::vector<float> StreamTone(double hz) {
  std::vector<float> samples(kSamplePackageStreamFrames);
  for (uint32_t i = 0; i < kSamplePackageStreamFrames; ++i) {
    samples[i] = float(0.25 * std::sin(2.0 * M_PI * hz * i / 48000.0));
  }
  return samples;
}

// A streamed file of the tone as an Ogg Vorbis stream, which the single-source voice's Vorbis
// stage decodes.
std::vector<uint8_t> StreamFile(double hz) {
  return WriteVoiceVorbis(StreamTone(hz), 1, 48000, kSampleStreamQuality);
}

// The same tone as an IMA ADPCM stream, for the ADPCM stage.
ImaStream ImaFile(double hz) {
  ImaStreamSpec layout;
  for (const float v : StreamTone(hz)) layout.samples.push_back(int16_t(std::lround(v * 32767.0f)));
  return WriteImaAdpcmStream(layout);
}

std::vector<uint8_t> EntryFile(const SampleStreamedEntry& e) {
  return e.codec == SampleCodec::kImaAdpcm ? ImaFile(e.hz).bytes : StreamFile(e.hz);
}

// The streamed wave's entry: its data is the whole file from offset 0, its reference the name's
// offset in the blob, decoded by the Vorbis stage, buffered by the engine's default. The words
// the described node's voice reads as its channel count (+32) and decoder (+24) are set too.
std::vector<uint8_t> StreamRecord(uint32_t id, uint32_t name_offset, uint32_t file_bytes,
                                  SampleCodec codec = SampleCodec::kVorbis) {
  constexpr uint32_t kBufferingWord = 80, kStreamRefWord = 100;
  constexpr uint32_t kDefaultBuffering = 0xFFFFFFFE;
  BankWaveSpec w;
  w.id = id;
  w.frames = kSamplePackageStreamFrames;
  w.data.resize(file_bytes);  // only its size: the samples are the file's
  w.streamed = true;
  w.stream_offset = 0;
  std::vector<uint8_t> r = WriteBankWaves({w}).entries[0];
  SetBankWaveWord(r, kSampleWaveDecoderWord, codec == SampleCodec::kImaAdpcm ? kImaAdpcm : kVorbis);
  SetBankWaveWord(r, kSampleWaveChannelsWord, w.channels);
  SetBankWaveWord(r, kBufferingWord, kDefaultBuffering);
  SetBankWaveWord(r, kStreamRefWord, name_offset);
  r.resize(kSoundPackageNodeRecordBytes, 0);
  return r;
}

// A container's streamed entries, the nodes before it in the section's second array, each naming
// its file in the blob.
void AppendStreamedEntries(SoundSectionDesc& s, SoundNodeBlobDesc& blob, uint32_t container,
                           const SampleStreamedEntry (&entries)[kSampleContainerEntries]) {
  for (uint32_t k = 0; k < kSampleContainerEntries; ++k) {
    const uint32_t name = AppendStreamName(blob.bytes, entries[k].file);
    s.second_nodes.push_back(
        StreamRecord(SampleEntryId(container, k), name, uint32_t(EntryFile(entries[k]).size()), entries[k].codec));
  }
}

// A play definition of a node (type 1, its sound the node's id, which the bank's load resolves),
// at its own pitch (the factor word +16, 1.0 in 16.16); it plays on, so that every pass of the
// engine updates it.
std::vector<uint8_t> ToneDefinition(uint32_t id, uint32_t node) {
  constexpr uint32_t kUnitPitch = 0x10000;
  std::vector<uint8_t> d = WriteSoundPackageDefinition(id, 1);
  PatchWord(d, 8, node);
  PatchWord(d, 16, kUnitPitch);
  PatchWord(d, 56, 1);
  return d;
}

// The positional source's definition: word +76 set places its sound where its object is (without
// it the sound plays at the listener); word +68 is left 0, so its pitch has no Doppler shift. Its
// distance model (+28, four words) is the engine's default throughout (-2): a model of zeros would
// hold it at the level floor at every distance.
std::vector<uint8_t> PositionalDefinition() {
  constexpr uint32_t kModel = 28, kEngineDefault = 0xFFFFFFFE;
  std::vector<uint8_t> d = ToneDefinition(SamplePositionalDefinitionId(), SamplePositionalId());
  for (uint32_t k = 0; k < 4; ++k) PatchWord(d, kModel + 4 * k, kEngineDefault);
  PatchWord(d, 76, 1);
  return d;
}

// A package bank of the groups' sounds: their definitions, a plain node each in the first array,
// and in the second array the resident group's sample node and its wave, both with their data in
// the group's chunk; the global bank's blob names its stream's file.
SoundPackageBankDesc PackageBank(const char* name, bool global, uint32_t bank_id,
                                 std::vector<SoundPackageGroupDesc>* groups) {
  SoundPackageBankDesc b;
  b.name = name;
  b.global = global ? 1 : 0;
  b.bank_id = bank_id;
  SoundSectionDesc& s = b.section;
  for (uint32_t g = 0; g < kSampleSoundGroupCount; ++g) {
    if (SamplePackageGroupIsGlobal(g) != global) continue;
    for (uint32_t n = 0; n < kSampleSoundDefinitionsPerBank; ++n) {
      const uint32_t id = SampleSoundDefinitionId(g, n);
      s.definitions.push_back(id == SamplePackageToneDefinitionId(global)
                                  ? ToneDefinition(id, SamplePackageWaveId(global))
                                  : WriteSoundPackageDefinition(id, 3));
    }
    s.first_nodes.push_back(WriteSoundPlainNode(SamplePackageNodeId(g), 8));
  }
  if (global) {
    s.definitions.push_back(ToneDefinition(SamplePackageStreamDefinitionId(), SamplePackageStreamId()));
    s.definitions.push_back(ToneDefinition(SampleLayerDefinitionId(), SampleLayerId()));
    s.definitions.push_back(ToneDefinition(SampleSequenceDefinitionId(), SampleSequenceId()));
    s.definitions.push_back(ToneDefinition(SamplePlaylistDefinitionId(), SamplePlaylistId()));
    s.definitions.push_back(PositionalDefinition());
    s.definitions.push_back(ToneDefinition(SampleAmbientBedDefinitionId(), SampleAmbientBedId()));
    s.definitions.push_back(ToneDefinition(SampleAmbientOneShotDefinitionId(), SampleAmbientOneShotId()));
    s.definitions.push_back(ToneDefinition(SampleMultiTrackDefinitionId(), SampleMultiTrackId()));
    s.definitions.push_back(ToneDefinition(SampleLoopDefinitionId(), SampleLoopId()));
  }
  const uint32_t bits = global ? kSamplePackageGlobalBit : 0;
  const uint32_t resident = bits | kSamplePackageSecondArrayBit | uint32_t(s.first_nodes.size());
  s.second_nodes.push_back(WriteSoundSampleNode(resident));
  const uint32_t wave = SamplePackageWaveId(global);
  // The bank's tone: a resident wave entry with split sizes, which gives its node a voice part.
  // Its samples follow the sample node's bytes in the resident group's chunk.
  s.second_nodes.push_back(SampleResidentWaveRecord(wave, kSamplePackageWaveFrames));
  SoundPackageGroupDesc group;
  group.id = -1;
  group.nodes = {{resident, 0}, {wave, kSamplePackageSampleBytes}};
  SoundGroupChunkDesc chunk;
  chunk.kind = 1;
  chunk.bytes = std::vector<uint8_t>(kSamplePackageSampleBytes, uint8_t(bank_id));
  const std::vector<uint8_t> samples = SampleToneBytes(kSamplePackageWaveHz, kSamplePackageWaveFrames);
  chunk.bytes.insert(chunk.bytes.end(), samples.begin(), samples.end());
  if (global) {
    // Made with the section: its data is its file's, no chunk's.
    s.second_nodes.push_back(
        StreamRecord(SamplePackageStreamId(), AppendStreamName(s.blob, kSamplePackageStreamName), SampleStreamFileBytes()));
    SoundNodeBlobDesc blob{std::move(s.blob)};
    const auto container = [&](SoundNodeRecordBytes record) {
      record.resize(kSoundPackageNodeRecordBytes, 0);
      s.second_nodes.push_back(std::move(record));
    };
    AppendStreamedEntries(s, blob, SampleSwitchId(), kSampleSwitchEntries);
    std::vector<SoundSwitchEntryDesc> cases;
    for (uint32_t k = 0; k < kSampleContainerEntries; ++k) cases.push_back({SampleEntryId(SampleSwitchId(), k), k});
    container(WriteSoundSwitchNode(blob, SampleSwitchId(), cases, kSampleSwitchIndex, 0, 0));
    AppendStreamedEntries(s, blob, SampleRandomId(), kSampleRandomEntries);
    std::vector<SoundRandomEntryDesc> draws;
    for (uint32_t k = 0; k < kSampleContainerEntries; ++k) draws.push_back({SampleEntryId(SampleRandomId(), k), kHalfWeight});
    container(WriteSoundRandomNode(blob, SampleRandomId(), draws, 0, 0, 0));
    std::vector<SoundLayerEntryDesc> layers(2);
    layers[0].child = SampleSwitchId();
    layers[1].child = SampleRandomId();
    container(WriteSoundLayerNode(blob, SampleLayerId(), layers));
    AppendStreamedEntries(s, blob, SampleSequenceId(), kSampleSequenceEntries);
    container(WriteSoundSequenceNode(blob, SampleSequenceId(),
                                     {SampleEntryId(SampleSequenceId(), 0), SampleEntryId(SampleSequenceId(), 1)}));
    AppendSamplePlaylist(s, blob, group, chunk);
    AppendSamplePositional(s, group, chunk);
    AppendSampleAmbient(s, group, chunk);
    AppendSampleMultiTrack(s, blob.bytes);
    AppendSampleLoop(s, group, chunk);
    s.blob = std::move(blob.bytes);
  }
  group.chunks = {chunk};
  groups->push_back(group);
  return b;
}

std::vector<uint8_t> PrimaryPackage() {
  SoundPackageDesc p;
  std::vector<std::vector<SoundPackageGroupDesc>> groups(2);
  p.banks.push_back(PackageBank(kSamplePackageGlobalBank, true, kSamplePackageGlobalBankId, &groups[0]));
  p.banks.push_back(PackageBank(kSamplePackageLevelBank, false, kSamplePackageLevelBankId, &groups[1]));
  SoundPackageGroupsSet(p, groups);
  return WriteSoundPackage(p);
}

}  // namespace

uint32_t SampleStreamFileBytes() { return uint32_t(StreamFile(kSamplePackageStreamHz).size()); }

std::vector<SampleSoundFile> SampleSoundFiles() {
  std::vector<SampleSoundFile> files = DataFiles("resident", false);
  files.push_back({Folder(SoundPackageFileName(0)), PrimaryPackage()});
  files.push_back({Folder(kSamplePackageStreamName), StreamFile(kSamplePackageStreamHz)});
  files.push_back({Folder(kSampleMultiTrackName), SampleMultiTrackFile()});
  for (const auto* entries : {kSampleSwitchEntries, kSampleRandomEntries, kSampleSequenceEntries}) {
    for (uint32_t k = 0; k < kSampleContainerEntries; ++k) {
      files.push_back({Folder(entries[k].file), EntryFile(entries[k])});
    }
  }
  return files;
}

std::vector<SampleSoundFile> SampleBankSoundFiles() {
  std::vector<SampleSoundFile> files = DataFiles("banks", true);
  for (uint32_t g = 0; g < kSampleSoundGroupCount; ++g) {
    files.push_back({Folder(std::string(kSampleSoundGroups[g].bank) + ".bn4"), Bank(g)});
  }
  return files;
}

}  // namespace tarn::tools
