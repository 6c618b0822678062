// The sample disc's sound data, under "sound/" where the front end's start-up looks by default:
// the data file "game.sd4" beside its folder "game/", in the package banks mode (the engine's
// "resident" mode), and the primary package file of the global bank, which the start-up loads,
// and of one level bank, which the level's switchable group 1 loads. The same sounds also come in
// the banks mode: a group table of one group per base package the front end references when it
// first opens a channel, each group naming one bank file "<bank>.bn4" of a few definitions and
// voice nodes. Each data file carries an index that lists no file, so that every bank and package
// is looked for in the data directory.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tarn::tools {

inline constexpr char kSampleSoundFolder[] = "sound/";
inline constexpr char kSampleSoundDataName[] = "game";  // the front end's default sound folder
inline constexpr uint32_t kSampleSoundDefinitionsPerBank = 2;

struct SampleSoundGroup {
  const char* group;  // a base package's name
  const char* bank;   // at most 4 characters: the bank store tells names apart by four
};
// The groups in the order of the group table, which is the base packages' order.
inline constexpr SampleSoundGroup kSampleSoundGroups[] = {
    {"global", "core"},  {"interface", "ui"},  {"player", "plyr"}, {"weapons", "weap"},
    {"vehicles", "vehi"}, {"ambience", "amb"},  {"music", "mus"},   {"voice", "vox"},
    {"footsteps", "step"}, {"impacts", "hit"}, {"creatures", "crit"}, {"misc", "misc"}};
inline constexpr uint32_t kSampleSoundGroupCount = sizeof(kSampleSoundGroups) / sizeof(kSampleSoundGroups[0]);

// Definition n (below kSampleSoundDefinitionsPerBank) of group g's bank; ascending within a bank.
inline constexpr uint32_t SampleSoundDefinitionId(uint32_t g, uint32_t n) { return 0x00050000u + (g << 8) + n + 1; }
// The voice node of group g's bank.
inline constexpr uint32_t SampleSoundNodeId(uint32_t g) { return 0x00060000u + g; }

// The package banks: the global bank holds group 0's sounds, the level bank the other groups'.
inline constexpr char kSamplePackageGlobalBank[] = "Global";
inline constexpr char kSamplePackageLevelBank[] = "group01";  // the name of switchable group 1
inline constexpr uint32_t kSamplePackageGlobalBankId = 1;
inline constexpr uint32_t kSamplePackageLevelBankId = 2;
inline constexpr uint32_t kSamplePackageGlobalBit = 0x80000000u;
inline constexpr uint32_t kSamplePackageSecondArrayBit = 0x20000000u;
inline constexpr bool SamplePackageGroupIsGlobal(uint32_t g) { return g == 0; }
// The package node of group g's sound: in its bank's first node array, in the order of the groups.
inline constexpr uint32_t SamplePackageNodeId(uint32_t g) {
  return SamplePackageGroupIsGlobal(g) ? kSamplePackageGlobalBit : g - 1;
}

// Each package bank's resident group also loads a wave, a tone the output device registers: the
// second node of the bank's second array, its samples behind the sample node's bytes in the chunk.
inline constexpr uint32_t kSamplePackageSampleBytes = 64;
inline constexpr uint32_t kSamplePackageWaveFrames = 4800;  // 100 ms at 48 kHz, mono
inline constexpr double kSamplePackageWaveHz = 440.0;
inline constexpr uint32_t kSoundPackageNodeRecordBytes = 112;
inline constexpr uint32_t SamplePackageWaveId(bool global) {
  const uint32_t first_nodes = global ? 1 : kSampleSoundGroupCount - 1;
  return (global ? kSamplePackageGlobalBit : 0) | kSamplePackageSecondArrayBit | (first_nodes + 1);
}

// Each package bank's first definition plays that wave (the global bank's: group 0's first; the
// level bank's: group 1's first): the manager starts it as a resident wave in the bank's format.
inline constexpr uint32_t SamplePackageToneDefinitionId(bool global) {
  return SampleSoundDefinitionId(global ? 0 : 1, 0);
}

// The global bank also streams: the third node of its second array is a bank wave entry marked
// streamed, whose data is the disc's file named in the section's blob (300 ms of a 660 Hz
// mono tone at a quarter of full scale, an Ogg Vorbis stream), and a third definition of group
// 0 plays it. The output device describes the wave; the manager's single-source voice reads it
// through a stream source.
inline constexpr char kSamplePackageStreamName[] = "stream01.ogg";  // under the sound folder
inline constexpr uint32_t kSamplePackageStreamFrames = 14400;         // 300 ms at 48 kHz
inline constexpr double kSamplePackageStreamHz = 660.0;
inline constexpr uint32_t SamplePackageStreamId() { return SamplePackageWaveId(true) + 1; }
inline constexpr uint32_t SamplePackageStreamDefinitionId() {
  return SampleSoundDefinitionId(0, kSampleSoundDefinitionsPerBank);
}

// The global bank also plays containers. Their streamed entries are made like the stream, each
// its own file (Ogg Vorbis, or IMA ADPCM for the switch's) of 300 ms at a quarter of full scale at
// its own frequency (whole periods of a 50 ms window, as the tone's and the stream's are), and each container's node follows its
// entries' nodes, after the stream's: a switch (type 3) of two entries keyed 0 and 1, whose
// default key 0 chooses the first; a random container (type 4) of two entries of equal weight; a
// layer (type 7) of the switch and the random container; and a sequence (type 2) of two entries.
// The fourth and fifth definitions of group 0 play the layer and the sequence; every container
// starts its entries through SoundNodePlay. The start so opens at most four streams at once, the
// manager's limit: the stream, one entry of the switch and of the random container, and the
// sequence's current entry.
inline constexpr uint32_t kSampleContainerEntries = 2;
enum class SampleCodec : uint32_t { kVorbis, kImaAdpcm };
struct SampleStreamedEntry {
  double hz;
  const char* file;  // under the sound folder
  SampleCodec codec = SampleCodec::kVorbis;
};
// The switch's entries are 4-bit IMA ADPCM streams, decoded by the manager's ADPCM stage.
inline constexpr SampleStreamedEntry kSampleSwitchEntries[kSampleContainerEntries] = {
    {360.0, "switch01.ima", SampleCodec::kImaAdpcm}, {900.0, "switch02.ima", SampleCodec::kImaAdpcm}};
inline constexpr SampleStreamedEntry kSampleRandomEntries[kSampleContainerEntries] = {{600.0, "random01.ogg"},
                                                                                      {840.0, "random02.ogg"}};
inline constexpr SampleStreamedEntry kSampleSequenceEntries[kSampleContainerEntries] = {{520.0, "sequence01.ogg"},
                                                                                        {780.0, "sequence02.ogg"}};
// A container's streamed entries are the nodes before it.
inline constexpr uint32_t SampleEntryId(uint32_t container, uint32_t k) {
  return container - kSampleContainerEntries + k;
}
inline constexpr uint32_t SampleSwitchId() { return SamplePackageStreamId() + kSampleContainerEntries + 1; }
inline constexpr uint32_t SampleRandomId() { return SampleSwitchId() + kSampleContainerEntries + 1; }
inline constexpr uint32_t SampleLayerId() { return SampleRandomId() + 1; }
inline constexpr uint32_t SampleSequenceId() { return SampleLayerId() + kSampleContainerEntries + 1; }
inline constexpr uint32_t SampleLayerDefinitionId() {
  return SampleSoundDefinitionId(0, kSampleSoundDefinitionsPerBank + 1);
}
inline constexpr uint32_t SampleSequenceDefinitionId() { return SampleLayerDefinitionId() + 1; }

// The size of the stream's file, which its wave entry gives as its data size.
uint32_t SampleStreamFileBytes();

struct SampleSoundFile {
  std::string path;  // relative to the disc's root, '/' separated
  std::vector<uint8_t> bytes;
};

// The disc's: the package-mode data file, its folder's marker file and the primary package.
std::vector<SampleSoundFile> SampleSoundFiles();
// The same sounds in the banks mode: the data file, its folder's marker file and the bank files.
std::vector<SampleSoundFile> SampleBankSoundFiles();

}  // namespace tarn::tools
