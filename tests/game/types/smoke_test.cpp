/*
 * Checks that creating an object of type 5 gives a nonzero address.
 */
#include "game/types/class_factory.h"
#include "tests/support/definition_fixture.h"

namespace tarn::test {
namespace {
class SmokeTest : public DefinitionTest {};
TEST_F(SmokeTest, Creates) { EXPECT_NE(types::CreateObjectByType(0, 5), 0u); }
}  // namespace
}  // namespace tarn::test
