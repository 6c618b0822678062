#include "game/characters/owner_link.h"

#include "game/core/heap_collector.h"
#include "game/core/least_form_calls.h"

namespace tarn::characters {

void GcMarkOwnerLink(uint32_t link) {
  core::LeastFormCallRecord("GcMarkOwnerLink", link);
  core::GcVisitRecordBlock(link);
}

}  // namespace tarn::characters
