/*
 * Creates, resets and loads lighting records. LightingRecordEnsure puts a new record into the
 * caller's field only after LightingRecordReset has given it defaults, and LightingRecordRead
 * replaces those values with the ones from the load stream.
 */
#include "game/scene/shadows/lighting_record.h"

#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/load_stream.h"
#include "game/scene/shadows/light_accumulation.h"

namespace tarn::scene {

void LightingRecordReset(uint32_t record) {
  LightingVectorsReset(record + uint32_t(offsetof(LightingRecord, cube)));
  LightingRecord& r = core::GuestRef<LightingRecord>(record);
  r.flags = 0;
  r.light_param = kLightingZero;
  r.intensity = kLightingOne;
  r.range = kDefaultLightRange;
  r.colour = 0;
}

uint32_t LightingRecordEnsure(orvix::be<uint32_t>& field) {
  if (field == 0u) {
    const uint32_t record = core::NewLocked(sizeof(LightingRecord));
    if (record == 0) return 0;
    LightingRecordReset(record);
    field = record;
  }
  return field;
}

void LightingRecordRead(uint32_t record) {
  LightingRecord& r = core::GuestRef<LightingRecord>(record);
  core::LoadStream s = core::LoadStream::Open();
  // The reads follow the stream's order, which is not the struct's: colour and range come before
  // the light parameter and intensity. Reordering them would shift every later value.
  r.flags = s.U8();
  r.colour = s.U32Be();
  r.range = s.F32Be();
  r.light_param = s.F32Be();
  r.intensity = s.F32Be();
  r.cube.lit_point.x = s.F32Be();
  r.cube.lit_point.y = s.F32Be();
  r.cube.lit_point.z = s.F32Be();
  for (LightingVector& v : r.cube.vectors) {
    for (uint32_t j = 0; j < 3; ++j) v.v[j] = s.F32Be();
    // The stream carries no w, so this replaces the 1 that a reset leaves there.
    v.v[3] = kLightingZero;
  }
  s.Commit();
}

}  // namespace tarn::scene
