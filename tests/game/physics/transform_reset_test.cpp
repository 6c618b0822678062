// The identity transform of new objects.
#include "game/physics/transform_reset.h"

#include <gtest/gtest.h>

#include "tests/support/game_object_fixture.h"

namespace tarn::physics {
namespace {

class TransformResetTest : public test::GameObjectTest {};

TEST_F(TransformResetTest, TransformResetWritesTheIdentityOnlyIntoAMatrix) {
  const uint32_t full = NewObject(objects::ObjectTypeBits::kPlaced | objects::ObjectTypeBits::kFullTransform);
  for (int r = 0; r < 4; ++r) {
    // The fill runs from 2 to 17, so no element starts out as 0 or 1, and the check below passes
    // only if the reset wrote all sixteen.
    for (int c = 0; c < 4; ++c) Matrix(full).m[r][c] = float(r * 4 + c + 2);
  }
  ObjectTransformReset(full);
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) EXPECT_EQ(float(Matrix(full).m[r][c]), r == c ? 1.0f : 0.0f) << r << c;
  }

  const uint32_t placed = NewObject(objects::ObjectTypeBits::kPlaced);
  // Without the matrix bit, transform refers to a bare position, which the reset has to leave as
  // it was.
  At<math::Vec3>(Object(placed).transform) = {3.0f, 4.0f, 5.0f};
  ObjectTransformReset(placed);
  EXPECT_EQ(Position(placed).x, 3.0f);
  EXPECT_EQ(Position(placed).z, 5.0f);
}

}  // namespace
}  // namespace tarn::physics
