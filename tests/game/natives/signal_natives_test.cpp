// The script signal natives through the VM's native call: definitions and redefinitions,
// parameters of every kind, subscriptions by selector, raises to all or to a list, the raise and
// dispatch levels seen from a handler, and ids, indexes and kinds that name nothing.
#include "game/natives/signal_natives.h"

#include <gtest/gtest.h>

#include <bit>
#include <vector>

#include "bridge/guest_function.h"
#include "game/core/guest_ref.h"
#include "game/natives/script_array_natives.h"
#include "game/objects/game_object.h"
#include "game/script/channel_table.h"
#include "game/script/handle_index_table.h"
#include "game/script/native_call.h"
#include "game/script/string_cell_pool.h"
#include "game/script/value_type.h"
#include "tests/support/native_fixture.h"
#include "tests/support/script_thread_fixture.h"

namespace tarn::natives {
namespace {

using script::ChannelFlags;
using script::ChannelTable;
using test::NativeArg;
using test::ScriptedObject;

#define ADDR(name) TARN_GUEST_ADDRESS(name)
constexpr uint32_t kSignal = 7;
// The state a subscription names: index 1 in the {idle, fired} pair that Subscriber builds.
constexpr uint8_t kFired = 1;

// Publishes a fresh channel table and handle index table for each test and calls the signal
// natives as the VM does. Define fills a signal's parameters, Subscriber and Subscribe attach
// scripted objects to kSignal, and a raise then runs their state 1, which records a tag and enters
// the C++ hook. Tests read results from the natives, from the table through T() and from the list
// of recorded tags.
class SignalNativesTest : public test::ScriptThreadTest {
 protected:
  void SetUp() override {
    ScriptThreadTest::SetUp();
    table_ = script::ChannelTableCreate();
    // The table is checked before it is published, since the lines after it write through its
    // address.
    ASSERT_NE(table_, 0u);
    *script::g_channel_table = table_;
    // Depth -1 means that no raise and no dispatch is under way. Outside a handler the natives
    // that read the current id or state must then answer 0.
    T().broadcast_depth = -1;
    T().dispatch_depth = -1;
    *script::g_handle_index_table = script::HandleIndexTableCreate();
  }
  // The globals are cleared before the base tears down, so that they do not go on naming tables
  // that belong to this test.
  void TearDown() override {
    *script::g_channel_table = 0;
    *script::g_handle_index_table = 0;
    ScriptThreadTest::TearDown();
  }
  ChannelTable& T() { return At<ChannelTable>(table_); }
  // A call as the VM makes it, arguments placed by their signature code.
  uint32_t Call(uint32_t routine, std::vector<NativeArg> args = {}, bool float_result = false) {
    // The code has seven bits: leading ones, a zero, then one bit per argument with the first
    // argument highest, set for a float. Three arguments give 128 - 16 = 112, and {id, index,
    // 2.5f} gives 113 because the last one is a float. Six arguments are the most this layout can
    // hold.
    uint32_t code = 128 - (2u << args.size());
    std::vector<uint32_t> words;
    for (size_t k = 0; k < args.size(); ++k) {
      if (args[k].is_float) code += 1u << (args.size() - 1 - k);
      // Floats are passed as their bit pattern; the signature code is what tells the call to place
      // them as floats.
      words.push_back(args[k].bits);
    }
    return script::NativeCallBySignature(code, words.data(), routine, float_result);
  }
  // Defines id with the parameter codes.
  void Define(uint32_t id, std::vector<uint8_t> codes) {
    // Entry c - 1 adds code c, so the codes must lie in 1 to 5. The add natives take no signal id:
    // they work on the definition opened by NativeSignalDefineBegin, which is why begin, adds and
    // end must run in this order.
    const uint32_t add[] = {ADDR(NativeSignalAddParam1), ADDR(NativeSignalAddParam2), ADDR(NativeSignalAddParam3),
                            ADDR(NativeSignalAddParam4), ADDR(NativeSignalAddParam5)};
    Call(ADDR(NativeSignalDefineBegin), {id});
    for (uint8_t c : codes) Call(add[c - 1]);
    Call(ADDR(NativeSignalDefineEnd));
  }
  // An object whose state 1 records tag and runs the hook.
  ScriptedObject Subscriber(uint16_t tag) {
    tools::ScriptAssembler idle, fired;
    idle.FunctionHead(0);
    End(idle, 0);
    fired.FunctionHead(0);
    // The tag is recorded before the hook runs, so a hook can tell which subscriber it is in from
    // records().back().
    Record(fired, tag);
    Hook(fired);
    End(fired, 0);
    return NewScripted({idle, fired}, {0});
  }
  // Subscribes o as its own script would: o is the VM's target, selector 255 its running class.
  void Subscribe(const ScriptedObject& o, uint32_t selector = kRunningComponent) {
    // The native takes no object argument. It subscribes whatever the VM has as its target, so
    // both the selection and the target descriptor have to be set before the call.
    Select(o);
    Vm().target_descriptor = o.descriptor;
    Call(ADDR(NativeSignalSubscribe), {kSignal, uint32_t(kFired), selector});
  }

  // Guest address of the channel table; T() turns it into a reference on each use.
  uint32_t table_ = 0;
};

TEST_F(SignalNativesTest, ADefinitionQueuesItsCodesOnceAndASecondOnlyMarksTheSignal) {
  EXPECT_EQ(Call(ADDR(NativeSignalIsDefined), {kSignal}), 0u);
  // The two codes differ, so the checks below also prove that the slots keep the order in which
  // the codes were added.
  Define(kSignal, {2, 1});
  const script::EventChannel& s = T().channels[kSignal];
  EXPECT_EQ(Call(ADDR(NativeSignalIsDefined), {kSignal}), 1u);
  EXPECT_EQ(s.block_count, 2);
  // A signal's parameters lie side by side in the shared slot array: parameter k is slot
  // block_start + k, here type 2 and then type 1.
  EXPECT_EQ(T().param_slots[s.block_start].param_type, 2);
  EXPECT_EQ(T().param_slots[s.block_start + 1].param_type, 1);
  EXPECT_EQ(s.channel_flags & ChannelFlags::kDeclaring, 0);
  const uint16_t start = s.block_start;

  Call(ADDR(NativeSignalDefineBegin), {kSignal});
  // Read after the second begin and compared after the add and the end, so any code queued in
  // between would show as a higher count.
  const uint8_t staged = T().staged_count;
  Call(ADDR(NativeSignalAddParam3));
  Call(ADDR(NativeSignalDefineEnd));
  EXPECT_NE(s.channel_flags & ChannelFlags::kDeclaring, 0) << "the second definition is marked";
  EXPECT_EQ(T().staged_count, staged) << "and queues nothing";
  // The signal keeps its two parameters in their old place, so values and readers that rely on
  // them are not disturbed by a repeated definition.
  EXPECT_EQ(s.block_count, 2);
  EXPECT_EQ(s.block_start, start);
  Call(ADDR(NativeSignalEmpty));
}

// Word parameters keep an integer, a float or a block; a vector parameter its vector record.
TEST_F(SignalNativesTest, ParametersOfEveryKindAreWrittenAndReadBack) {
  Define(kSignal, {script::kWordParam, script::kVectorParam, script::kWordParam});
  Call(ADDR(NativeSignalSetParamInt), {kSignal, 0u, 0xABCDu});
  EXPECT_EQ(Call(ADDR(NativeSignalParamInt), {kSignal, 0x100u}), 0xABCDu) << "the index is its low byte";
  Call(ADDR(NativeSignalSetParamFloat), {kSignal, 2u, 2.5f});
  // The result comes back as a float, and the helper hands over its bits, hence the cast.
  EXPECT_EQ(std::bit_cast<float>(Call(ADDR(NativeSignalParamFloat), {kSignal, 2u}, true)), 2.5f);
  const uint32_t v = NewZeroed(12), out = NewZeroed(12);
  // The components are plain bit patterns compared as integers, so any conversion on the way in or
  // out would be noticed.
  for (uint32_t k = 0; k < 3; ++k) At<orvix::be<uint32_t>>(v + 4 * k) = 0x10 + k;
  Call(ADDR(NativeSignalSetParamVec3), {kSignal, 1u, v});
  // The result buffer comes first, before the signal and the index; the block copy further down
  // takes its target last.
  Call(ADDR(NativeSignalParamVec3), {out, kSignal, 1u});
  for (uint32_t k = 0; k < 3; ++k) EXPECT_EQ(At<orvix::be<uint32_t>>(out + 4 * k), 0x10 + k);

  const uint32_t block = NewZeroed(12), copy = NewZeroed(12);
  for (uint32_t k = 0; k < 3; ++k) At<orvix::be<uint32_t>>(block + 4 * k) = 0x70 + k;
  // This replaces the integer stored in parameter 0 above: a word parameter takes whichever of the
  // three was set last.
  Call(ADDR(NativeSignalSetParamBlock), {kSignal, 0u, block, 12u});
  // No size is passed here. The 12 bytes come from the length stored along with the block.
  Call(ADDR(NativeSignalParamCopy), {kSignal, 0u, copy});
  for (uint32_t k = 0; k < 3; ++k) EXPECT_EQ(At<orvix::be<uint32_t>>(copy + 4 * k), 0x70 + k);
  ClearStack();
  Call(ADDR(NativeSignalParamPush), {kSignal, 0u});
  EXPECT_EQ(StackWords(), (std::vector<uint32_t>{0x70, 0x71, 0x72})) << "12 bytes, 12 bytes of stack";
  Call(ADDR(NativeSignalSetParamBlock), {kSignal, 0u, block, 0u});
  // The stack was not cleared after the first push, so a size of 3 means that this push added
  // nothing.
  Call(ADDR(NativeSignalParamPush), {kSignal, 0u});
  EXPECT_EQ(StackWords().size(), 3u) << "a 0-byte block pushes nothing";
}

// Kind 7 with two script arguments through a native-call node: the result buffer in r3, the id
// and index in positions 1 and 2, the vector pushed.
TEST_F(SignalNativesTest, AVectorParameterReadThroughANativeCallNodePushesItsThreeWords) {
  Define(kSignal, {script::kWordParam, script::kVectorParam});
  const uint32_t v = NewZeroed(12);
  for (uint32_t k = 0; k < 3; ++k) At<orvix::be<uint32_t>>(v + 4 * k) = 0x20 + k;
  Call(ADDR(NativeSignalSetParamVec3), {kSignal, 1u, v});
  constexpr uint32_t kId = 300;
  // The native is placed in the VM's own table under kId, so the node below reaches it by number,
  // as a compiled script would.
  Vm().natives[kId] = ADDR(NativeSignalParamVec3);
  tools::ScriptAssembler a;
  // 120 is the code for two arguments without floats, 128 - (2 << 2). The result buffer is not
  // counted among them, although the native takes it as its first argument.
  a.NativeCall(kId, 120, script::NativeResultKind::kBlock12, true);
  // Each argument is a constant node followed by its value: the signal, then parameter index 1.
  for (const uint32_t word : {kSignal, 1u}) {
    a.Node(script::VmSlot::kConst, 0, uint8_t(script::ScriptValueType::kInt32));
    a.Word(word);
  }
  const uint32_t node = Load(a);
  ClearStack();
  script::VmDispatch(vm(), node);
  EXPECT_EQ(StackWords(), (std::vector<uint32_t>{0x20, 0x21, 0x22}));
}

TEST_F(SignalNativesTest, IdsIndexesAndKindsThatNameNothingAreRefused) {
  Define(kSignal, {script::kWordParam, script::kVectorParam});
  // The upper half of the slot's first word is noted while the slot is fresh. The refused writes
  // below must leave it as it is.
  const uint16_t vector_word = uint16_t(uint32_t(T().param_slots[T().channels[kSignal].block_start + 1].value[0]) >> 16);
  const uint32_t out = NewZeroed(12);
  const uint32_t v = NewZeroed(12);
  Call(ADDR(NativeSignalSetParamInt), {8u, 0u, 5u});
  EXPECT_EQ(Call(ADDR(NativeSignalParamInt), {8u, 0u}), 0u) << "a signal never defined has no parameters";
  // The first id past the table, then two that are negative as signed numbers. 0x80000007 ends in
  // the same bits as kSignal, which is defined, so an id cut short would wrongly answer 1 to
  // NativeSignalIsDefined.
  for (const uint32_t id : {uint32_t(script::kChannelCount), 0xFFFFFFFFu, 0x80000007u}) {
    SCOPED_TRACE(id);
    EXPECT_EQ(Call(ADDR(NativeSignalIsDefined), {id}), 0u);
    // A refused begin must also leave the adds and the end after it harmless, since a script makes
    // those calls regardless.
    Call(ADDR(NativeSignalDefineBegin), {id});
    Call(ADDR(NativeSignalAddParam1));
    Call(ADDR(NativeSignalDefineEnd));
    Call(ADDR(NativeSignalSetParamInt), {id, 0u, 5u});
    EXPECT_EQ(Call(ADDR(NativeSignalParamInt), {id, 0u}), 0u);
    Call(ADDR(NativeSignalRaise), {id, 0u, 0u, 0u});
    Call(ADDR(NativeSignalSubscribe), {id, 1u, 255u});
  }
  // Indexes past the parameters, negative ones, and a vector access to a word parameter.
  for (const uint32_t index : {2u, 255u, 0xFFFFFFFFu}) {
    Call(ADDR(NativeSignalSetParamInt), {kSignal, index, 5u});
    EXPECT_EQ(Call(ADDR(NativeSignalParamInt), {kSignal, index}), 0u) << index;
  }
  // A marker is stored first, so the 0 expected below has to come from the native: on a kind
  // mismatch it clears the result.
  At<orvix::be<uint32_t>>(out) = 0xEEEE;
  Call(ADDR(NativeSignalParamVec3), {out, kSignal, 0u});
  EXPECT_EQ(At<orvix::be<uint32_t>>(out), 0u) << "a word parameter has no vector";
  Call(ADDR(NativeSignalSetParamVec3), {kSignal, 0u, v});
  // Writing an integer or a block here would replace the word that leads to the vector record, and
  // later vector reads would follow a wrong value.
  Call(ADDR(NativeSignalSetParamInt), {kSignal, 1u, 0xDEAD0000u});
  Call(ADDR(NativeSignalSetParamBlock), {kSignal, 1u, 0xDEAD0000u, 4u});
  EXPECT_EQ(uint32_t(T().param_slots[T().channels[kSignal].block_start + 1].value[0]) >> 16, vector_word)
      << "a vector parameter keeps its vector record";
  // 0xFFFFFFF0 + 0x100 passes the end of the 32-bit range and comes out as 0xF0, so a check of the
  // end address alone would accept it.
  Call(ADDR(NativeSignalSetParamBlock), {kSignal, 0u, 0xFFFFFFF0u, 0x100u});
  Call(ADDR(NativeSignalParamCopy), {kSignal, 0u, v});  // a block that would wrap is not copied
  ClearStack();
  Call(ADDR(NativeSignalSetParamBlock), {kSignal, 0u, 0x7FFF0000u, 12u});
  Call(ADDR(NativeSignalParamPush), {kSignal, 0u});
  Call(ADDR(NativeSignalParamCopy), {kSignal, 0u, v});
  EXPECT_TRUE(StackWords().empty()) << "a block outside guest memory pushes nothing";
  Call(ADDR(NativeSignalSetParamVec3), {kSignal, 1u, 0x7FFF0000u});

  EXPECT_EQ(Call(ADDR(NativeSignalCurrentId)), 0u) << "no raise";
  EXPECT_EQ(Call(ADDR(NativeSignalIsHandling)), 0u);
  EXPECT_EQ(Call(ADDR(NativeSignalHandlerState), {255u}), 0u);
  EXPECT_EQ(Call(ADDR(NativeSignalHandlerState), {200u}), 0u) << "an entry the running set lacks";

  // More codes than the table stages.
  Call(ADDR(NativeSignalDefineBegin), {9u});
  // Ten adds more than the staging array holds. The surplus is dropped, and the definition ends
  // with kStagedTypeCount parameters.
  for (uint32_t i = 0; i < script::kStagedTypeCount + 10; ++i) Call(ADDR(NativeSignalAddParam3));
  EXPECT_EQ(T().staged_count, script::kStagedTypeCount);
  Call(ADDR(NativeSignalDefineEnd));
  EXPECT_EQ(T().channels[9].block_count, script::kStagedTypeCount);
}

TEST_F(SignalNativesTest, RaisesReachEverySubscriberOrTheListedOnesOnceAndSeeTheirLevels) {
  ScriptedObject a = Subscriber(1), b = Subscriber(2), c = Subscriber(3);
  Define(kSignal, {});
  Subscribe(a);
  Subscribe(b);
  // Selector 0 picks the component by entry number, so the raise below covers both ways of naming
  // a subscriber.
  Subscribe(c, 0);  // entry 0's component
  struct Seen {
    uint32_t id, handling, state;
  };
  std::vector<Seen> seen;
  // The hook runs inside each handler, so the natives it calls see the raise and dispatch levels
  // of that handler.
  hook() = [&] {
    seen.push_back({Call(ADDR(NativeSignalCurrentId)), Call(ADDR(NativeSignalIsHandling)),
                    Call(ADDR(NativeSignalHandlerState), {255u})});
    // This changes the state on the dispatch level of b alone. Once the handler returns, the state
    // is carried into b's entry, which is checked after the raise.
    if (records().back() == 2) Call(ADDR(NativeSignalSetFrameBytes), {1u, 1u});  // b leaves in state 1
  };
  Call(ADDR(NativeSignalRaise), {kSignal, 0u, 0u, 0u});
  std::vector<uint32_t> all = records();
  // Sorted because the test fixes who is reached, not the order in which they run.
  std::sort(all.begin(), all.end());
  EXPECT_EQ(all, (std::vector<uint32_t>{1, 2, 3})) << "list 0 reaches every subscriber";
  ASSERT_EQ(seen.size(), 3u);
  for (const Seen& s : seen) {
    EXPECT_EQ(s.id, kSignal);
    EXPECT_EQ(s.handling, 1u) << "the handler runs on a dispatch level";
    EXPECT_EQ(s.state, 0u) << "the dispatched entry's state";
  }
  EXPECT_EQ(Call(ADDR(NativeSignalCurrentId)), 0u) << "the id is off the stack after the raise";
  EXPECT_EQ(Entry(b.set, 0).state, 1) << "the state set on b's level is left in its entry";
  EXPECT_EQ(Entry(a.set, 0).state, 0);
  // Put back to 0 so that the next raise finds b as it was before the first one.
  Entry(b.set, 0).state = 0;
  Call(ADDR(NativeSignalSetFrameBytes), {1u, 1u});  // no level: nothing

  records().clear();
  const uint32_t list = NewZeroed(12);
  // The list holds b, b, a and the raise passes a count of 2, so both counted entries name b and a
  // is not looked at.
  At<orvix::be<uint32_t>>(list) = b.object;
  At<orvix::be<uint32_t>>(list + 4) = b.object;
  At<orvix::be<uint32_t>>(list + 8) = a.object;
  Call(ADDR(NativeSignalRaise), {kSignal, list, 2u, 0u});
  EXPECT_EQ(records(), std::vector<uint32_t>{2}) << "b named twice runs once; a is past the count";

  records().clear();
  *script::g_string_cell_pool = script::StringCellPoolCreate();
  const uint32_t array = Call(ADDR(NativeArrayCreate), {0u, 35u, 0u});
  Call(ADDR(NativeArrayPush), {array, c.object});
  Call(ADDR(NativeSignalRaiseArray), {kSignal, array, 0u});
  EXPECT_EQ(records(), std::vector<uint32_t>{3});
  // Flipping a bit in the upper half gives a handle that no longer names the live array.
  Call(ADDR(NativeSignalRaiseArray), {kSignal, array ^ 0x10000u, 0u});
  EXPECT_EQ(records(), std::vector<uint32_t>{3}) << "a dead handle raises nothing";

  records().clear();
  Select(b);
  Vm().target_descriptor = b.descriptor;
  // The same signal, state and selector as in Subscribe, with b as the target again, so this takes
  // away b's subscription and leaves the other two.
  Call(ADDR(NativeSignalUnsubscribe), {kSignal, uint32_t(kFired), 255u});
  Call(ADDR(NativeSignalRaise), {kSignal, 0u, 0u, 0u});
  std::sort(records().begin(), records().end());
  EXPECT_EQ(records(), (std::vector<uint32_t>{1, 3}));
}

// The two record natives read an object script record a script names: its record byte, and the
// reference count of an object of its table while bit 0 of that object's state flags is set.
TEST_F(SignalNativesTest, TheRecordNativesReadTheRecordByteAndTheCountOfATableObject) {
  const uint32_t record = NewZeroed(sizeof(objects::ObjectExtension));
  auto& x = At<objects::ObjectExtension>(record);
  x.byte56 = 0xA5;
  const uint32_t held = NewZeroed(sizeof(objects::GameObject)), loose = NewZeroed(sizeof(objects::GameObject));
  // The counts 3 and 5 differ, and the flags differ in bit 0 alone: 0x0101 has it set, 0x0100 does
  // not. The second object must therefore answer -1 and not 5.
  At<objects::GameObject>(held).count = 3;
  At<objects::GameObject>(held).state = 0x0101;
  At<objects::GameObject>(loose).count = 5;
  At<objects::GameObject>(loose).state = 0x0100;
  x.object_array = NewZeroed(12);
  At<orvix::be<uint32_t>>(x.object_array) = held;
  At<orvix::be<uint32_t>>(x.object_array + 4) = loose;
  x.object_count = 3;  // the third entry is 0
  x.object_capacity = 3;
  EXPECT_EQ(Call(ADDR(NativeScriptRecordByte), {record}), 0xA5u);
  const struct {
    uint32_t index;
    // Index 0 is the held object, 1 the one with its flag clear, 2 the zero entry and 3 the first
    // past the count. 0x100 shows that the index is compared whole: cut to a byte it would be 0
    // and answer 3.
    int32_t want;
  } cases[] = {{0, 3}, {1, -1}, {2, -1}, {3, -1}, {0x100, -1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.index);
    EXPECT_EQ(int32_t(Call(ADDR(NativeScriptRecordObjectCount), {record, c.index})), c.want);
  }
  constexpr uint32_t kUnmapped = 0x60020000;
  // The cases below mean something only while this address is unreadable, so the test stops here
  // if it is mapped.
  ASSERT_FALSE(core::GuestReadable(kUnmapped, 4));
  EXPECT_EQ(Call(ADDR(NativeScriptRecordByte), {kUnmapped}), 0u);
  EXPECT_EQ(int32_t(Call(ADDR(NativeScriptRecordObjectCount), {kUnmapped, 0u})), -1);
  // Here the record and its table are readable and just the object's address is bad, so the native
  // has to check each step of the way.
  At<orvix::be<uint32_t>>(x.object_array) = kUnmapped;  // a table word naming nothing
  EXPECT_EQ(int32_t(Call(ADDR(NativeScriptRecordObjectCount), {record, 0u})), -1);
}

}  // namespace
}  // namespace tarn::natives
