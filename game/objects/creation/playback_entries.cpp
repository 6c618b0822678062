/*
 * Two load routines and two link routines that do nothing but log their name and arguments: the
 * loaders return 0 without reading the element, and the link routines leave both the object and
 * the user untouched.
 */
#include "game/objects/creation/playback_entries.h"

#include "bridge/guest_function.h"
#include "game/core/least_form_calls.h"

namespace tarn::objects {

uint32_t EntryLoad0474(uint32_t element, uint32_t argument) {
  core::LeastFormCallLogOnce("EntryLoad0474", element, argument);
  return 0;
}
TARN_GUEST_FUNCTION(EntryLoad0474);

void EntryLink0474(uint32_t object, uint32_t user) { core::LeastFormCallLogOnce("EntryLink0474", object, user); }
TARN_GUEST_FUNCTION(EntryLink0474);

uint32_t EntryLoad0462(uint32_t element, uint32_t argument) {
  core::LeastFormCallLogOnce("EntryLoad0462", element, argument);
  return 0;
}
TARN_GUEST_FUNCTION(EntryLoad0462);

void EntryLink0462(uint32_t object, uint32_t user) { core::LeastFormCallLogOnce("EntryLink0462", object, user); }
TARN_GUEST_FUNCTION(EntryLink0462);

}  // namespace tarn::objects
