/*
 * Loading only logs the call and yields 0, which linking takes as nothing to do; otherwise linking
 * hands each non-zero child word, with its holder, to EntryLink0462.
 */
#include "game/objects/child_link_entries.h"

#include "bridge/guest_function.h"
#include "game/core/guest_ref.h"
#include "game/core/least_form_calls.h"
#include "game/objects/creation/playback_entries.h"

namespace tarn::objects {

uint32_t EntryLoad044C(uint32_t element, uint32_t argument) {
  core::LeastFormCallLogOnce("EntryLoad044C", element, argument);
  return 0;
}
TARN_GUEST_FUNCTION(EntryLoad044C);

void EntryLink044C(uint32_t object, uint32_t /*user*/) {
  if (object == 0) return;
  const uint32_t count = core::GuestRef<ChildLinkEntry>(object).child_count;
  const uint32_t children = object + uint32_t(offsetof(ChildLinkEntry, children));
  for (uint32_t i = 0; i < count; ++i) {
    // Child 2 is read at object + 16; a zero word still uses up one of the counted places.
    const uint32_t child = core::GuestRef<be<uint32_t>>(children + 4 * i);
    if (child != 0) EntryLink0462(child, object);
  }
}
TARN_GUEST_FUNCTION(EntryLink044C);

}  // namespace tarn::objects
