// Writes the seeds of the area agent fuzz target into a folder: eight little-endian ids (32
// bytes, unused ones zero), then a row of agent parameter blocks.
//   make_area_agent_seeds tools/fuzz/corpus/area_agent_fuzz
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "tools/area_data/area_data_writer.h"

namespace {

using namespace tarn::tools;

constexpr size_t kIdWords = 8;

// Collects the agents' blocks in one AreaBlock, so their ids share one table in agent order while
// their payloads follow one another.
bool WriteSeed(const std::string& path, const std::vector<AgentParamsData>& agents) {
  AreaBlock block;
  for (const AgentParamsData& a : agents) AppendAgentParams(&block, a);
  // Pads or cuts the ids to exactly eight words, so the payload starts at byte 32 whatever the
  // number of ids.
  block.words.resize(kIdWords, 0);
  std::vector<uint8_t> bytes;
  for (uint32_t w : block.words) {
    for (int i = 0; i < 4; ++i) bytes.push_back(uint8_t(w >> (8 * i)));
  }
  bytes.insert(bytes.end(), block.payload.begin(), block.payload.end());
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  // A path that cannot be opened leaves the stream failed, which gives false here.
  return bool(out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_area_agent_seeds <folder>\n");
    return 2;
  }
  const std::string folder = argv[1];
  const AgentParamsData plain{.word = 0x1234, .scalar = 2.5f};
  const AgentParamsData with_id{.word = 0x00FFFFFF, .with_id = true, .id = 0x500, .scalar = 0.5f};
  const AgentParamsData with_kind{.word = 7, .scalar = 3.0f, .with_kind = true, .kind_mask = 6, .flags = 0x0134};
  // The mask is zero but with_kind is set, so the block still has its 12 bytes: the sign bit
  // decides, not the mask's value.
  const AgentParamsData mask_zero{.word = 1, .scalar = 1.0f, .with_kind = true, .kind_mask = 0, .flags = 0xFF};
  // All 31 low bits are set, so with the id flag the first word becomes 0xFFFFFFFF.
  const AgentParamsData both{.word = 0x7FFFFFFF, .with_id = true, .id = 0x501, .scalar = -4.0f, .with_kind = true,
                             .kind_mask = 0x8000, .flags = 0x00AA};
  // Ten ids do not fit the eight words: the last two are dropped, yet all ten 8-byte blocks stay,
  // making 112 bytes in that seed. The first failed write skips the rest.
  const bool ok = WriteSeed(folder + "/plain", {plain}) && WriteSeed(folder + "/id_and_kind", {with_id, with_kind}) &&
                  WriteSeed(folder + "/mask_zero", {mask_zero}) &&
                  WriteSeed(folder + "/row_of_five", {plain, with_id, with_kind, mask_zero, both}) &&
                  WriteSeed(folder + "/more_ids_than_words", {with_id, with_id, with_id, with_id, with_id, with_id,
                                                              with_id, with_id, with_id, with_id});
  if (!ok) std::fprintf(stderr, "make_area_agent_seeds: cannot write into %s\n", folder.c_str());
  return ok ? 0 : 1;
}
