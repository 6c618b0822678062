/*
 * Builds script VMs in the emulated guest heap and checks their record, handler table, node
 * dispatch, operand stack and survival of a collection. The tests reach the current VM through the
 * fixture and work on its record directly, planting native routines in its table and then
 * dispatching assembled nodes or pushing words. Failures inside the VM show up as a raised stop
 * flag plus a log line, so a log capture has to be open before the call under test. The stop flag
 * and the stack carry over between calls, and tests that go on after a refusal reset them first.
 */
#include "game/script/script_vm.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "bridge/guest_function.h"
#include "game/app/native_build_list.h"
#include "game/app/script_runtime.h"
#include "game/script/handle_index_table.h"
#include "game/script/native_bindings.h"
#include "game/script/native_call.h"
#include "game/script/script_array.h"
#include "game/script/string_cell_pool.h"
#include "tests/support/log_capture.h"
#include "tests/support/script_vm_fixture.h"

namespace tarn::script {

// Bound waits for the VM's creation; the out-of-range ones must be refused.
uint8_t BoundWaitThree(uint32_t, uint32_t) { return 1; }
TARN_GUEST_FUNCTION(BoundWaitThree);

namespace {

constexpr uint16_t kBoundWaitIndex = 3;  // one the wait natives leave free
// One of the two indices creation has to refuse; the expected log text spells out the 6, so both
// change together.
constexpr uint16_t kWaitIndexPastStandard = 6;

// A binding holds a function that yields the guest address, not the address itself, so the lookup
// happens when the binding is read.
uint32_t BoundWaitAddress() { return TARN_GUEST_ADDRESS(BoundWaitThree); }
const NativeBinding kTestWaits[] = {{kBoundWaitIndex, &BoundWaitAddress}};
// Being at namespace scope, it registers the wait before the tests run, so the VM they create
// already finds it.
const NativeBinder kBinder{kTestWaits};

// Matches a fragment within a single line, so a test can name the telling part of a message
// without its prefix or numbers.
bool Logged(const orvix::test::LogCapture& log, const std::string& text) {
  const auto lines = log.lines();
  return std::any_of(lines.begin(), lines.end(),
                     [&](const std::string& l) { return l.find(text) != std::string::npos; });
}

using ScriptVmCoreTest = test::ScriptVmTest;

TEST_F(ScriptVmCoreTest, CreationSetsUpTheStackTheBuildListsNativesAndTheStandardWaits) {
  const ScriptVm& v = Vm();
  EXPECT_EQ(v.stack_top, v.stack_base);
  EXPECT_EQ(v.stack_end, v.stack_base + kOperandStackBytes);
  // The heap block may be larger than the stack it holds, hence at least and not equal.
  EXPECT_GE(core::Block(core::BlockOfPayload(v.stack_base)).size(), kOperandStackBytes);
  EXPECT_EQ(v.pc, 0u);
  EXPECT_EQ(v.hook_flags, 0);
  EXPECT_EQ(v.post_counts[0] + v.post_counts[1] + v.post_list, 0);
  for (uint32_t id = 0; id < kNativeCount; ++id) {
    const app::NativeBuildRecord* record = app::NativeBuildRecordOf(id);
    // An id without a build record must leave its slot at zero.
    EXPECT_EQ(v.natives[id], record != nullptr ? app::NativeRoutineAt(record->id) : 0u) << id;
  }
  // The test's wait and those of the wait natives linked into this program; no other slot is set.
  std::vector<uint32_t> expected(kWaitRoutineCount, 0u);
  // Expectations come from the same binding list that creation reads, so linking in more wait
  // natives does not break the test. The index check keeps the write inside the vector.
  for (const NativeBinding& binding : WaitRoutineBindings()) {
    if (binding.id < kWaitRoutineCount) expected[binding.id] = binding.routine();
  }
  // Without this, a binding that never reached the list would leave zero on both sides and the
  // comparison below would still pass.
  EXPECT_EQ(expected[kBoundWaitIndex], TARN_GUEST_ADDRESS(BoundWaitThree));
  for (uint32_t w = 0; w < kWaitRoutineCount; ++w) EXPECT_EQ(v.wait_routines[w], expected[w]) << w;
}

TEST_F(ScriptVmCoreTest, WaitBindingsOutsideTheStandardWaitsAreRefusedAndLogged) {
  const NativeBinding waits[] = {{kWaitIndexPastStandard, &BoundWaitAddress}, {0, &BoundWaitAddress}};
  // Must be in place before ScriptVmCreate, which reads the bindings while it fills the new VM;
  // hence a second VM here.
  const NativeBinder binder{waits};
  orvix::test::LogCapture log;
  const uint32_t other = ScriptVmCreate();
  ASSERT_NE(other, 0u);
  EXPECT_TRUE(Logged(log, "wait routine 6 is not one of the standard waits"));
  EXPECT_TRUE(Logged(log, "wait routine 0 is not one of the standard waits"));
  // Slot 0 exists in the table, so the refusal has to show in the slot as well as in the log.
  EXPECT_EQ(At<ScriptVm>(other).wait_routines[0], 0u);
}

TEST_F(ScriptVmCoreTest, HandlerTableHoldsOneRoutinePerSlotWithZeroAdjustments) {
  const VmHandlerTable& table = *g_vm_handler_table;
  const uint32_t nop = TARN_GUEST_ADDRESS(VmOpNop);
  for (uint32_t slot : {0u, 5u, 6u, 19u}) EXPECT_EQ(table.entries[slot].routine, nop) << slot;
  EXPECT_EQ(table.entries[uint32_t(VmSlot::kCallNative)].routine, TARN_GUEST_ADDRESS(VmOpCallNative));
  for (uint32_t slot = 0; slot < kVmHandlerSlots; ++slot) {
    EXPECT_EQ(table.entries[slot].adjustment, 0) << slot;
    EXPECT_EQ(table.entries[slot].reserved[0], 0u) << slot;
    EXPECT_EQ(table.entries[slot].reserved[1], 0u) << slot;
  }
}

// Which handler a node reaches: the low six bits of its opcode byte, nothing else.
TEST_F(ScriptVmCoreTest, DispatchSelectsTheHandlerByTheLowSixBitsOfTheOpcode) {
  // One of the three flags is true per row. A nop answers with its own node address; native calls
  // and refused nodes answer with the address 4 bytes on.
  struct Case {
    const char* name;
    uint8_t opcode;
    bool calls_native;
    bool returns_own_address;
    bool refused;
  };
  // Worked masks: 15 + 64 = 0x4F and 15 + 192 = 0xCF both leave 0x0F, slot 15; 0x80 | 19 = 0x93
  // leaves 0x13, slot 19; 63 | 0x40 = 0x7F leaves 63.
  const Case cases[] = {
      {"native call", 15, true, false, false},
      {"native call, bit 6 set", 15 + 64, true, false, false},
      {"native call, bits 6 and 7 set", 15 + 192, true, false, false},
      {"nop", 0, false, true, false},
      {"nop, bit 7 set", 0x80 | 19, false, true, false},
      {"slot 31", 31, false, false, true},
      {"slot 63", 63 | 0x40, false, false, true},
      {"empty slot", 12, false, false, true},
  };
  // Slot 12 stays empty for the test, whatever handler the program has for it.
  struct EmptySlot {
    // Initialised before the constructor body clears the slot, so the destructor can put the
    // handler back, even when a failed assertion leaves the test early.
    uint32_t saved = g_vm_handler_table->entries[12].routine;
    EmptySlot() { g_vm_handler_table->entries[12].routine = 0; }
    ~EmptySlot() { g_vm_handler_table->entries[12].routine = saved; }
  } empty_slot;
  // Static, so the lambda can count without a capture; it therefore keeps its value and is reset
  // for each case.
  static uint32_t calls = 0;
  const uint32_t counter = RegisterRaw([](PPCContext& ctx, uint8_t*) {
    ++calls;
    ctx.r3.u64 = 0x5151;
  });
  Vm().natives[40] = counter;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto fields = NativeCallFields::Make(40, kNoArgumentCode, NativeResultKind::kInt, true);
    tools::ScriptAssembler a;
    a.Node(c.opcode, fields.operand, fields.flags);
    const uint32_t node = Load(a);
    // A native call leaves its result on the stack and a refused node leaves the stop flag set;
    // either would spoil the next case.
    ClearStack();
    Vm().stop_flag = 0;
    calls = 0;
    orvix::test::LogCapture log;
    const uint32_t next = VmDispatch(vm(), node);
    EXPECT_EQ(calls, c.calls_native ? 1u : 0u);
    EXPECT_EQ(StackWords(), c.calls_native ? std::vector<uint32_t>{0x5151} : std::vector<uint32_t>{});
    EXPECT_EQ(next, c.returns_own_address ? node : node + 4);
    EXPECT_EQ(Vm().stop_flag, c.refused ? 1 : 0);
    EXPECT_EQ(Logged(log, "the run stops"), c.refused);
  }
}

TEST_F(ScriptVmCoreTest, NodesNestedPastTheBoundAreRefusedBeforeTheHostStackRunsOut) {
  // Each native-call node's argument is the next one; the innermost would nest 5000 deep.
  constexpr uint32_t kDepth = 5000;
  static uint32_t calls = 0;
  Vm().natives[41] = RegisterRaw([](PPCContext& ctx, uint8_t*) { ctx.r3.u64 = ++calls; });
  tools::ScriptAssembler a;
  for (uint32_t i = 0; i < kDepth; ++i) a.NativeCall(41, 124, NativeResultKind::kInt, true);  // one integer
  // Takes no argument and so ends the chain: 5001 nodes in all, with this one 5000 levels below
  // the first.
  a.NativeCall(41, kNoArgumentCode, NativeResultKind::kInt, true);
  const uint32_t code = Load(a);
  calls = 0;
  orvix::test::LogCapture log;
  VmDispatch(vm(), code);
  EXPECT_EQ(Vm().stop_flag, 1);
  EXPECT_TRUE(Logged(log, "nodes nested deeper than"));
  // Arguments run before their call, so an unbounded run would count 5001. The check leaves open
  // whether outer calls still happen once the inner node is refused.
  EXPECT_LT(calls, kDepth);
}

TEST_F(ScriptVmCoreTest, PushedWordsPopInReverseOrderAndTheTopReturns) {
  const uint32_t top = Vm().stack_top;
  VmPush(vm(), 1);
  VmPushFloat(vm(), 2.5f);
  VmPush(vm(), 3);
  // Three words of 4 bytes; a float takes one word like an integer.
  EXPECT_EQ(Vm().stack_top, top + 12);
  EXPECT_EQ(VmPop(vm()), 3u);
  EXPECT_EQ(VmPopFloat(vm()), 2.5f);
  EXPECT_EQ(VmPop(vm()), 1u);
  EXPECT_EQ(Vm().stack_top, top);
  EXPECT_EQ(Vm().stop_flag, 0);
}

TEST_F(ScriptVmCoreTest, StackOverflowAndUnderflowStopTheRunAndStayInsideTheBlock) {
  const uint32_t base = Vm().stack_base;
  const uint32_t end = Vm().stack_end;
  // The word past the block belongs to the heap: it must survive.
  const uint32_t past = At<orvix::be<uint32_t>>(end);
  // Filling the block to its last word is legal: the top then equals the end and the run is not
  // stopped. The values pushed are the word indices, which the pops below rely on.
  for (uint32_t i = 0; i < kOperandStackWords; ++i) VmPush(vm(), i);
  EXPECT_EQ(Vm().stop_flag, 0);
  EXPECT_EQ(Vm().stack_top, end);
  {
    orvix::test::LogCapture log;
    VmPush(vm(), 0xBAD);
    EXPECT_TRUE(Logged(log, "overflow"));
  }
  EXPECT_EQ(Vm().stack_top, end);
  EXPECT_EQ(At<orvix::be<uint32_t>>(end), past);
  EXPECT_EQ(Vm().stop_flag, 1);
  uint32_t two[2] = {};
  EXPECT_FALSE(VmPushWords(vm(), base, 1));
  // Popping still works with the stop flag set. The words arrive in memory order, lower address
  // first, unlike two single pops.
  EXPECT_TRUE(VmPopWords(vm(), two, 2));
  EXPECT_EQ(two[0], kOperandStackWords - 2);
  EXPECT_EQ(two[1], kOperandStackWords - 1);

  ClearStack();
  Vm().stop_flag = 0;
  {
    orvix::test::LogCapture log;
    EXPECT_EQ(VmPop(vm()), 0u);
    EXPECT_TRUE(Logged(log, "underflow"));
  }
  EXPECT_EQ(Vm().stack_top, base);
  EXPECT_EQ(Vm().stop_flag, 1);
  VmPush(vm(), 9);
  // One word is there and two are asked for: nothing is taken, so the top stays one word above the
  // base.
  EXPECT_FALSE(VmPopWords(vm(), two, 2));
  EXPECT_EQ(Vm().stack_top, base + 4);

  // A stack top outside its block (a broken record) neither pushes nor pops.
  Vm().stack_top = end + 64;
  // Neither call repairs the top; the pop answers 0, as it does on underflow.
  VmPush(vm(), 1);
  EXPECT_EQ(VmPop(vm()), 0u);
  EXPECT_EQ(Vm().stack_top, end + 64);
}

// The collector moves the ScriptVm and its stack block: the singleton and the three stack words
// follow, and the stack's words stay as they were.
TEST_F(ScriptVmCoreTest, CollectorRelocatesTheVmAndItsOperandStack) {
  // A VM behind a freed block, so that compaction slides it down.
  const uint32_t gap = core::NewLocked(4096);
  ASSERT_NE(gap, 0u);
  const uint32_t moving = ScriptVmCreate();
  ASSERT_NE(moving, 0u);
  // Freed only after the VM exists, otherwise the VM could be placed in the hole and have nowhere
  // to slide.
  core::HeapFreeLocked(gap);
  *kGameSingleton = moving;
  for (uint32_t i = 0; i < 5; ++i) VmPush(moving, 0xA000 + i);
  const uint32_t old_base = At<ScriptVm>(moving).stack_base;
  // A marker in the record itself, to show that its contents travelled along with the stack block.
  At<ScriptVm>(moving).natives[9] = 0x1234;

  // The collector runs this as its root walk; it is what rewrites the singleton and the stack
  // words to the new addresses.
  SetRoots([] { app::ScriptRuntimeRelocate(); });
  core::GcCollect();

  // From here the old address is stale, so the VM is looked up again through the singleton.
  const uint32_t moved = *kGameSingleton;
  EXPECT_LT(moved, moving);
  ScriptVm& v = At<ScriptVm>(moved);
  EXPECT_LT(v.stack_base, old_base);
  EXPECT_EQ(v.stack_end, v.stack_base + kOperandStackBytes);
  // Five words of 4 bytes were pushed, so the top keeps its distance of 20 from the new base.
  EXPECT_EQ(v.stack_top, v.stack_base + 20);
  EXPECT_EQ(v.natives[9], 0x1234u);
  for (uint32_t i = 5; i-- > 0;) EXPECT_EQ(VmPop(moved), 0xA000 + i);
  EXPECT_TRUE(test::CheckHeapInvariants());
}

// The same root walk carries the runtime's tables: their global words follow their blocks and
// their own steps run, so an array behind a handle still reads back.
TEST_F(ScriptVmCoreTest, CollectorRootWalkCarriesTheRuntimeTables) {
  const uint32_t gap = core::NewLocked(40000);
  ASSERT_NE(gap, 0u);
  *g_string_cell_pool = StringCellPoolCreate();
  *g_handle_index_table = HandleIndexTableCreate();
  const uint32_t old_pool = *g_string_cell_pool;
  const uint32_t old_table = *g_handle_index_table;
  ASSERT_NE(old_pool, 0u);
  ASSERT_NE(old_table, 0u);
  const uint32_t handle = ScriptArrayCreate(4, 2, 0, 0);
  ASSERT_NE(handle, kScriptHandleNone);
  // An entry address holds only until the next collection; the handle is what stays valid across
  // it.
  const uint32_t array = HandleToEntry(handle);
  for (int32_t i = 0; i < 3; ++i) ASSERT_TRUE(ArrayPush(array, i, 0xC000 + uint32_t(i)));
  // The hole opens below the tables only once they and the array are allocated, so none of them
  // can land in it.
  core::HeapFreeLocked(gap);

  SetRoots([] { app::ScriptRuntimeRelocate(); });
  core::GcCollect();

  EXPECT_LT(uint32_t(*g_string_cell_pool), old_pool);
  EXPECT_LT(uint32_t(*g_handle_index_table), old_table);
  // Resolving the handle again goes through the relocated index table, so a table left with old
  // entry addresses would fail here.
  const uint32_t moved = HandleToEntry(handle);
  ASSERT_NE(moved, 0u);
  EXPECT_NE(moved, array);
  for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(ArrayGet(moved, i), 0xC000u + uint32_t(i));
  EXPECT_TRUE(test::CheckHeapInvariants());
}

}  // namespace
}  // namespace tarn::script
