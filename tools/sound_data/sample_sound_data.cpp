#include "tools/sound_data/sample_sound_data.h"

#include <utility>

#include "tools/sound_data/sound_data_writer.h"

namespace tarn::tools {

namespace {

std::string Folder(const std::string& name) { return std::string(kSampleSoundFolder) + name; }

std::vector<uint8_t> Bank(uint32_t g) {
  std::vector<uint32_t> ids;
  for (uint32_t n = 0; n < kSampleSoundDefinitionsPerBank; ++n) ids.push_back(SampleSoundDefinitionId(g, n));
  return WriteSoundBank(SoundBankOf(std::move(ids), {WriteSoundVoiceNode(SampleSoundNodeId(g))}));
}

std::vector<uint8_t> DataFile() {
  SoundDataDesc d;
  d.mode = "banks";
  for (const SampleSoundGroup& g : kSampleSoundGroups) d.groups.push_back({g.group, {g.bank}});
  // An index that lists no file: every name is unlisted, looked for in the data directory.
  d.file_index = WriteSoundFileIndex({});
  return WriteSoundDataFile(d);
}

}  // namespace

std::vector<SampleSoundFile> SampleSoundFiles() {
  std::vector<SampleSoundFile> files;
  const std::string name = kSampleSoundDataName;
  files.push_back({Folder(name + ".sd4"), DataFile()});
  // The start-up checks that the folder of the data file's name exists.
  const std::string marker = "sample disc: sound folder\n";
  files.push_back({Folder(name + "/readme.txt"), std::vector<uint8_t>(marker.begin(), marker.end())});
  for (uint32_t g = 0; g < kSampleSoundGroupCount; ++g) {
    files.push_back({Folder(std::string(kSampleSoundGroups[g].bank) + ".bn4"), Bank(g)});
  }
  return files;
}

}  // namespace tarn::tools
