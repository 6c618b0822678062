/*
 * Records a reset call by name; the table itself stays untouched.
 */
#include "game/characters/entry_handle_table.h"

#include "game/core/least_form_calls.h"

namespace tarn::characters {

void EntryHandleTableReset() { core::LeastFormCallRecord("EntryHandleTableReset", 0); }

}  // namespace tarn::characters
