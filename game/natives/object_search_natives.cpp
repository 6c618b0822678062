/*
 * Runs a single contact search for the acting object and hands the outcome to the script twice, as
 * the raw cursor and as the object behind it. The cursor's low byte is an index into the object's
 * own extension array.
 */
#include "game/natives/object_search_natives.h"

#include "bridge/guest_function.h"
#include "game/core/guest_ref.h"
#include "game/natives/contact_search_natives.h"
#include "game/natives/current_object.h"
#include "game/natives/thread_arguments.h"

namespace tarn::natives {

using core::GuestRef;

namespace {

// Candidate index of the acting object's candidates, or 0 past them.
uint32_t CandidateAt(uint32_t object, uint32_t index) {
  if (object == 0) return 0;
  const objects::GameObject& o = Object(object);
  if (o.ext == 0) return 0;
  const objects::ObjectExtension& x = GuestRef<objects::ObjectExtension>(o.ext);
  if (x.object_array == 0 || index >= x.object_count) return 0;
  return GuestRef<orvix::be<uint32_t>>(x.object_array + 4 * index);
}

}  // namespace

uint32_t NativeSearchObjects() {
  const uint32_t object = ActingObject();
  const uint32_t mask = uint32_t(ThreadIntArg(1));
  const uint32_t found = ContactSearchNext(kObjectSearchStart, object, mask);
  // The end bit is tested first: a finished cursor still has a low byte, which would otherwise be
  // taken for a candidate index.
  const uint32_t candidate = (found & kContactEnd) != 0 ? 0 : CandidateAt(object, found & 0xFF);
  ResultListStore(ResultList::kWords, 0, found);
  ResultListStore(ResultList::kObjects, 0, candidate);
  return candidate != 0 ? 1 : 0;
}
TARN_GUEST_FUNCTION(NativeSearchObjects);

}  // namespace tarn::natives
