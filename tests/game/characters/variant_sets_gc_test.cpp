// The collector's walk from a set's holder: the set, its slots and each record's blocks, row table
// and rows are found at their new places; a record two slots share and a holder reached twice are
// walked once, and plain numbers stay as they are.
#include <gtest/gtest.h>

#include "game/characters/variant_records.h"
#include "game/core/heap.h"
#include "game/core/heap_collector.h"
#include "tests/support/heap_fixture.h"
#include "tests/support/heap_walker.h"

namespace tarn::characters {
namespace {

constexpr uint32_t kPlainNumber = 7;

class VariantSetsGcTest : public test::CollectorTest {
 protected:
  uint32_t Zeroed(uint32_t n) { return core::NewLockedZeroed(n); }
  // A compacted record with two rows {10 r + c} and a map {1, 0}.
  uint32_t NewRecord() {
    const uint32_t record = Zeroed(sizeof(VariantRecord));
    VariantRecord& v = At<VariantRecord>(record);
    v.entry_count = 2;
    v.index_map = Zeroed(4);
    At<be<uint16_t>>(v.index_map) = 1;
    v.block_a = Zeroed(8);
    v.block_b = kPlainNumber;
    v.row_table = Zeroed(sizeof(VariantRowTable));
    VariantRowTable& t = At<VariantRowTable>(v.row_table);
    t.row_count = 2;
    t.rows = Zeroed(32);
    for (uint16_t i = 0; i < 16; ++i) At<be<uint16_t>>(t.rows + 2 * i) = uint16_t(10 * (i / 8) + i % 8);
    v.physics_record = Zeroed(16);
    return record;
  }
};

TEST_F(VariantSetsGcTest, EverythingASetHoldsIsFoundAtItsNewPlace) {
  const uint32_t gap = Zeroed(8192);
  const uint32_t shared = NewRecord(), own = NewRecord();
  const uint32_t set = Zeroed(sizeof(VariantSet));
  At<VariantSet>(set).element_count = 4;
  At<VariantSet>(set).elements = Zeroed(16);
  const uint32_t elements = At<VariantSet>(set).elements;
  At<be<uint32_t>>(elements) = shared;
  At<be<uint32_t>>(elements + 4) = own;
  At<be<uint32_t>>(elements + 8) = shared;
  At<be<uint32_t>>(elements + 12) = kPlainNumber;
  const uint32_t holder = Zeroed(sizeof(VariantSetHolder));
  At<VariantSetHolder>(holder).first = kPlainNumber;
  At<VariantSetHolder>(holder).set = set;
  const uint32_t own_rows = At<VariantRowTable>(At<VariantRecord>(own).row_table).rows;
  {
    core::HeapLockScope lock;
    core::HeapFree(gap);
  }

  be<uint32_t> root = holder;
  SetRoots([&] {
    const uint32_t moved = core::GcRelocateField(root);
    VariantSetHolderGcMark(moved);
    VariantSetHolderGcMark(moved);  // visited already: nothing moves twice
  });
  core::GcCollect();
  EXPECT_TRUE(test::CheckHeapInvariants());

  ASSERT_LT(uint32_t(root), holder);
  const VariantSetHolder& h = At<VariantSetHolder>(root);
  EXPECT_EQ(h.first, kPlainNumber);
  ASSERT_LT(uint32_t(h.set), set);
  const VariantSet& s = At<VariantSet>(h.set);
  ASSERT_LT(uint32_t(s.elements), elements);
  const uint32_t moved_shared = At<be<uint32_t>>(s.elements);
  const uint32_t moved_own = At<be<uint32_t>>(s.elements + 4);
  EXPECT_LT(moved_shared, shared);
  EXPECT_EQ(At<be<uint32_t>>(s.elements + 8), moved_shared);
  EXPECT_EQ(At<be<uint32_t>>(s.elements + 12), kPlainNumber);
  const VariantRecord& v = At<VariantRecord>(moved_own);
  EXPECT_EQ(v.block_b, kPlainNumber);
  EXPECT_LT(uint32_t(At<VariantRowTable>(v.row_table).rows), own_rows);
  for (const uint32_t record : {moved_shared, moved_own}) {
    EXPECT_EQ(GetVariantRecordHalf(record, 0, 3), 13u) << "map, table and rows all followed";
    EXPECT_EQ(GetVariantRecordHalf(record, 1, 9), 7u);
  }
}

}  // namespace
}  // namespace tarn::characters
