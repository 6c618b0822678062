/*
 * Reads and writes game objects in guest memory through their type bits, which decide whether an
 * optional record is followed and where the position lies. Position writes go through
 * ObjectPositionPtr, so the two transform forms are told apart in one place. Setting a position, a
 * flag or the bounds does not run the object's update; that takes a separate call to one of the
 * two update routines.
 */
#include "game/math/object_transform.h"

#include "bridge/guest_function.h"
#include "game/core/guest_ref.h"
#include "game/core/shared_float.h"
#include "game/math/float_util.h"
#include "game/math/matrix_rows.h"
#include "game/math/types.h"
#include "game/objects/game_object.h"
#include "game/objects/object_services.h"
#include "game/render/render_object.h"

namespace tarn::math {

namespace {

using objects::GameObject;
using Bits = objects::ObjectTypeBits;

GameObject& Object(uint32_t object) { return core::GuestRef<GameObject>(object); }

inline constexpr uint32_t kLevelFull = 255;

}  // namespace

// Only the old byte is masked, so a bit in bits that lies outside mask is set too. For example
// 0x35 with mask 0x0F and bits 0x02 becomes 0x32.
void ObjectSetFlagByteMasked(uint32_t object, uint8_t bits, uint8_t mask) {
  GameObject& o = Object(object);
  o.flags11 = uint8_t((o.flags11 & ~mask) | bits);
  if (!(o.type & Bits::kPartsObject) || o.ext == 0) return;
  const uint32_t parts = core::GuestRef<objects::ObjectExtension>(o.ext).parts;
  if (parts != 0) core::GuestRef<objects::PartsObjectHead>(parts).flag_changed = 0;
}

void ObjectSetBounds(uint32_t object, uint32_t box) {
  GameObject& o = Object(object);
  if (!(o.type & Bits::kBoundsBox) || o.bounds == 0) return;
  const auto* from = &core::GuestRef<orvix::be<uint32_t>>(box);
  auto* to = &core::GuestRef<orvix::be<uint32_t>>(o.bounds);
  for (uint32_t i = 0; i < objects::kBoundsBoxBytes / 4; ++i) to[i] = from[i];
  // The change bit is raised after the six words are in place, and the OR keeps the word's other
  // bits.
  objects::ObjectCellWordStore(o, objects::ObjectCellWordLoad(o) | objects::kBoxWritten);
}

void ObjectUpdateIfMarked(uint32_t object) {
  const GameObject& o = Object(object);
  if ((o.type & Bits::kLocalBox) || (o.state & objects::ObjectStateBits::kUpdateRequest)) {
    objects::GameObjectUpdate(object, kUpdateArgument);
  }
}

void ObjectMarkAndUpdate(uint32_t object) {
  // The whole word is saved, not just the request bit, so a request that was already pending is
  // still pending afterwards. A state of 0x0003 reads 0x0013 as the update starts and 0x0003 again
  // on return.
  const uint16_t saved = Object(object).state;
  objects::ObjectStateStore(Object(object), uint16_t(saved | objects::ObjectStateBits::kUpdateRequest));
  objects::GameObjectUpdate(object, kUpdateArgument);
  objects::ObjectStateStore(Object(object), saved);
}

// There is no test for a missing record: with transform 0 the result is the bare offset, 0 or 48,
// which is why ObjectTranslate checks the transform before it calls this.
uint32_t ObjectPositionPtr(uint32_t object) {
  const GameObject& o = Object(object);
  return o.transform + PositionOffset(o.type & Bits::kFullTransform);
}

// Offset 12 directly follows the three floats of a bare position; 112 lies beyond the 64 bytes of
// the matrix.
uint32_t ObjectSavedPositionPtr(uint32_t object) {
  const GameObject& o = Object(object);
  return o.transform + ((o.type & Bits::kFullTransform) ? kMatrixSavedPositionOffset : kSavedPositionOffset);
}

void ObjectSetPosition(uint32_t object, uint32_t position) {
  const uint32_t type = Object(object).type;
  if (!(type & Bits::kPlaced)) {
    objects::GameObjectApplyTypeWord(object, type | Bits::kPlaced);
    // The services have logged a heap without room for the record: there is nowhere to write.
    if (Object(object).transform == 0) return;
  }
  const auto* from = &core::GuestRef<orvix::be<uint32_t>>(position);
  // The address is worked out only now, because applying the type word above may have given the
  // object its transform record.
  auto* to = &core::GuestRef<orvix::be<uint32_t>>(ObjectPositionPtr(object));
  // One whole store per word: the effect spawn job may read the transform meanwhile.
  for (int i = 0; i < 3; ++i) orvix::store_shared_be(to[i], uint32_t(from[i]));
}

void ObjectTranslate(uint32_t object, uint32_t delta) {
  if (Object(object).transform == 0) return;  // not placed: no position to move
  // Each component is read just before its own store, so delta may be the position itself, which
  // doubles it.
  Vec3& p = core::GuestRef<Vec3>(ObjectPositionPtr(object));
  const Vec3& d = core::GuestRef<Vec3>(delta);
  core::SharedFloatStore(p.x, p.x + d.x);
  core::SharedFloatStore(p.y, p.y + d.y);
  core::SharedFloatStore(p.z, p.z + d.z);
}

float ObjectMinScale(uint32_t object) {
  const GameObject& o = Object(object);
  if (!(o.type & Bits::kFullTransform)) return 1.0f;
  Vec3 lengths;
  Matrix44RowLengths(&core::GuestRef<Matrix44>(o.transform), &lengths);
  // A failed comparison yields b, so a NaN in x or y is passed over and only a NaN in z is
  // returned. Lengths (2, 0.5, 3) give 0.5.
  auto first_if_less = [](float a, float b) { return a < b ? a : b; };
  return first_if_less(first_if_less(lengths.x, lengths.y), lengths.z);
}

float ObjectMaxScaleB(uint32_t object) {
  const GameObject& o = Object(object);
  if (!(o.type & Bits::kFullTransform)) return 1.0f;
  Vec3 lengths;
  Matrix44RowLengths(&core::GuestRef<Matrix44>(o.transform), &lengths);
  const float lx = lengths.x, ly = lengths.y, lz = lengths.z;
  // A NaN difference fails both tests and keeps the earlier length.
  const float m = (ly - lx >= 0.0f) ? ly : lx;
  // Lengths (2, 3, 1) give m = 3, and 1 − 3 is negative, so 3 is returned. A NaN in x fails both
  // tests and is returned.
  return (lz - m >= 0.0f) ? lz : m;
}
TARN_GUEST_FUNCTION(ObjectMaxScaleB);

uint32_t ObjectSoundRecord(uint32_t object) {
  const GameObject& o = Object(object);
  // Comparing with the full mask demands both bits; a plain non-zero test would accept either one.
  constexpr uint32_t kBoth = Bits::kSoundRecord | Bits::kExtension;
  if ((o.type & kBoth) != kBoth || o.ext == 0) return 0;
  return core::GuestRef<objects::ObjectExtension>(o.ext).sound_emitter;
}

// The ends are handled apart so that the byte cast cannot wrap: 1.01 would otherwise round to 258
// and be stored as 2. In between, 0.5 gives 0.5 + 127.5 = 128.
void PartRecordSetLevel(uint32_t level_record, float fraction) {
  render::RenderObject& r = core::GuestRef<render::RenderObject>(level_record);
  if (fraction <= 0.0f) {
    r.weight = 0;
    r.weight_product = 0;
    return;
  }
  // A NaN fraction truncates to the most negative integer, whose low byte is 0.
  const uint8_t level = fraction >= 1.0f
                            ? uint8_t(kLevelFull)
                            : uint8_t(TruncateToInt32Saturated(0.5f + float(kLevelFull) * fraction));
  r.weight = level;
  r.weight_product = uint16_t(level * r.weight_scale);
}

void ObjectEmptyRoutine() {}
TARN_GUEST_FUNCTION(ObjectEmptyRoutine);

}  // namespace tarn::math
