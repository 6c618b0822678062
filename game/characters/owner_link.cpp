/*
 * Passes an owner link or link record straight to the collector's record-block visitor.
 */
#include "game/characters/owner_link.h"

#include "game/core/heap_collector.h"

namespace tarn::characters {

void GcMarkOwnerLink(uint32_t link) {
  core::GcVisitRecordBlock(link);
}

void GcMarkLinkRecord(uint32_t record) {
  core::GcVisitRecordBlock(record);
}

}  // namespace tarn::characters
