/*
 * Answers yes/no questions about the acting object for scripts, taking thresholds and the point
 * from the current thread. Each test first proves that the object record can be read, then its
 * type bits, and only then follows the data those bits promise. The answers are 0 or 1, except
 * that the character test returns what AnimHolderIsIdle gives.
 */
#include "game/natives/distance_character_natives.h"

#include "bridge/guest_function.h"
#include "game/characters/playback/anim_record.h"
#include "game/core/guest_ref.h"
#include "game/natives/anim_playback_natives.h"
#include "game/natives/current_object.h"
#include "game/natives/guest_range.h"
#include "game/natives/thread_arguments.h"
#include "game/script/message_board.h"

namespace tarn::natives {
namespace {

using Bits = objects::ObjectTypeBits;

// The acting object's animation record when it has one that can be read, else 0.
uint32_t ActingAnimRecord(uint32_t object) {
  if (!GuestReadable(object, sizeof(objects::GameObject))) return 0;
  const objects::GameObject& o = Object(object);
  if ((o.type & Bits::kAnimation) == 0) return 0;
  return GuestReadable(o.anim, sizeof(characters::AnimRecord)) ? uint32_t(o.anim) : 0;
}

bool ThreadHasPoint() {
  const uint32_t thread = CurrentThread();
  return thread != 0 && core::GuestRef<script::MessageRecord>(thread).counts.vectors > 0;
}

}  // namespace

uint32_t NativeWithinDistance() {
  const uint32_t object = ActingObject();
  if (!GuestReadable(object, sizeof(objects::GameObject)) || (Object(object).type & Bits::kPlaced) == 0) return 0;
  math::Vec3f p;
  if (!ThreadHasPoint() || !ObjectPositionRead(object, p)) return 0;
  const math::Vec3f q = ThreadPointArg();
  const float d = FusedLength(p.x - q.x, p.y - q.y, p.z - q.z);
  // The radius itself counts as within: an offset of (3, 4, 0) has length 5 and passes for an
  // argument of 5. A NaN on either side fails.
  return d <= ThreadFloatArg(0) ? 1 : 0;
}
TARN_GUEST_FUNCTION(NativeWithinDistance);

// Negates the whole answer, failures included: with no position or no point, NativeWithinDistance
// gives 0 and this gives 1.
uint32_t NativeBeyondDistance() { return (NativeWithinDistance() & 0xFF) == 0 ? 1 : 0; }
TARN_GUEST_FUNCTION(NativeBeyondDistance);

uint32_t NativeCharacterValueBelow() {
  const uint32_t record = ActingAnimRecord(ActingObject());
  if (record == 0) return 0;
  return float(core::GuestRef<characters::AnimRecord>(record).measure) < ThreadFloatArg(0) ? 1 : 0;
}
TARN_GUEST_FUNCTION(NativeCharacterValueBelow);

uint32_t NativeCharacterTest() {
  const uint32_t object = ActingObject();
  if (!GuestReadable(object, sizeof(objects::GameObject))) return 0;
  // An object without animation passes; one with the bit but an unreadable record goes on to
  // AnimHolderIsIdle with 0.
  if ((Object(object).type & Bits::kAnimation) == 0) return 1;
  return AnimHolderIsIdle(ActingAnimRecord(object));
}
TARN_GUEST_FUNCTION(NativeCharacterTest);

}  // namespace tarn::natives
