// The script VM's test fixture: the collector harness with the program's registered routines in
// the indirect-call table, the game singleton's page committed, the handler table filled and one
// ScriptVm made and stored in the game singleton. Code is assembled with tools/script_asm and
// copied into a heap block; host routines with raw register access stand at addresses of their own.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bridge/module.h"
#include "game/core/heap.h"
#include "game/script/script_vm.h"
#include "tests/support/heap_fixture.h"
#include "tools/script_asm/script_assembler.h"

namespace tarn::test {

class ScriptVmTest : public CollectorTest {
 protected:
  static constexpr uint32_t kSingletonPage = script::kGameSingleton.address() & ~0xFFFFu;
  static constexpr uint32_t kSingletonPageSize = 0x10000;

  void SetUp() override {
    CollectorTest::SetUp();
    tarnbrumo_RegisterFunctions(&function_table());
    CommitOrFail(kSingletonPage, kSingletonPageSize);
    script::InitGlobalHandlerTable();
    vm_ = script::ScriptVmCreate();
    ASSERT_NE(vm_, 0u);
    *script::kGameSingleton = vm_;
  }

  uint32_t vm() const { return vm_; }
  script::ScriptVm& Vm() { return At<script::ScriptVm>(vm_); }

  // The assembled code in a new heap block; 0 (and a failed test) when it does not assemble.
  uint32_t Load(const tools::ScriptAssembler& assembler) {
    std::string error;
    const auto code = assembler.Finish(&error);
    EXPECT_TRUE(code) << error;
    if (!code || code->empty()) return 0;
    const uint32_t address = core::NewLocked(uint32_t(code->size()));
    EXPECT_NE(address, 0u);
    if (address == 0) return 0;
    for (size_t i = 0; i < code->size(); ++i) At<uint8_t>(address + uint32_t(i)) = (*code)[i];
    return address;
  }

  // A host routine that reads and writes the register context itself, at an address of its own
  // near the end of the synthetic range (the collector's root routine has the last slot).
  uint32_t RegisterRaw(RecompiledFunction routine) {
    const uint32_t address = kRootsRoutine - 4 * ++raw_routines_;
    function_table().RegisterFunction(address, routine);
    return address;
  }

  // The operand stack's words from its base to its top.
  std::vector<uint32_t> StackWords() {
    std::vector<uint32_t> words;
    for (uint32_t a = Vm().stack_base; a < Vm().stack_top; a += 4) words.push_back(At<orvix::be<uint32_t>>(a));
    return words;
  }
  void ClearStack() { Vm().stack_top = uint32_t(Vm().stack_base); }

 private:
  uint32_t vm_ = 0;
  uint32_t raw_routines_ = 0;
};

}  // namespace tarn::test
