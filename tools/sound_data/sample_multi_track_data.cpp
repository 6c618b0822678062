#include "tools/sound_data/sample_multi_track_data.h"

#include "tools/sound_data/sound_data_writer.h"
#include "tools/sound_streams/multi_track_stream.h"

namespace tarn::tools {

namespace {

constexpr uint32_t kRate = 48000;
constexpr uint32_t kPcm16Le = 1;             // the tracks' decoder kind
constexpr uint32_t kBytesPerBlock = 4096;    // of each track in a full block
constexpr uint32_t kDefaultBuffering = 0xFFFFFFFE;
constexpr uint32_t kTrackEntryBytes = 48;

// The record's words, by byte offset: the slot table and its count, present, placed (read from a
// stream), the stream's buffering, bytes and frames, and the name's offset in the blob.
constexpr size_t kSlotTable = 12, kSlotCount = 32, kPresent = 44, kPlaced = 48, kBuffering = 52, kBytes = 56,
                 kFrames = 60, kName = 72;

void Align(std::vector<uint8_t>& blob) { blob.resize((blob.size() + 3) & ~size_t(3), 0); }

}  // namespace

std::vector<uint8_t> SampleMultiTrackFile() {
  MultiTrackStreamSpec plan;
  for (const double hz : kSampleMultiTrackHz) {
    plan.setup.emplace_back();
    plan.data.push_back(SampleToneBytes(hz, kSampleMultiTrackFrames));
    plan.bytes_per_block.push_back(kBytesPerBlock);
  }
  return WriteMultiTrackStream(plan).bytes;
}

void AppendSampleMultiTrack(SoundSectionDesc& section, std::vector<uint8_t>& blob) {
  Align(blob);
  const uint32_t table = uint32_t(blob.size());
  for (uint32_t t = 0; t < kSampleMultiTracks; ++t) {
    std::vector<uint8_t> entry(kTrackEntryBytes, 0);
    PatchWord(entry, 0, kRate);
    PatchWord(entry, 4, 16);
    PatchWord(entry, 8, 1);   // mono
    PatchWord(entry, 12, kPcm16Le);
    PatchWord(entry, 24, 1);  // an output of its own
    blob.insert(blob.end(), entry.begin(), entry.end());
  }
  const uint32_t name = uint32_t(blob.size());
  for (const char* c = kSampleMultiTrackName; *c != 0; ++c) blob.push_back(uint8_t(*c));
  blob.push_back(0);
  Align(blob);

  std::vector<uint8_t> r(kSoundPackageNodeRecordBytes, 0);
  PatchWord(r, 0, SampleMultiTrackId());
  PatchWord(r, 4, 6);
  PatchWord(r, kSlotTable, table);
  PatchWord(r, kSlotCount, kSampleMultiTracks);
  PatchWord(r, kPresent, 1);
  PatchWord(r, kPlaced, 1);
  PatchWord(r, kBuffering, kDefaultBuffering);
  PatchWord(r, kBytes, uint32_t(SampleMultiTrackFile().size()));
  PatchWord(r, kFrames, kSampleMultiTrackFrames);
  PatchWord(r, kName, name);
  section.second_nodes.push_back(std::move(r));
}

}  // namespace tarn::tools
