// A gtest fixture that owns a fresh guest address space for each test.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

#include "orvix/memory/memory.h"

namespace orvix::test {

class GuestMemoryTest : public ::testing::Test {
 protected:
  void SetUp() override;

  // Commits [address, address + size) read-write, failing the test when it can't.
  void CommitOrFail(uint32_t address, uint32_t size);
  uint8_t* base() const { return memory_->virtual_membase(); }
  memory::Memory& memory() { return *memory_; }

  std::unique_ptr<memory::Memory> memory_;
};

}  // namespace orvix::test
