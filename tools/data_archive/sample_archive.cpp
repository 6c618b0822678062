#include "tools/data_archive/sample_archive.h"

#include <span>

#include "tools/data_archive/data_archive_writer.h"
#include "tools/data_archive/world_blocks.h"

namespace tarn::tools {

namespace {

// The start world's block is padded to this: the archive must not be smaller than the smallest one
// the reader takes.
inline constexpr uint32_t kSampleWorldBytes = 256;
inline constexpr uint32_t kControllerWordB = 0;  // the record's word from the block's word table

void PutLe32(std::vector<uint8_t>& bytes, uint32_t word) {
  for (int i = 0; i < 4; ++i) bytes.push_back(uint8_t(word >> (8 * i)));
}

}  // namespace

std::vector<uint8_t> SampleArchive(const SampleArchiveDesc& d) {
  const SampleControllerRecord& record = d.controller;
  std::vector<uint8_t> controller;
  for (uint32_t word : {record.word_a, record.start_world_id, record.linked_id, record.optional_id, record.word_c}) {
    PutLe32(controller, word);
  }
  // The start world names nothing else yet.
  WorldBlock world = WorldHeaderBlock(WorldHeaderDesc{});
  world.bytes.resize(kSampleWorldBytes, 0);
  DataArchiveWriter writer;
  if (d.world_first) writer.Add(kSampleStartWorldId, d.world_kind, world.ids, world.bytes);
  writer.Add(kSampleControllerId, kSampleControllerKind, {kControllerWordB}, controller);
  if (!d.world_first) writer.Add(kSampleStartWorldId, d.world_kind, world.ids, world.bytes);
  return writer.Build();
}

}  // namespace tarn::tools
