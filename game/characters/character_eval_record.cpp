/*
 * Prepares evaluation records for a character, keeps their addresses valid for the collector, and
 * reads or sets the character's animated bit. CharacterEvalBind copies the object and animation
 * record out of a binding and resets frame A, so that sampling starts from a neutral pose. The
 * collector visit goes from the record into its binding and its three frames, where the event
 * count set by reset and sampling limits how many addresses are followed.
 */
#include "game/characters/character_eval_record.h"

#include "game/characters/character_record.h"
#include "game/characters/character_services.h"
#include "game/core/guest_ref.h"
#include "game/core/heap_collector.h"

namespace tarn::characters {

using core::GuestRef;

namespace {

CharacterEvalRecord& Record(uint32_t record) { return GuestRef<CharacterEvalRecord>(record); }

}  // namespace

// Clears the presence flags and counts but not the sampled values behind them, so readers must
// test a flag before using its value, as AttachmentsPoseApply does.
void PoseFrameReset(uint32_t frame) {
  PoseFrame& f = GuestRef<PoseFrame>(frame);
  f.clip_byte = 0;
  f.part_transform = 0;
  f.part_weight = 0;
  f.weight_group = 0;
  f.root.has_translation = 0;
  f.root.has_rotation = 0;
  for (BoneSample& b : f.bones) {
    b.has_translation = 0;
    b.has_rotation = 0;
    b.has_scale = 0;
    b.unused3 = 0;
  }
  for (WeightGroupSample& g : f.weight_groups) g.count = 0;
  for (AttachmentSample& a : f.attachments) {
    a.switched_on = 0;
    a.has_translation = 0;
    a.has_rotation = 0;
    a.has_scale = 0;
  }
  for (PartSample& p : f.parts) {
    // Part weights have no presence flag, so they start at the unit value and an unsampled part
    // keeps full weight.
    p.weight = kPoseUnit;
    p.transform_sampled = 0;
    p.has_translation = 0;
    p.has_rotation = 0;
    p.has_scale = 0;
  }
  // A count of 0 also puts the old event addresses out of reach of dispatch and of the collector,
  // without clearing them.
  f.event_count = 0;
}

void CharacterEvalBind(uint32_t record, uint32_t binding) {
  CharacterEvalRecord& r = Record(record);
  r.binding = binding;
  // A null binding zeroes both addresses, so the animated queries and event dispatch find no
  // character and do nothing.
  if (binding == 0) {
    r.game_object = 0;
    r.character_record = 0;
  } else {
    const AnimBinding& b = GuestRef<AnimBinding>(binding);
    r.game_object = b.game_object;
    r.character_record = b.character_record;
  }
  // The list has to be set after binding; while it is 0, list events of this record are dropped.
  r.event_list = 0;
  r.flag = 1;
  r.skeleton_flag = 1;
  r.layer_weight = kPoseUnit;
  r.layer_id = 0;
  PoseFrameReset(record + uint32_t(offsetof(CharacterEvalRecord, frame_a)));
}

void CharacterEvalGcVisit(uint32_t record) {
  // When the visit returns false the fields are left alone, so they are not relocated again.
  if (!core::GcVisitObject(record)) return;
  GcMarkValue(record + uint32_t(offsetof(CharacterEvalRecord, event_list)));
  CharacterEvalRecord& r = Record(record);
  const uint32_t binding = core::GcRelocateField(r.binding);
  // A value below the limit counts as a plain number and is not followed as a binding address.
  if (binding >= core::kGcPlainNumberLimit) AnimBindingGcRelocate(binding);
  core::GcRelocateField(r.game_object);
  core::GcRelocateField(r.character_record);
  PoseFrameGcRelocate(record + uint32_t(offsetof(CharacterEvalRecord, frame_a)));
  PoseFrameGcRelocate(record + uint32_t(offsetof(CharacterEvalRecord, frame_b)));
  PoseFrameGcRelocate(record + uint32_t(offsetof(CharacterEvalRecord, frame_c)));
}

void PoseFrameGcRelocate(uint32_t frame) {
  PoseFrame& f = GuestRef<PoseFrame>(frame);
  static_assert(kPoseEventCapacity == UINT8_MAX, "a count byte never names a row past the arrays");
  // Rows at or past the count may hold addresses from an earlier pass and must not be relocated.
  for (uint32_t i = 0; i < f.event_count; ++i) core::GcRelocateField(f.event_records[i]);
}

void AnimBindingGcRelocate(uint32_t binding) {
  // The fields are relocated in place, without descending into the records they name.
  AnimBinding& b = GuestRef<AnimBinding>(binding);
  core::GcRelocateField(b.game_object);
  core::GcRelocateField(b.character_record);
  core::GcRelocateField(b.render_object);
  core::GcRelocateField(b.skeleton);
  core::GcRelocateField(b.skin_palette);
  core::GcRelocateField(b.bone_table);
}

bool CharacterEvalAnimated(uint32_t record) {
  // A record with no character counts as not animated.
  const uint32_t character = Record(record).character_record;
  return character != 0 && (GuestRef<AnimRecord>(character).state_flags & kCharacterAnimated) != 0;
}

void CharacterEvalSetAnimated(uint32_t record) {
  const uint32_t character = Record(record).character_record;
  // The bit stays set until CharacterAnimUpdate clears it for a due character that the throttle
  // turns away.
  if (character != 0) GuestRef<AnimRecord>(character).state_flags |= kCharacterAnimated;
}

}  // namespace tarn::characters
