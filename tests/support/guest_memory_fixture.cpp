/*
 * Makes a new address space for each test; SetUp must succeed before CommitOrFail or the accessors
 * dereference memory_.
 */
#include "tests/support/guest_memory_fixture.h"

namespace orvix::test {

void GuestMemoryTest::SetUp() {
  memory_ = std::make_unique<memory::Memory>();
  ASSERT_TRUE(memory_->Initialize());
}

void GuestMemoryTest::CommitOrFail(uint32_t address, uint32_t size) {
  ASSERT_TRUE(memory_->Commit(address, size)) << std::hex << address << "+" << size;
}

}  // namespace orvix::test
