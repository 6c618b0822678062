// The collector's mark of a link record (the kind of record a game object's owner link names),
// until the character update builds the record.
#pragma once

#include <cstdint>

namespace tarn::characters {

// The record's block marked once; its call recorded.
void GcMarkLinkRecord(uint32_t record);

}  // namespace tarn::characters
