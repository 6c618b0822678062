/*
 * Gives the manager-list calls empty bodies, so calling them changes nothing.
 */
#include "game/types/class_factory_lists.h"


namespace tarn::types {

void ManagerListAddA(uint32_t, uint32_t) {}
void ManagerListAddB(uint32_t, uint32_t) {}
void ManagerListRemoveEntries(uint32_t, uint32_t) {}

}  // namespace tarn::types
