// A body's report block: which of its two report lists the body keeps, the marker the step resets,
// and the lists. A mode that reports puts the body's actors in the reporting collision group, so
// that the kit's contact reports between groups cover them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/math/types.h"
#include "game/physics/body_definitions.h"
#include "game/physics/physics_actor_records.h"
#include "orvix/memory/byte_order.h"

namespace tarn::physics {

using orvix::be;

// 12 bytes at VariantSlots +16.
struct ReportBlock {
  uint8_t mode;  // ReportMode
  uint8_t padding1;
  be<uint16_t> marker;
  be<uint32_t> list_a;  // core::ByteArray of ContactRecords, in modes 2 and 3
  be<uint32_t> list_b;  // core::ByteArray, in modes 1 and 2
};
static_assert(offsetof(ReportBlock, marker) == 2 && offsetof(ReportBlock, list_a) == 4);
static_assert(offsetof(ReportBlock, list_b) == 8 && sizeof(ReportBlock) == 12);
inline constexpr uint32_t kVariantSlotsReportBlockOffset = offsetof(VariantSlots, report_mode);
static_assert(offsetof(VariantSlots, report_marker) == kVariantSlotsReportBlockOffset + offsetof(ReportBlock, marker));
static_assert(offsetof(VariantSlots, report_list_a) == kVariantSlotsReportBlockOffset + offsetof(ReportBlock, list_a));
static_assert(offsetof(VariantSlots, report_list_b) == kVariantSlotsReportBlockOffset + offsetof(ReportBlock, list_b));

struct ReportMode {
  static constexpr uint8_t kNone = 0;
  static constexpr uint8_t kListB = 1;
  static constexpr uint8_t kBoth = 2;
  static constexpr uint8_t kListA = 3;
};
inline constexpr uint16_t kReportMarkerNone = 0xFFFF;

// Makes the block keep the lists of mode (made empty or freed as needed) and posts the group of
// each of the count actor records (group 2 for a mode other than 0). The same mode again does
// nothing; a mode above 3 is stored and changes no list.
void ReportBlockSetMode(uint32_t block, uint8_t mode, int32_t count, uint32_t actor_records);
// Back to mode 0: the lists freed and, when the variant state has actors, each put back in group
// 1 (none when the state's variant is past the definition's). The marker is reset in any mode.
void ReportBlockRelease(uint32_t block, uint32_t definition, uint32_t variant_state);
// Collector step: the lists, their storage and list A's two references per entry relocated.
void GcRelocateReportBlock(uint32_t block);

}  // namespace tarn::physics
