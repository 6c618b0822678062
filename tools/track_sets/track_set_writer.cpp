/*
 * Builds the byte bodies of curve tracks, one function per kind of track, and joins them into a
 * track set. A track function appends its keys or frames to a Bytes buffer and passes it to Body,
 * which tags it with the kind. The bodies hold no count of their own; WriteTrackSet puts each
 * one's size in the head before it.
 */
#include "tools/track_sets/track_set_writer.h"

#include <bit>
#include <cmath>

namespace tarn::tools {

namespace {

using characters::CurveTrackKind;
using characters::HermiteFlags;
using characters::TangentMode;

struct Bytes {
  std::vector<uint8_t> out;
  Bytes& U8(uint8_t v) {
    out.push_back(v);
    return *this;
  }
  // Shifts fix the byte order whatever the host's: 0x1234 becomes 34 12. U32 and F32 rest on this.
  Bytes& U16(uint16_t v) { return U8(uint8_t(v)).U8(uint8_t(v >> 8)); }
  Bytes& U32(uint32_t v) { return U16(uint16_t(v)).U16(uint16_t(v >> 16)); }
  Bytes& F32(float v) { return U32(std::bit_cast<uint32_t>(v)); }
  Bytes& Floats(const float* v, int n) {
    for (int i = 0; i < n; ++i) F32(v[i]);
    return *this;
  }
  // The high word first, each word little-endian.
  Bytes& Packed(uint64_t v) { return U32(uint32_t(v >> 32)).U32(uint32_t(v)); }
};

TrackData Body(CurveTrackKind kind, Bytes&& b) { return {uint16_t(kind), std::move(b.out)}; }

uint8_t HermiteFlagsOf(const HermiteKeyDesc& k, uint32_t previous_extra) {
  // Two bits per mode, in above out: modes 2 and 1 give 0x90. The previous key's extra size goes
  // in unshifted, at the low end.
  const uint8_t modes = uint8_t(uint8_t(k.in_mode) << 6 | uint8_t(k.out_mode) << 4);
  return uint8_t(modes | HermiteFlags::StoredTangentBytes(modes) | previous_extra / HermiteFlags::kTangentBytes);
}

}  // namespace

TrackData HermiteTrack(const std::vector<HermiteKeyDesc>& keys) {
  Bytes b;
  uint32_t previous_extra = 0;
  for (const HermiteKeyDesc& k : keys) {
    // The flags describe the key before as well, so previous_extra is updated only after they are
    // built. A key takes 7 bytes plus 4 for each stored tangent, in before out.
    const uint8_t flags = HermiteFlagsOf(k, previous_extra);
    b.U8(flags).U16(k.frame).F32(k.value);
    if (k.in_mode == TangentMode::kStored) b.F32(k.in_tangent);
    if (k.out_mode == TangentMode::kStored) b.F32(k.out_tangent);
    previous_extra = HermiteFlags::ExtraBytes(flags);
  }
  return Body(CurveTrackKind::kKeyedHermiteScalar, std::move(b));
}

TrackData DenseScalarTrack(const std::vector<float>& frames) {
  Bytes b;
  for (const float f : frames) b.F32(f);
  return Body(CurveTrackKind::kDenseScalar, std::move(b));
}

TrackData DenseVector3Track(const std::vector<TrackVec3>& frames) {
  Bytes b;
  for (const TrackVec3& f : frames) b.Floats(f.data(), 3);
  return Body(CurveTrackKind::kDenseVector3, std::move(b));
}

TrackData DenseQuatTrack(const std::vector<TrackQuat>& frames) {
  Bytes b;
  for (const TrackQuat& f : frames) b.Floats(f.data(), 4);
  return Body(CurveTrackKind::kDenseQuat, std::move(b));
}

// F32 returns an lvalue reference to the temporary, hence the move; the temporary lives until the
// full expression ends.
TrackData ConstScalarTrack(float value) { return Body(CurveTrackKind::kConstScalar, std::move(Bytes().F32(value))); }

TrackData ConstVector3Track(const TrackVec3& value) {
  return Body(CurveTrackKind::kConstVector3, std::move(Bytes().Floats(value.data(), 3)));
}

TrackData ConstQuatTrack(const TrackQuat& value) {
  return Body(CurveTrackKind::kConstQuat, std::move(Bytes().Floats(value.data(), 4)));
}

TrackData LinearScalarTrack(const std::vector<LinearKeyDesc>& keys) {
  Bytes b;
  // The zero word fills the key to 8 bytes and puts the value at offset 4.
  for (const LinearKeyDesc& k : keys) b.U16(k.frame).U16(0).F32(k.value);
  return Body(CurveTrackKind::kKeyedLinearScalar, std::move(b));
}

TrackData LinearVector3Track(const std::vector<LinearVector3KeyDesc>& keys) {
  Bytes b;
  for (const LinearVector3KeyDesc& k : keys) b.U16(k.frame).U16(0).Floats(k.value.data(), 3);
  return Body(CurveTrackKind::kKeyedLinearVector3, std::move(b));
}

TrackData KeyedPackedQuatTrack(const std::vector<PackedQuatKeyDesc>& keys) {
  Bytes b;
  for (const PackedQuatKeyDesc& k : keys) b.Packed(PackRotation(k.rotation, characters::kKeyedPackedRotation, k.frame));
  return Body(CurveTrackKind::kKeyedPackedQuat, std::move(b));
}

TrackData DensePackedQuatTrack(const std::vector<TrackQuat>& frames) {
  Bytes b;
  for (const TrackQuat& f : frames) b.Packed(PackRotation(f, characters::kDensePackedRotation));
  return Body(CurveTrackKind::kDensePackedQuat, std::move(b));
}

// Leaves out the largest component, which a reader can work out from the unit length; q is not
// normalized here, so the caller must pass a unit quaternion.
uint64_t PackRotation(const TrackQuat& q, const characters::PackedRotationLayout& layout, uint16_t frame) {
  uint32_t omitted = 0;
  for (uint32_t i = 1; i < 4; ++i) {
    if (std::fabs(q[i]) > std::fabs(q[omitted])) omitted = i;
  }
  // q and -q are the same rotation, so all signs flip when the omitted component is negative, and
  // its sign need not be stored: (0, -0.6, 0, -0.8) packs like (0, 0.6, 0, 0.8).
  const float sign = q[omitted] < 0 ? -1.0f : 1.0f;
  const uint64_t max_magnitude = (uint64_t(1) << layout.magnitude_bits) - 1;
  uint64_t bits = uint64_t(omitted) << layout.omitted_shift;
  if (layout.frame_bits != 0) bits |= uint64_t(frame & ((1u << layout.frame_bits) - 1)) << layout.frame_shift;
  for (uint32_t i = 0, k = 0; i < 4; ++i) {
    if (i == omitted) continue;
    const float c = sign * q[i];
    // k counts stored components, i all four: with 1 omitted, components 0, 2 and 3 take slots 0,
    // 1 and 2.
    const uint32_t shift = layout.SignShift(k++);
    uint64_t magnitude = uint64_t(std::nearbyint(std::fabs(c) / layout.scale));
    // A magnitude wider than its field would run into the sign bit just above it.
    if (magnitude > max_magnitude) magnitude = max_magnitude;
    bits |= uint64_t(c < 0) << shift | magnitude << (shift - layout.magnitude_bits);
  }
  return bits;
}

MaterialStream WriteTrackSet(const TrackSetDesc& d) {
  MaterialStream s;
  // A count or size given in the description replaces the real one, so a set can be made to
  // contradict its contents.
  s.U8(d.header_byte).U8(d.group_count.value_or(uint8_t(d.groups.size()))).U16(d.header_value);
  for (const TrackGroupDesc& g : d.groups) {
    s.U32(g.key).U8(g.byte).U8(g.track_count.value_or(uint8_t(g.tracks.size())));
    for (const TrackDesc& t : g.tracks) {
      // A set of one group with one ConstScalarTrack comes to 4 + 6 + 8 + 4 = 22 bytes.
      s.U32(t.key).U16(t.body.kind).U16(t.size.value_or(uint16_t(t.body.bytes.size())));
      s.bytes.insert(s.bytes.end(), t.body.bytes.begin(), t.body.bytes.end());
    }
  }
  // The ids travel in words, apart from bytes; the second is there only when set.
  s.words.push_back(d.first_id);
  if (d.second_id) s.words.push_back(*d.second_id);
  return s;
}

}  // namespace tarn::tools
