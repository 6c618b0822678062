// Fixture of the script runtime's table tests: the collector harness with the string cell pool
// and the handle index table created and kept in their globals, reference variables in the game
// heap, literal strings outside it, and the pool's invariants.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "game/core/heap.h"
#include "game/script/handle_index_table.h"
#include "game/script/string_cell_pool.h"
#include "orvix/console/heaps.h"
#include "orvix/console/string_routines.h"
#include "tests/support/heap_fixture.h"

namespace tarn::test {

class ScriptTablesTest : public CollectorTest {
 protected:
  void SetUp() override {
    CollectorTest::SetUp();
    const uint32_t pool = script::StringCellPoolCreate();
    ASSERT_NE(pool, 0u);
    *script::g_string_cell_pool = pool;
    const uint32_t table = script::HandleIndexTableCreate();
    ASSERT_NE(table, 0u);
    *script::g_handle_index_table = table;
  }

  uint32_t pool() { return *script::g_string_cell_pool; }
  script::StringCellPool& Pool() { return At<script::StringCellPool>(pool()); }
  uint32_t table() { return *script::g_handle_index_table; }
  script::HandleIndexTable& Table() { return At<script::HandleIndexTable>(table()); }

  // A reference variable in the game heap, holding value.
  uint32_t Variable(uint32_t value = 0) {
    const uint32_t v = core::NewLocked(4);
    EXPECT_NE(v, 0u);
    At<orvix::be<uint32_t>>(v) = value;
    return v;
  }
  uint32_t Value(uint32_t variable) { return At<orvix::be<uint32_t>>(variable); }

 public:
  // Strings outside the pool (in the runtime library's heap), narrow or in 16-bit units.
  uint32_t Literal(std::string_view text) {
    const uint32_t s = orvix::console::GuestMalloc(uint32_t(text.size()) + 1);
    for (size_t i = 0; i < text.size(); ++i) At<char>(s + uint32_t(i)) = text[i];
    At<char>(s + uint32_t(text.size())) = 0;
    return s;
  }
  uint32_t WideLiteral(std::string_view text) {
    const uint32_t s = orvix::console::GuestMalloc(2 * (uint32_t(text.size()) + 1));
    for (size_t i = 0; i <= text.size(); ++i) {
      At<orvix::be<uint16_t>>(s + 2 * uint32_t(i)) = i < text.size() ? uint16_t(0x2100 + uint8_t(text[i])) : 0;
    }
    return s;
  }
  std::string Text(uint32_t s) {
    std::string text;
    for (uint32_t n = orvix::console::GuestStrlen(s), i = 0; i < n; ++i) text += At<char>(s + i);
    return text;
  }
  // The wide strings of WideLiteral read back as their narrow text; a unit of another form reads '?'.
  std::string WideText(uint32_t s) {
    std::string text;
    for (uint32_t n = orvix::console::GuestWcslen(s), i = 0; i < n; ++i) {
      const uint16_t unit = At<orvix::be<uint16_t>>(s + 2 * i);
      text += (unit >> 8) == 0x21 ? char(unit & 0xFF) : '?';
    }
    return text;
  }

 protected:
  int32_t RunOf(uint32_t address) { return script::StringRunStart(pool(), address); }
  int32_t RunLength(int32_t index) { return script::StringRunEnd(pool(), index) - index; }
  uint32_t Cell(int32_t index) { return script::StringCellAddress(pool(), index); }
  bool InUse(int32_t cell) { return script::BitTest(Pool().runs.alloc_bits, cell); }
  int32_t CellsInUse() {
    int32_t n = 0;
    for (int32_t i = 0; i < script::kStringCellCount; ++i) n += InUse(i);
    return n;
  }
  uint32_t Owner(int32_t index) { return Pool().owner[index]; }

  // Fills every cell but those in [free_from, free_to) with one-cell runs.
  void FillPoolExcept(int32_t free_from, int32_t free_to) {
    for (int32_t i = 0; i < script::kStringCellCount; ++i) {
      if (i < free_from || i >= free_to) {
        script::BitSet(Pool().runs.alloc_bits, i);
      }
    }
  }

  // The pool's invariants: every run's first cell is in use without a continuation bit, cells
  // after it carry both; owners sit only on first cells and their variables hold the run.
  ::testing::AssertionResult PoolConsistent() {
    for (int32_t i = 0; i < script::kStringCellCount; ++i) {
      const bool cont = script::BitTest(Pool().runs.cont_bits, i);
      if (cont && !InUse(i)) return ::testing::AssertionFailure() << "cell " << i << " continues but is free";
      if (cont && (i == 0 || !InUse(i - 1)))
        return ::testing::AssertionFailure() << "cell " << i << " continues nothing";
      const uint32_t owner = Owner(i);
      if (owner == 0) continue;
      if (cont || !InUse(i)) return ::testing::AssertionFailure() << "cell " << i << " has an owner but starts no run";
      if (Value(owner) != Cell(i))
        return ::testing::AssertionFailure() << "the owner of run " << i << " holds another address";
    }
    return ::testing::AssertionSuccess();
  }
};

}  // namespace tarn::test
