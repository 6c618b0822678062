// Writes the seeds of the sound node build fuzz target into a folder: a record count byte, the
// node records, then the blob their tables lie in.
//   make_sound_node_seeds tools/fuzz/corpus/sound_node_build_fuzz
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "tools/sound_data/sound_data_writer.h"

namespace {

using namespace tarn::tools;

// The count byte holds one less than the number of records, so 4 records write 3 and one byte
// covers 1 to 256; the list must not be empty. Neither the records nor the blob carry a length:
// the blob is whatever follows the last record.
bool Seed(const std::string& path, const std::vector<SoundNodeRecordBytes>& records, const SoundNodeBlobDesc& blob) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.put(char(records.size() - 1));
  for (const SoundNodeRecordBytes& r : records) out.write(reinterpret_cast<const char*>(r.data()), std::streamsize(r.size()));
  out.write(reinterpret_cast<const char*>(blob.bytes.data()), std::streamsize(blob.bytes.size()));
  return bool(out);
}

SoundLayerEntryDesc Entry(uint32_t child, int32_t bit, std::vector<SoundModifierDesc> modifiers) {
  SoundLayerEntryDesc e;
  e.child = child;
  e.condition_bit = bit;
  e.modifiers = std::move(modifiers);
  return e;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_sound_node_seeds <folder>\n");
    return 2;
  }
  const std::string folder = argv[1];
  SoundNodeBlobDesc layer_blob;
  SoundModifierDesc pitch;
  pitch.target = 1;
  pitch.points = {{0, 0x10000}, {100, 0x20000}};
  SoundModifierDesc level;
  level.variable = 3;
  level.points = {{-10, -0x100000}, {0, 0}, {10, 0x10000}};
  std::vector<SoundNodeRecordBytes> layer = {WriteSoundVoiceNode(0), WriteSoundVoiceNode(1, -0x10000)};
  // The layer names voice 1 twice and voice 0 once, under condition bits -1, 4 and 40, the last of
  // them past the end of a 32-bit word.
  layer.push_back(WriteSoundLayerNode(layer_blob, 2, {Entry(1, -1, {pitch, level}), Entry(0, 4, {}), Entry(1, 40, {level})}));
  SoundNodeBlobDesc seq_blob;
  std::vector<SoundNodeRecordBytes> seq = {WriteSoundVoiceNode(0)};
  // The containers nest through lower ids: random 3 names switch 2, which names sequence 1, which
  // lists voice 0 four times. All three are written against seq_blob, so that same blob has to go
  // into the file with them.
  seq.push_back(WriteSoundSequenceNode(seq_blob, 1, {0, 0, 0, 0}, 1, 1, 2, 1));
  seq.push_back(WriteSoundSwitchNode(seq_blob, 2, {{0, 3}, {1, 5}}, 2, 3, 1));
  seq.push_back(WriteSoundRandomNode(seq_blob, 3, {{0, 0x8000, 0}, {2, 0x8000, 1}}, 0x4000, 0, 0));
  SoundNodeBlobDesc list_blob;
  std::vector<SoundNodeRecordBytes> list = {WriteSoundVoiceNode(0), WriteSoundVoiceNode(1)};
  // Random 3 draws from playlist 2 as well as from both voices, so each voice is reachable
  // directly and through the playlist.
  list.push_back(WriteSoundPlaylistNode(list_blob, 2, {{0}, {1, 1, 0}, {0, 0, 1}}, 1, 1));
  list.push_back(WriteSoundRandomNode(list_blob, 3, {{2}, {0}, {1}}, 0, 1, 1));
  const bool ok = Seed(folder + "/layer-modifiers", layer, layer_blob) &&
                  Seed(folder + "/sequence-switch-random", seq, seq_blob) &&
                  Seed(folder + "/playlist-shuffle", list, list_blob);
  return ok ? 0 : 1;
}
