// The owner link record a game object holds at +24 and the link record it names: their collector
// marks until the character update builds the records (each visits the block once).
#pragma once

#include <cstdint>

namespace tarn::characters {

// The record and its children.
void GcMarkOwnerLink(uint32_t link);
void GcMarkLinkRecord(uint32_t record);

}  // namespace tarn::characters
