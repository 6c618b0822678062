/*
 * Passes a clear request, with its mode, to LeastFormCallRecord under its name.
 */
#include "game/types/typed_loader_tables.h"

#include "game/core/least_form_calls.h"

namespace tarn::types {

void MediaManagerClear(uint32_t mode) { core::LeastFormCallRecord("MediaManagerClear", mode); }

}  // namespace tarn::types
