/*
 * Overwrites one light record with another's state, or rebuilds a record's intensity and colour
 * from its stored packed values. In a copy, plain fields are assigned, while the link object and
 * the curve are counted references: the target releases what it held and adds one to the count of
 * what it takes. Restoring needs the packed intensity and the colour word to be set already, and
 * works out the intensity before the colour that depends on it.
 */
#include "game/render/lights/light_copy.h"

#include "game/core/guest_ref.h"
#include "game/math/curves/curve_resource.h"
#include "game/math/types.h"
#include "game/math/ufloat16.h"
#include "game/objects/game_object.h"
#include "game/objects/object_release.h"

namespace tarn::render {

using core::GuestRef;
using orvix::be;

// Word 0xFF804020 at intensity 2 gives red 128/255 * 2, about 1.004, green 0.502, blue 0.251 and
// alpha 1. Colours may pass 1, as nothing is clamped.
void LightColourFromWord(LightColour& colour, uint32_t word, float intensity) {
  const auto channel = [word](uint32_t shift) { return float((word >> shift) & 0xFF) * kLightColourByteScale; };
  colour.r = channel(16) * intensity;
  colour.g = channel(8) * intensity;
  colour.b = channel(0) * intensity;
  colour.a = channel(24);
}

namespace {

void CopyParameters(LoadedRecord& t, const LoadedRecord& s) {
  t.type = s.type;
  t.flags = s.flags;
  t.state = s.state;
  t.colour = s.colour;
  t.intensity = s.intensity;
  t.extra_value = s.extra_value;
  t.inner_angle = s.inner_angle;
  t.outer_angle = s.outer_angle;
  t.near_range = s.near_range;
  t.far_range = s.far_range;
  t.first_pair = s.first_pair;
  t.second_pair = s.second_pair;
  t.third_pair = s.third_pair;
}

void Hold(uint32_t counted) {
  be<uint16_t>& count = GuestRef<objects::GameObject>(counted).count;
  count = uint16_t(count + 1);
}

// target's link becomes link (held once more), the old one released.
void Relink(LoadedRecord& t, uint32_t link) {
  // The new link is held before the old one is released, so relinking the same object never takes
  // away its last reference.
  if (link != 0) Hold(link);
  const uint32_t old = t.link_object;
  if (old != 0) objects::GameObjectRelease(old, 0);
  t.link_object = link;
}

void CopyCurve(LoadedRecord& t, const LoadedRecord& s) {
  if (t.intensity_curve != 0) math::CurveResourceRelease(t.intensity_curve);
  t.colour_word = s.colour_word;
  const uint32_t curve = s.intensity_curve;
  t.intensity_curve = curve;
  if (curve != 0) {
    be<uint16_t>& count = GuestRef<math::CurveResource>(curve).reference_count;
    count = uint16_t(count + 1);
  }
}

}  // namespace

void LoadedObjectUpdate(uint32_t target, uint32_t source, uint32_t object) {
  if (target == source) return;
  LoadedRecord& t = GuestRef<LoadedRecord>(target);
  const LoadedRecord& s = GuestRef<LoadedRecord>(source);
  CopyParameters(t, s);
  t.render_set_pending = 0;
  // The source's render set resource id is not taken over; the target is left with none and
  // nothing pending.
  t.render_set_id = kNoLightId;
  t.packed_intensity = s.packed_intensity;
  Relink(t, s.link_object);
  t.load_count = s.load_count;
  if (s.type == LightType::kRenderSet && object != 0 && s.link_object == 0) Relink(t, object);
  t.outer_radius = s.outer_radius;
  CopyCurve(t, s);
  // A target without a matrix takes the source's address, so both records then name the same
  // matrix. Otherwise the contents are copied and the target keeps its own storage.
  if (t.matrix == 0) {
    t.matrix = s.matrix;
  } else if (s.matrix != 0) {
    GuestRef<math::Matrix44>(t.matrix) = GuestRef<math::Matrix44>(s.matrix);
  }
}

void LoadedRecordRestore(uint32_t record) {
  LoadedRecord& r = GuestRef<LoadedRecord>(record);
  const uint16_t packed = r.packed_intensity;
  const float intensity = packed == 0 ? kLightZeroValue : math::UFloat16ToFloat(packed);
  r.intensity = intensity;
  r.cleared_word = 0;
  // Only the base colour is rebuilt; the current colour follows at the next
  // LoadedRecordFrameUpdate.
  LightColourFromWord(r.colour, r.colour_word, intensity);
  r.packed_level = r.loaded_packed_level;
}

}  // namespace tarn::render
