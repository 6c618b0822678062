/*
 * Answers each load request with 0, whatever the entry or request word.
 */
#include "game/core/entry_kind_loader.h"

#include "bridge/guest_function.h"

namespace tarn::core {

uint32_t CoreEntryLoad(uint32_t, uint32_t) { return 0; }
TARN_GUEST_FUNCTION(CoreEntryLoad);

}  // namespace tarn::core
