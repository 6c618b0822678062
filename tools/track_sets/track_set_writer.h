// Writes keyframe tracks in the files' byte order (little-endian), one builder per kind, and
// track-set entries as TrackSetLoad reads them: the header byte, group count and header value,
// then per group its key, byte, track count and tracks {key, kind, body size, body}; the first id
// and, when there is one, the second id on the id cursor.
//   TrackSetDesc set;
//   set.groups.push_back({0x10, 0, {{0x20, HermiteTrack({{0, 1.0f}, {10, 2.0f}})}}});
//   MaterialStream s = WriteTrackSet(set);
//   archive.Add(0x100, kTrackSetTypeCode, s.words, s.bytes);
// Rotations are packed with the largest component left out and made non-negative. A desc's
// counts and sizes follow from its contents unless set: tests of damaged data set them.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "game/characters/playback/curve_track_format.h"
#include "tools/material_stream/material_stream_writer.h"

namespace tarn::tools {

inline constexpr uint16_t kTrackSetTypeCode = 0x05C9;

using TrackVec3 = std::array<float, 3>;
using TrackQuat = std::array<float, 4>;  // x, y, z, w

struct TrackData {
  uint16_t kind = 0;
  std::vector<uint8_t> bytes;
};

struct HermiteKeyDesc {
  uint16_t frame = 0;
  float value = 0;
  characters::TangentMode in_mode = characters::TangentMode::kLinear;
  characters::TangentMode out_mode = characters::TangentMode::kLinear;
  float in_tangent = 0;   // written in mode kStored
  float out_tangent = 0;  // written in mode kStored
};
struct LinearKeyDesc {
  uint16_t frame = 0;
  float value = 0;
};
struct LinearVector3KeyDesc {
  uint16_t frame = 0;
  TrackVec3 value{};
};
struct PackedQuatKeyDesc {
  uint16_t frame = 0;  // at most 2047
  TrackQuat rotation{};
};

TrackData HermiteTrack(const std::vector<HermiteKeyDesc>& keys);
TrackData DenseScalarTrack(const std::vector<float>& frames);
TrackData DenseVector3Track(const std::vector<TrackVec3>& frames);
TrackData DenseQuatTrack(const std::vector<TrackQuat>& frames);
TrackData ConstScalarTrack(float value);
TrackData ConstVector3Track(const TrackVec3& value);
TrackData ConstQuatTrack(const TrackQuat& value);
TrackData LinearScalarTrack(const std::vector<LinearKeyDesc>& keys);
TrackData LinearVector3Track(const std::vector<LinearVector3KeyDesc>& keys);
TrackData KeyedPackedQuatTrack(const std::vector<PackedQuatKeyDesc>& keys);
TrackData DensePackedQuatTrack(const std::vector<TrackQuat>& frames);

// The 64-bit packing of a unit rotation (kind 9 with its frame, kind 10 with frame 0).
uint64_t PackRotation(const TrackQuat& q, const characters::PackedRotationLayout& layout, uint16_t frame = 0);

struct TrackDesc {
  uint32_t key = 0;
  TrackData body;
  std::optional<uint16_t> size;  // else the body's length
};
struct TrackGroupDesc {
  uint32_t key = 0;
  uint8_t byte = 0;
  std::vector<TrackDesc> tracks;
  std::optional<uint8_t> track_count;  // else the number of tracks
};
struct TrackSetDesc {
  uint8_t header_byte = 0;
  uint16_t header_value = 0;
  std::vector<TrackGroupDesc> groups;
  std::optional<uint8_t> group_count;  // else the number of groups
  uint32_t first_id = kNoStreamId;
  std::optional<uint32_t> second_id;  // written (format value 2) when set
};

MaterialStream WriteTrackSet(const TrackSetDesc& d);

}  // namespace tarn::tools
