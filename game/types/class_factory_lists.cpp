#include "game/types/class_factory_lists.h"

#include "game/core/least_form_calls.h"

namespace tarn::types {

void ManagerListAddA(uint32_t factory, uint32_t object) { core::LeastFormCallRecord("ManagerListAddA", factory, object); }
void ManagerListAddB(uint32_t factory, uint32_t object) { core::LeastFormCallRecord("ManagerListAddB", factory, object); }
void ManagerListRemoveEntries(uint32_t factory, uint32_t word) {
  core::LeastFormCallRecord("ManagerListRemoveEntries", factory, word);
}

}  // namespace tarn::types
