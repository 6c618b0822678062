/*
 * Checks float parameter quads, converts them to fixed-point records and spreads a record over a
 * play block's distance entries. Two integer markers steer the conversion: -1 stays in a record as
 * unset, while -2 asks for the default record's field and is replaced by it. Validation reports
 * the first broken rule but does not stop a conversion, which applies its own tests to each field.
 */
#include "game/sound/api_a/sound_param_quads.h"

#include "bridge/guest_stack_frame.h"
#include "game/core/guest_ref.h"
#include "game/sound/api_a/sound_heap.h"
#include "game/sound/core/sound_timer.h"
#include "orvix/log.h"
#include "orvix/registration/guest_function.h"

namespace tarn::sound {

namespace {

using core::GuestRef;

constexpr uint32_t kReportInvalidQuad = 8;
constexpr int32_t kUnsetField = -1;
constexpr int32_t kDefaultField = -2;

// An exact comparison: -0.5 counts as a set value.
bool Set(float v) { return v != kSoundUnsetMarker; }

uint32_t Refuse(uint32_t error, uint32_t rule) {
  GuestRef<be<uint32_t>>(error) = (*g_sound_quad_errors)[rule];
  return 0;
}

// Every -2 field takes the default record's field of its position.
void FillDefaults(SoundParamRecord& r) {
  // A record of {-2, 500, -2, -1} takes words 0 and 2 from the defaults and keeps 500 and -1.
  const SoundParamRecord& defaults = *g_sound_default_params;
  for (uint32_t i = 0; i < 4; ++i) {
    if (r.words[i] == kDefaultField) r.words[i] = int32_t(defaults.words[i]);
  }
}

// The record an action of a play type carries, or all -2.
SoundParamRecord ActionRecord(uint32_t action) {
  SoundParamRecord r{{kDefaultField, kDefaultField, kDefaultField, kDefaultField}};
  const auto* type = core::GuestRecordOrNull<be<uint32_t>>(action + 4);
  if (action == 0 || type == nullptr) return r;
  // An offset of 0 means the type carries no record. Type 1 has it at action + 28, types 5, 6, 7
  // and 9 at action + 24; other types return the all -2 record.
  uint32_t at = 0;
  if (*type == 1) at = 28;
  if ((*type >= 5 && *type <= 7) || *type == 9) at = 24;
  if (at == 0) return r;
  if (const auto* carried = core::GuestRecordOrNull<SoundParamRecord>(action + at)) r = *carried;
  return r;
}

}  // namespace

uint32_t SoundParamQuadValidate(uint32_t quad, uint32_t error) {
  GuestRef<be<uint32_t>>(error) = 0;
  const SoundParamQuad& q = GuestRef<SoundParamQuad>(quad);
  const float a = q.a, b = q.b, c = q.c, d = q.d;
  const bool both = Set(c) && Set(d);
  // The order of the tests decides which error is reported, and the error index does not follow
  // it. {-1, -1, 5, 3} breaks several rules but gets error word 0, because the reversed range is
  // tested before the missing a.
  if (both && d < c) return Refuse(error, 0);
  if (!Set(a)) return Refuse(error, 1);
  if (a <= kSoundZero) return Refuse(error, 5);
  if (Set(b) && b < a) return Refuse(error, 4);
  if (Set(c) != Set(d)) return Refuse(error, 2);
  if (both && (d <= c || c < a)) return Refuse(error, 3);
  return 1;
}

void SoundParamQuadToRecord(uint32_t quad, uint32_t record) {
  {
    bridge::GuestStackFrame frame;
    const auto error = frame.Local<be<uint32_t>>();
    if (SoundParamQuadValidate(quad, error.address()) == 0) {
      ORVIX_LOG_DEBUG(orvix::log::core(), "sound parameters: quad {:08X} breaks rule {:08X}", quad, uint32_t(*error));
      SoundSlotFlagSettle(kReportInvalidQuad);
    }
  }
  const SoundParamQuad& q = GuestRef<SoundParamQuad>(quad);
  const float a = q.a, b = q.b, c = q.c, d = q.d;
  SoundParamRecord r;
  r.words[0] = Set(a) ? SoundFixedFromFloat(a) : 0;
  r.words[1] = Set(b) ? SoundFixedFromFloat(b) : kUnsetField;
  // Stricter than the validation, which lets c equal a: such a quad is valid, yet its c and d are
  // both stored as -1. One bad end drops the whole range.
  const bool range = Set(c) && Set(d) && c < d && c > a;
  r.words[2] = range ? SoundFixedFromFloat(c) : kUnsetField;
  r.words[3] = range ? SoundFixedFromFloat(d) : kUnsetField;
  // Unset fields are 0 or -1 by now, so this changes a field only where the scaling itself gave
  // -2.
  FillDefaults(r);
  GuestRef<SoundParamRecord>(record) = r;
}

void SoundParamBlockSetRecords(uint32_t action, uint32_t block) {
  SoundPlayParams& p = GuestRef<SoundPlayParams>(block);
  p.distance_override_count = kSoundSlotOverrideEntries;
  // Runs for each action, even one without a record: entry fields left at -1 become requests for
  // the default.
  for (SoundDistanceOverride& e : p.distance_overrides) {
    for (auto& w : e.model.words) {
      if (w == kUnsetField) w = kDefaultField;
    }
  }
  SoundParamRecord carried = ActionRecord(action);
  bool any = false;
  // Must be tested before FillDefaults, which replaces the -2 fields that mark an action without a
  // record. Returning here leaves the block's flags and current distance as they were.
  for (const auto& w : carried.words) any = any || w != kDefaultField;
  if (!any) return;
  FillDefaults(carried);
  p.distance_override_count = kSoundSlotOverrideEntries;
  for (uint32_t i = 0; i < kSoundSlotOverrideEntries; ++i) p.distance_overrides[i] = SoundDistanceOverride{i, carried};
  p.flags = p.flags | kSoundParamsFromRecords;
  p.distance = carried;
}

TARN_GUEST_FUNCTION(SoundParamQuadValidate, 82378568);
TARN_GUEST_FUNCTION(SoundParamQuadToRecord, 82378698);
TARN_GUEST_FUNCTION(SoundParamBlockSetRecords, 82378800);

}  // namespace tarn::sound
