/*
 * Logs the mark under its own name, then passes the record's address to the collector's block
 * visit; no field is followed here.
 */
#include "game/characters/link_record_mark.h"

#include "game/core/heap_collector.h"
#include "game/core/least_form_calls.h"

namespace tarn::characters {

void GcMarkLinkRecord(uint32_t record) {
  core::LeastFormCallRecord("GcMarkLinkRecord", record);
  core::GcVisitRecordBlock(record);
}

}  // namespace tarn::characters
