// Fixture of the script thread tests: the class and component-set fixture with scripted objects
// made of one class whose state functions are assembled code, and natives and wait routines that
// record what the scripts did.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "game/script/component_set.h"
#include "game/script/native_call.h"
#include "game/script/script_runner.h"
#include "tests/support/script_objects_fixture.h"
#include "tools/script_asm/script_assembler.h"

namespace tarn::test {

struct ScriptedObject {
  uint32_t object = 0;
  uint32_t set = 0;
  uint32_t descriptor = 0;
  std::vector<uint32_t> functions;  // state function records by state
};

class ScriptThreadTest : public ScriptObjectsTest {
 protected:
  static constexpr uint32_t kNoArguments = script::kNoArgumentCode;
  static constexpr uint32_t kOneInteger = 124;
  // Natives of the tests, by id.
  static constexpr uint32_t kRecordNative = 100;  // records its argument
  static constexpr uint32_t kHookNative = 101;    // runs hook()

  void SetUp() override {
    ScriptObjectsTest::SetUp();
    records().clear();
    hook() = nullptr;
    Vm().natives[kRecordNative] = RegisterRaw([](PPCContext& ctx, uint8_t*) { records().push_back(ctx.r3.u32); });
    Vm().natives[kHookNative] = RegisterRaw([](PPCContext&, uint8_t*) {
      if (hook()) hook()();
    });
  }

  static std::vector<uint32_t>& records() {
    static std::vector<uint32_t> r;
    return r;
  }
  static std::function<void()>& hook() {
    static std::function<void()> h;
    return h;
  }

  // Statements that record value, and that run hook().
  static void Record(tools::ScriptAssembler& a, uint16_t value) {
    a.NativeCall(kRecordNative, kOneInteger, script::NativeResultKind::kInt, false);
    a.Node(script::VmSlot::kConst, value, 3);
  }
  static void Hook(tools::ScriptAssembler& a) {
    a.NativeCall(kHookNative, kNoArguments, script::NativeResultKind::kInt, false);
  }
  // The end of a state function: a deferred change to state, which stops the run.
  static void End(tools::ScriptAssembler& a, uint8_t state) {
    a.Node(script::VmSlot::kGotoState, uint16_t(0x0100 | state));
  }

  // An object of one class whose state functions are the given code; entries[k] is entry k's
  // state, its slot byte "no slot, period 0", active and present.
  ScriptedObject NewScripted(const std::vector<tools::ScriptAssembler>& functions, const std::vector<uint8_t>& entries,
                             uint32_t data_size = 64) {
    ScriptedObject o;
    o.descriptor = NewClass(data_size);
    for (const auto& f : functions) o.functions.push_back(Load(f));
    SetSlotsA(o.descriptor, o.functions);
    o.set = script::ComponentSetCreate(uint8_t(entries.size()));
    EXPECT_NE(o.set, 0u);
    EXPECT_EQ(script::ComponentSetFindOrAdd(o.set, o.descriptor, 0), 0);
    for (size_t k = 0; k < entries.size(); ++k) {
      auto& e = Entry(o.set, uint32_t(k));
      e.component = 0;
      e.state = entries[k];
      e.initial_state = entries[k];
      e.slot_byte = script::EntrySlotByte::kNoSlot;
      e.entry_word = script::kEntryNotWaiting;
      e.entry_aux = 0;
    }
    Set(o.set).entry_mask = uint16_t((1u << entries.size()) - 1);
    Set(o.set).active_mask = uint16_t((1u << entries.size()) - 1);
    o.object = NewGameObject(o.set);
    return o;
  }

  // Makes o the VM's running object, as the object tick does before ScriptTick.
  void Select(const ScriptedObject& o) {
    Vm().self_set = o.set;
    Vm().target_set = o.set;
    Vm().self_object = o.object;
    Vm().target_object = o.object;
  }
  void Tick(const ScriptedObject& o) {
    Select(o);
    script::ScriptTick(vm());
  }
};

}  // namespace tarn::test
