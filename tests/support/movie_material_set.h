// Material sets as a movie binding sees them: each record is a level, each of its texture stages
// a slot, and the texture a bound slot shows is the stage slot's fallback.
#pragma once

#include <cstdint>

#include "game/core/guest_ref.h"
#include "game/render/batches/render_bindings.h"
#include "game/render/material_record.h"
#include "game/render/material_set.h"
#include "game/render/movie_list_nodes.h"
#include "orvix/memory/byte_order.h"

namespace tarn::test {

// A set of `levels` records of `slots` stages each, counted `refs`; record l is shown when bit l
// of shown is set.
inline uint32_t MovieMaterialSet(uint8_t levels, uint8_t slots, uint32_t shown, uint16_t refs) {
  const uint32_t set = render::MaterialSetCreate(levels);
  if (set == 0) return 0;
  core::GuestRef<render::MaterialSet>(set).count = refs;
  for (uint32_t l = 0; l < levels; ++l) {
    const uint32_t record = render::MaterialSetRecord(set, l);
    render::MaterialStagesResize(record, slots);
    if ((shown >> l) & 1) render::MaterialRecordMarkShown(record);
  }
  return set;
}

inline render::MaterialRecord& MovieLevel(uint32_t set, uint32_t level) {
  return core::GuestRef<render::MaterialRecord>(render::MaterialSetRecord(set, level));
}

// What the slot shows in place of its stage's own texture.
inline orvix::be<uint32_t>& MovieSlotTexture(uint32_t set, uint32_t level, uint32_t slot) {
  return render::MovieBoundSlot(MovieLevel(set, level), slot)->fallback;
}

}  // namespace tarn::test
