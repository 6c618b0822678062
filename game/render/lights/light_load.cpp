#include "game/render/lights/light_load.h"

#include <bit>
#include <cmath>

#include "game/core/core_log.h"
#include "bridge/guest_stack_frame.h"
#include "game/core/guest_ref.h"
#include "game/core/object_directory.h"
#include "game/core/resource_registry.h"
#include "game/math/curves/curve_resource.h"
#include "game/math/ufloat16.h"
#include "game/objects/object_release.h"
#include "game/render/lights/light_copy.h"
#include "game/render/lights/loaded_record.h"
#include "game/render/resources/cube_texture_set.h"
#include "orvix/log.h"

namespace tarn::render {

using core::GuestRef;

namespace {

LoadedRecord& Light(uint32_t record) { return GuestRef<LoadedRecord>(record); }

enum class RangeWidth { kHalf, kSingle };

// What a format reads beyond the common fields.
struct FormatTraits {
  RangeWidth ranges = RangeWidth::kSingle;
  bool extra_value = true;    // 0x0800: the extra value
  bool packed_level = true;   // 0x0800 and 0x4000: the packed level
  bool option_word = false;   // after the flag word; bit 0 adds 0x0008
  bool outer_radius = false;  // read between the far and the near range instead of derived
  bool range_pairs = true;    // the six floats; otherwise the creation values, no link, load count 256
  bool render_set = true;     // type 4: a new render set and its ten parameter words
  bool pending_id = true;     // at the id cursor, before the curve id
  bool curve = true;          // an intensity curve id at the id cursor
  bool always_one = true;     // the result is 1 for every type, else only for type 3
  bool load_count = false;    // after the range pairs; 0 stands for the default
  bool set_resource = false;  // type 4: the render set resource id after the parameters
  bool link = false;          // a link object id at the id cursor, after the curve id
};

constexpr FormatTraits kFormats[] = {
    {.ranges = RangeWidth::kHalf, .extra_value = false, .packed_level = false, .range_pairs = false,
     .render_set = false, .pending_id = false, .curve = false, .always_one = false},
    {.packed_level = false, .range_pairs = false, .render_set = false, .pending_id = false, .curve = false,
     .always_one = false},
    {.range_pairs = false, .render_set = false, .pending_id = false, .curve = false, .always_one = false},
    {.range_pairs = false, .render_set = false, .pending_id = false},
    {.range_pairs = false},
    {.option_word = true},
    {},
    {.outer_radius = true},
    {.outer_radius = true, .load_count = true, .link = true},
    {.outer_radius = true, .load_count = true, .set_resource = true, .link = true},
};
static_assert(std::size(kFormats) == kLightFormatCount);

float RangeValue(core::LoadStream& s, RangeWidth width) {
  return width == RangeWidth::kHalf ? LightHalfDecode(s.U16()) : s.F32();
}

// Makes b exceed a: when a - b >= 0, b = a + eps (a NaN difference keeps b).
void MakeExceed(float a, orvix::be<float>& b) {
  if (a - float(b) >= 0.0f) b = a + kLightMinimumSpan;
}

// The readers expect a fresh light; a reload gives an earlier link back instead of leaking it.
void LinkRelease(LoadedRecord& r) {
  if (r.link_object == 0) return;
  objects::GameObjectRelease(r.link_object, 0);
  r.link_object = 0;
}

void RangesRead(LoadedRecord& r, core::LoadStream& s, const FormatTraits& f) {
  if (r.type != LightType::kSphere && r.type != LightType::kCone && r.type != LightType::kRenderSet) return;
  r.far_range = RangeValue(s, f.ranges);
  r.outer_radius = f.outer_radius ? s.F32() : float(r.far_range) * kOuterRadiusFactor;
  r.near_range = RangeValue(s, f.ranges);
  if (r.type != LightType::kCone) return;
  r.inner_angle = RangeValue(s, f.ranges);
  r.outer_angle = RangeValue(s, f.ranges);
}

void RangePairsRead(LoadedRecord& r, core::LoadStream& s, const FormatTraits& f) {
  if (f.range_pairs) {
    for (RangePair* pair : {&r.first_pair, &r.second_pair, &r.third_pair}) {
      pair->low = s.F32();
      pair->high = s.F32();
    }
    return;
  }
  r.first_pair = {kRangeLowDefault, kRangeHighDefault};
  r.second_pair = {kRangeLowDefault, kRangeHighDefault};
  r.third_pair = {kThirdLowDefault, kThirdHighDefault};
  LinkRelease(r);
  r.load_count = kLoadCountDefault;
}

// A type-4 light's new render set. Only the light's own earlier set is released: a linked light's
// chain names its top's set, which the top still holds. Without a set the words are still read.
void RenderSetRead(uint32_t record, core::LoadStream& s, const FormatTraits& f) {
  LoadedRecord& r = Light(record);
  if (r.render_set != 0) RenderSetRelease(r.render_set);
  const uint32_t set = RenderSetCreate();
  r.render_set = set;
  uint32_t words[kRenderSetParameterWords];
  for (uint32_t& w : words) w = s.U32();
  if (f.set_resource) r.render_set_id = s.U32();
  if (set == 0) return;
  RenderSet& p = GuestRef<RenderSet>(set);
  p.parameter1 = words[0];
  p.parameter2 = words[1];
  for (uint32_t i = 0; i < 4; ++i) p.parameters4to7[i] = std::bit_cast<float>(words[2 + i]);
  for (uint32_t i = 0; i < 3; ++i) p.parameters8to10[i] = std::bit_cast<float>(words[6 + i]);
  p.texture_mask = words[9];  // parameter 3 comes last
}

// An intensity curve id: all ones for none; any other goes to the registry, which fills the field
// now or when the curve has loaded, and clears it for an unknown id.
void CurveAcquire(uint32_t record, core::LoadStream& s) {
  LoadedRecord& r = Light(record);
  if (r.intensity_curve != 0) {
    math::CurveResourceRelease(r.intensity_curve);  // a reload gives the earlier curve back
    r.intensity_curve = 0;
  }
  const uint32_t id = s.Id();
  if (id == kNoLightId || !s.ok()) return;
  core::RegistryAcquireByIdOfKind(id, math::kCurveResourceType, core::RequestState::kAddReference, 0,
                                  record + uint32_t(offsetof(LoadedRecord, intensity_curve)));
}

// The link object's id; with a render set resource id (format 9, type 4) the set's texture slot is
// acquired instead, deferred to LoadedRecordResolvePending, and the link stays empty.
void LinkAcquire(uint32_t record, core::LoadStream& s) {
  LoadedRecord& r = Light(record);
  LinkRelease(r);
  const uint32_t link = s.Id();
  if (!s.ok()) return;
  const uint32_t set = r.render_set;
  if (r.type == LightType::kRenderSet && r.render_set_id != kNoLightId && set != 0) {
    RenderSet& p = GuestRef<RenderSet>(set);
    if (p.texture_slot != 0) TextureSetRelease(p.texture_slot);
    p.texture_slot = 0;
    // The cube texture set's routine fills the render set the record leads to.
    core::RegistryAcquireByIdOfKind(r.render_set_id, kCubeTextureSetType, core::RequestState::kAddReference, record,
                                    set + uint32_t(offsetof(RenderSet, texture_slot)));
    r.render_set_pending = 1;
    return;
  }
  if (core::RegistryAcquireByIdOfKind(link, objects::kGameObjectLoadKind, core::RequestState::kAddReference, 0,
                                      record + uint32_t(offsetof(LoadedRecord, link_object))) == 0) {
    r.link_object = 0;
    return;
  }
  LoadedRecordSetFlags(record, uint16_t(r.flags | LightFlags::kLinkAcquired));
}

uint32_t ReadFormat(uint32_t record, core::LoadStream& s, const FormatTraits& f) {
  LoadedRecord& r = Light(record);
  r.flags = s.U16();
  if (f.option_word && (s.U16() & kOptionWordBit) != 0) r.flags = uint16_t(r.flags | LightFlags::kOptionBit);
  r.state = s.U8();
  r.colour_word = s.U32();
  r.intensity = s.F32();
  LightColourFromWord(r.colour, r.colour_word, r.intensity);
  r.current_colour = r.colour;
  const uint16_t flags = r.flags;
  if (f.extra_value && (flags & LightFlags::kOwnsLists) != 0) {
    r.extra_value = s.F32();
    if (f.packed_level && (flags & LightFlags::kCascades) != 0) {
      const uint16_t level = s.U16();
      r.packed_level = level;
      r.loaded_packed_level = level;
    }
  }
  RangesRead(r, s, f);
  RangePairsRead(r, s, f);
  if (f.load_count) {
    const uint16_t count = s.U16();
    r.load_count = count != 0 ? count : kLoadCountDefault;
  }
  if (f.render_set && r.type == LightType::kRenderSet) RenderSetRead(record, s, f);
  if (!s.ok()) return 0;  // a cut record reaches no registry
  if (f.pending_id) r.pending_id = s.Id();
  if (f.curve) CurveAcquire(record, s);
  if (f.link) LinkAcquire(record, s);
  return f.always_one || r.type == LightType::kNoRange ? 1 : 0;
}

}  // namespace

float LightHalfDecode(uint16_t h) {
  const uint32_t sign = uint32_t(h & 0x8000) << 16;
  const uint32_t exponent = (h >> 10) & 0x1F;
  if (exponent == 0) return std::bit_cast<float>(sign);
  const uint32_t mantissa = h & 0x3FF;
  return std::bit_cast<float>(sign | ((exponent + 127 - 15) << 23) | (mantissa << 13));
}

uint32_t TypedLoad0(uint32_t record, core::LoadStream& s) { return ReadFormat(record, s, kFormats[0]); }
uint32_t TypedLoad1(uint32_t record, core::LoadStream& s) { return ReadFormat(record, s, kFormats[1]); }
uint32_t TypedLoad2(uint32_t record, core::LoadStream& s) { return ReadFormat(record, s, kFormats[2]); }
uint32_t TypedLoad3(uint32_t record, core::LoadStream& s) { return ReadFormat(record, s, kFormats[3]); }
uint32_t TypedLoad4(uint32_t record, core::LoadStream& s) { return ReadFormat(record, s, kFormats[4]); }
uint32_t TypedLoad5(uint32_t record, core::LoadStream& s) { return ReadFormat(record, s, kFormats[5]); }
uint32_t TypedLoad6(uint32_t record, core::LoadStream& s) { return ReadFormat(record, s, kFormats[6]); }
uint32_t TypedLoad7(uint32_t record, core::LoadStream& s) { return ReadFormat(record, s, kFormats[7]); }
uint32_t TypedLoad8(uint32_t record, core::LoadStream& s) { return ReadFormat(record, s, kFormats[8]); }
uint32_t TypedLoad9(uint32_t record, core::LoadStream& s) { return ReadFormat(record, s, kFormats[9]); }

void LoadedRecordResolvePending(uint32_t record) {
  LoadedRecord& r = Light(record);
  const uint32_t set = r.render_set;
  if ((r.flags & LightFlags::kLinkAcquired) != 0) {
    if (set != 0) {
      RenderSet& p = GuestRef<RenderSet>(set);
      if (p.texture_slot != 0) TextureSetRelease(p.texture_slot);
      p.texture_slot = 0;
    }
  } else if (r.pending_id != kNoLightId && r.type == LightType::kRenderSet && set != 0) {
    const uint32_t dir = *core::g_object_directory;
    const int32_t element = core::DirectoryFindId(dir, r.pending_id);
    if (element >= 0) {
      core::IdRegistry& d = GuestRef<core::IdRegistry>(dir);
      const uint32_t cursor = d.block_cursor, remainder = d.block_remainder;
      bridge::GuestStackFrame frame;
      auto size = frame.Local<orvix::be<uint32_t>>();
      const uint32_t data = core::ObjectDirectoryReadBlock(dir, uint32_t(element), size.address());
      const uint32_t id = data != 0 && uint32_t(*size) == kPendingBlockSize ? core::GuestLe32(data + 4 * kPendingResourceWord)
                                                                   : kNoLightId;
      d.block_cursor = cursor;
      d.block_remainder = remainder;
      if (id != kNoLightId) {
        RenderSet& p = GuestRef<RenderSet>(set);
        if (p.texture_slot != 0) TextureSetRelease(p.texture_slot);
        p.texture_slot = 0;
        core::RegistryAcquireByIdOfKind(id, kCubeTextureSetType, core::RequestState::kAddReference, record,
                                        set + uint32_t(offsetof(RenderSet, texture_slot)));
      }
    }
  }
  Light(record).pending_id = kNoLightId;
}

void LoadedRecordFinishLoad(uint32_t record) {
  LoadedRecord& r = Light(record);
  MakeExceed(r.inner_angle, r.outer_angle);
  MakeExceed(r.near_range, r.far_range);
  MakeExceed(r.far_range, r.outer_radius);
  MakeExceed(r.near_range, r.outer_radius);
  for (RangePair* pair : {&r.first_pair, &r.second_pair, &r.third_pair}) MakeExceed(pair->low, pair->high);
  math::UFloat16 packed;
  math::FloatToUFloat16(&packed, r.intensity);
  r.packed_intensity = packed.bits;
  LoadedRecordSetFlags(record, uint16_t(r.flags | LightFlags::kLoaded));
}

uint32_t TypedLoadDispatch(uint32_t record) {
  using Reader = uint32_t (*)(uint32_t, core::LoadStream&);
  static constexpr Reader kReaders[] = {TypedLoad0, TypedLoad1, TypedLoad2, TypedLoad3,
                                        TypedLoad4, TypedLoad5, TypedLoad6, TypedLoad7,
                                        TypedLoad8, TypedLoad9};
  core::LoadStream s = core::LoadStream::Open();
  LoadedRecord& r = Light(record);
  const uint8_t type = s.U8();
  const uint8_t format = s.U8();
  if (!s.ok()) {
    s.Commit();
    return 0;
  }
  r.type = type;
  r.pending_id = kNoLightId;
  r.render_set_id = kNoLightId;
  r.render_set_pending = 0;
  if (format >= std::size(kReaders)) {
    ORVIX_LOG_ERROR(core::CoreLog(), "TypedLoadDispatch: light {:#010x} has format {}", record, format);
    s.End("a light record of an unknown format");
    s.Commit();
    return 0;
  }
  const uint32_t result = kReaders[format](record, s);
  s.Commit();
  if (!s.ok()) return 0;
  LoadedRecordFinishLoad(record);
  return result;
}

}  // namespace tarn::render
