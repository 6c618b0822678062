// Writes the seeds of the track-set fuzz target into a folder. A seed is the selector byte, then:
// with bit 7 set, one track (u16 kind, then its body, both little-endian as in the files); else a
// track-set entry (the ids little-endian, their number in the selector's low three bits, then the
// entry's bytes).
//   make_track_set_seeds tools/fuzz/corpus/track_set_fuzz
#include <cstdio>
#include <fstream>
#include <string>

#include "tools/track_sets/track_set_writer.h"

namespace {

using namespace tarn::tools;
using TM = tarn::characters::TangentMode;

constexpr uint8_t kTrackSelector = 0x80;

bool WriteTrack(const std::string& path, const TrackData& body) {
  std::ofstream f(path, std::ios::binary);
  const uint8_t head[3] = {kTrackSelector, uint8_t(body.kind), uint8_t(body.kind >> 8)};
  f.write(reinterpret_cast<const char*>(head), sizeof(head));
  f.write(reinterpret_cast<const char*>(body.bytes.data()), std::streamsize(body.bytes.size()));
  return bool(f);
}

TrackData EveryHermiteMode() {
  std::vector<HermiteKeyDesc> keys;
  uint16_t frame = 0;
  for (uint8_t in = 0; in < 4; ++in) {
    for (uint8_t out = 0; out < 4; ++out) {
      keys.push_back({frame, float(frame % 7), TM(in), TM(out), 0.5f, -0.5f});
      frame = uint16_t(frame + 3);
    }
  }
  return HermiteTrack(keys);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_track_set_seeds <folder>\n");
    return 2;
  }
  const std::string folder = argv[1] + std::string("/");
  const TrackQuat turn{0, 0.6f, 0, 0.8f};
  const TrackQuat other{0.48f, 0, 0.6f, 0.64f};
  const TrackData tracks[] = {
      EveryHermiteMode(),
      DenseScalarTrack({0, 1, 4, 9}),
      DenseVector3Track({{0, 1, 2}, {3, 4, 5}}),
      DenseQuatTrack({turn, {-turn[0], -turn[1], -turn[2], -turn[3]}}),
      ConstScalarTrack(2),
      ConstVector3Track({1, 2, 3}),
      ConstQuatTrack(turn),
      LinearScalarTrack({{0, 1}, {4, 3}, {9, -1}}),
      LinearVector3Track({{0, {0, 0, 0}}, {6, {1, 2, 3}}}),
      KeyedPackedQuatTrack({{0, turn}, {12, other}, {2047, turn}}),
      DensePackedQuatTrack({turn, other, turn}),
  };
  bool ok = true;
  for (const TrackData& t : tracks) ok = ok && WriteTrack(folder + "track_kind_" + std::to_string(t.kind), t);

  TrackSetDesc set;
  set.header_byte = 3;
  set.header_value = 0x1234;
  set.groups.push_back({0x10, 1, {{0x20, tracks[0], {}}, {0x1ED340D0, {}, {}}, {0x21, tracks[9], {}}}, {}});
  set.groups.push_back({0x11, 2, {{0x22, tracks[3], {}}, {0x23, tracks[8], {}}}, {}});
  set.first_id = kNoStreamId;
  ok = ok && WriteStreamSeed(folder + "set_one_id", 1, WriteTrackSet(set));
  set.second_id = kNoStreamId;
  ok = ok && WriteStreamSeed(folder + "set_two_ids", 2, WriteTrackSet(set));
  ok = ok && WriteStreamSeed(folder + "set_empty", 1, WriteTrackSet({}));
  if (!ok) std::fprintf(stderr, "make_track_set_seeds: cannot write into %s\n", folder.c_str());
  return ok ? 0 : 1;
}
