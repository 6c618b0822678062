// The world's view slot records: a view and the four object lists gathered for it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/app/world_record.h"
#include "orvix/memory/byte_order.h"

namespace tarn::physics {

using app::kViewSlotListCount;
using app::ViewSlotRecord;

// No view, four empty lists with the world list growth factor; the last 32 bytes are kept.
void ViewSlotRecordInit(uint32_t record);
// WorldSectionReleaseObjects, then frees the lists' storage and leaves them empty, so that the
// record may be reused without a new initialisation.
void ViewSlotRecordRelease(uint32_t record);

}  // namespace tarn::physics
