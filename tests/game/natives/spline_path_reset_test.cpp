// The path natives' reset: arrays emptied without freeing their storage, supplied tangents kept.
#include "game/natives/spline_path_reset.h"

#include <gtest/gtest.h>

#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/math/curves/spline_path.h"
#include "orvix/console/memory_routines.h"
#include "tests/support/heap_fixture.h"

namespace tarn::natives {
namespace {

class SplinePathResetTest : public test::GameHeapTest {};

TEST_F(SplinePathResetTest, EmptiesThePositionsAndLengthsAndComputedTangents) {
  for (uint8_t computed : {uint8_t(0), uint8_t(1)}) {
    const uint32_t path = core::NewLocked(sizeof(math::SplinePath));
    // The fill gives every field a value other than zero, so a zero found later was written by the
    // reset. It must come before the fields set below, which it would overwrite.
    orvix::console::GuestMemset(path, 0xAB, sizeof(math::SplinePath));
    math::SplinePath& p = At<math::SplinePath>(path);
    p.tangents_computed = computed;
    p.steps = 64;
    p.reference_count = 3;
    SplinePathReset(path);
    for (const core::ShortArray* a : {&p.position_refs, &p.positions, &p.lengths}) {
      EXPECT_EQ(a->data, 0u);
      EXPECT_EQ(a->capacity, 0);
      EXPECT_EQ(a->count, 0);
    }
    // Computed tangents lose their data pointer, while supplied ones still show the fill pattern.
    EXPECT_EQ(p.tangents.data == 0u, computed != 0);
    EXPECT_EQ(p.steps, math::kSplineStepsPerSegment);
    // The count of references is not part of the reset and stays at 3.
    EXPECT_EQ(p.reference_count, 3);
  }
}

}  // namespace
}  // namespace tarn::natives
