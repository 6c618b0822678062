// Marks a material's passes so that the device shows which one a material pass set up: each pass
// record binds kPassMarkState to its own address, which no draw code sets. The state's value at a
// draw is then the pass set up last, and the number of its sets the number of passes set up.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "game/core/guest_ref.h"
#include "game/render/material_record.h"
#include "game/render/material_set.h"

namespace tarn::render::test {

inline constexpr uint32_t kPassMarkState = 324;

// Appends the mark to the pass record's bindings, after those it holds.
inline void MarkPass(uint32_t record) {
  const uint8_t n = core::GuestRef<MaterialRecord>(record).binding_count;
  MaterialBindingsResize(record, uint8_t(n + 1));
  const MaterialRecord& r = core::GuestRef<MaterialRecord>(record);
  ASSERT_EQ(r.binding_count, n + 1);
  core::GuestRef<RenderStateBinding>(MaterialBindingAddress(r.bindings, n)) = {kPassMarkState, record};
}

// Marks every pass record of the material set; answers the set.
inline uint32_t MarkPasses(uint32_t set) {
  const uint32_t passes = core::GuestRef<MaterialSet>(set).record_count;
  for (uint32_t p = 0; p < passes; ++p) MarkPass(MaterialSetRecord(set, p));
  return set;
}

}  // namespace tarn::render::test
