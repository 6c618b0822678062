// Instance data made for an object copy that shares its source's children, and its release.
#include "game/physics/instance_data.h"

#include <gtest/gtest.h>

#include <vector>

#include "game/core/least_form_calls.h"
#include "game/objects/counted_record40.h"
#include "game/objects/game_object.h"
#include "tests/support/game_object_fixture.h"

namespace tarn::physics {
namespace {

using objects::ObjectChildTable;

class InstanceDataTest : public test::GameObjectTest {
 protected:
  uint32_t Table(std::initializer_list<uint32_t> fixed, std::initializer_list<uint32_t> records) {
    const uint32_t table = NewZeroed(uint32_t(sizeof(ObjectChildTable) + 4 * (fixed.size() + records.size())));
    At<ObjectChildTable>(table).count = uint16_t(fixed.size());
    At<ObjectChildTable>(table).counted = uint8_t(records.size());
    uint32_t i = 0;
    for (uint32_t slot : fixed) Slot(table, i++) = slot;
    for (uint32_t slot : records) Slot(table, i++) = slot;
    return table;
  }
  orvix::be<uint32_t>& Slot(uint32_t table, uint32_t i) {
    return At<orvix::be<uint32_t>>(objects::ObjectChildAddress(table, i));
  }
  uint32_t Counted(uint16_t count) {
    const uint32_t object = NewObject(objects::ObjectTypeBits::kPlaced);
    Object(object).count = count;
    return object;
  }
};

TEST_F(InstanceDataTest, ASharedCopyHoldsTheSameSlotsWithAReferenceMoreForEachObject) {
  const uint32_t a = Counted(1);
  const uint32_t b = Counted(2);
  const uint32_t record = objects::CountedRecord40Create();
  const uint32_t source = Table({a, 0, b}, {record, 0});
  const uint32_t data = InstanceDataCreate(source, a, kInstanceDataShare);
  ASSERT_NE(data, 0u);
  ASSERT_NE(data, source);
  EXPECT_EQ(At<ObjectChildTable>(data).count, 3);
  EXPECT_EQ(At<ObjectChildTable>(data).counted, 2);
  for (uint32_t i = 0; i < 5; ++i) EXPECT_EQ(Slot(data, i), Slot(source, i)) << i;
  EXPECT_EQ(Object(a).count, 2);
  EXPECT_EQ(Object(b).count, 3);
  // Both owners may give their records back: each table holds a count of its own.
  EXPECT_EQ(At<objects::CountedRecord40>(record).count, 2);

  InstanceDataFree(data);
  EXPECT_EQ(Object(a).count, 1) << "each object released once";
  EXPECT_EQ(Object(b).count, 2);
  InstanceDataFree(0);
}

TEST_F(InstanceDataTest, NoSourceOrAnotherModeMakesNothing) {
  std::vector<core::LeastFormCall> calls;
  auto* previous = core::LeastFormCallsInstall(&calls);
  const uint32_t a = Counted(1);
  const uint32_t source = Table({a}, {});
  EXPECT_EQ(InstanceDataCreate(0, a, kInstanceDataShare), 0u);
  EXPECT_EQ(InstanceDataCreate(source, a, 0), 0u);
  core::LeastFormCallsInstall(previous);
  EXPECT_EQ(calls, (std::vector<core::LeastFormCall>{{"InstanceDataCreate", {source, a, 0}}}));
  EXPECT_EQ(Object(a).count, 1);
}

}  // namespace
}  // namespace tarn::physics
