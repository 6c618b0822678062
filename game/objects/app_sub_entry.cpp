#include "game/objects/app_sub_entry.h"


namespace tarn::objects {

// What a sub-entry holds for the collector is not known: it is left as it is, and nothing it
// refers to is kept alive through it.
void GcMarkAppSubEntry(uint32_t) {}

}  // namespace tarn::objects
