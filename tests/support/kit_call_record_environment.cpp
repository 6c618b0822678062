// The kit's call record is off by default; the tests of these executables read it, so it is on
// for the whole run (a test that checks the switch puts it back).
#include <gtest/gtest.h>

#include "orvix/physics/kit.h"

namespace {

class KitCallRecordEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { orvix::physics::KitCallsRecord(true); }
};

[[maybe_unused]] ::testing::Environment* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new KitCallRecordEnvironment);

}  // namespace
