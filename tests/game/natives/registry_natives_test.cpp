// The object registry natives, called through the VM's native-call path.
#include "game/natives/registry_natives.h"

#include <gtest/gtest.h>

#include <cstddef>

#include "bridge/guest_function.h"
#include "game/core/id_hash_index.h"
#include "game/core/object_directory.h"
#include "tests/support/native_fixture.h"

namespace tarn::natives {
namespace {

// Runs the two id lookups, current object to id and id to object, against a four-entry registry
// built in guest memory. SetUp lays two hash indexes over one entries array and publishes the
// registry through the global directory pointer, which TearDown clears again. Register has to run
// before a lookup can succeed, since SetUp leaves the entries empty.
class RegistryNativesTest : public test::NativeTest {
 protected:
  static constexpr uint32_t kEntries = 4;

  void SetUp() override {
    NativeTest::SetUp();
    registry_ = NewZeroed(sizeof(core::IdRegistry));
    const uint32_t entries = NewZeroed(kEntries * sizeof(core::IdRegistryEntry));
    core::IdRegistry& r = At<core::IdRegistry>(registry_);
    r.entries = entries;
    r.entry_count = kEntries;
    // Both indexes cover the same entries and differ only in the key field: the id for one, the
    // object address for the other.
    for (uint32_t index : {uint32_t(offsetof(core::IdRegistry, id_index)), uint32_t(offsetof(core::IdRegistry, address_index))}) {
      const uint32_t key = index == offsetof(core::IdRegistry, id_index) ? core::kEntryIdOffset : core::kEntryObjectOffset;
      ASSERT_TRUE(core::IdHashInit(registry_ + index, entries, kEntries, sizeof(core::IdRegistryEntry), key));
    }
    *core::g_object_directory = registry_;
  }
  void TearDown() override {
    *core::g_object_directory = 0;
    NativeTest::TearDown();
  }
  void Register(uint32_t element, uint32_t id, uint32_t object) {
    core::DirectoryEntry(registry_, element)->id = id;
    core::IdHashInsert(registry_ + uint32_t(offsetof(core::IdRegistry, id_index)), element, id);
    core::RegistryEntrySetObject(registry_, element, object);
  }

  uint32_t registry_ = 0;
};

TEST_F(RegistryNativesTest, IdsAndObjectsBothWays) {
  const uint32_t other = NewObject(0);
  const uint32_t minus_one = NewObject(0);
  Register(1, 77, other);
  Register(2, 1234, current_);
  // An object really is stored under 0xFFFFFFFF, yet looking up -1 below yields 0, because -1 is
  // the answer for having no id.
  Register(3, 0xFFFFFFFF, minus_one);
  const uint32_t get_id = TARN_GUEST_ADDRESS(NativeObjectGetRegistryId);
  const uint32_t from_id = TARN_GUEST_ADDRESS(NativeObjectFromRegistryId);
  EXPECT_EQ(Call(get_id, {}), 1234u);
  struct Case {
    int32_t id;
    uint32_t object;
  } cases[] = {{77, other}, {1234, current_}, {5, 0}, {-1, 0}};
  for (const Case& c : cases) EXPECT_EQ(Call(from_id, {c.id}), c.object) << c.id;

  SetCurrent(NewObject(0));
  EXPECT_EQ(int32_t(Call(get_id, {})), -1) << "not registered";
  SetCurrent(0);
  EXPECT_EQ(int32_t(Call(get_id, {})), -1) << "no current object";
  *core::g_object_directory = 0;
  // Id 77 resolved a moment ago, so the 0 comes from the cleared directory pointer alone.
  EXPECT_EQ(Call(from_id, {77}), 0u) << "no registry";
}

}  // namespace
}  // namespace tarn::natives
