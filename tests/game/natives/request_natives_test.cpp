// The request posting, binding and active request natives through the VM's native call: each
// kind's arguments in their layer fields, the states that run as layers take and leave the top,
// the readers without a stack, and hostile posts (unbound objects, kinds never bound, priorities 0
// and 255, a full pool, positions outside memory, states that post again).
#include "game/natives/active_request_natives.h"
#include "game/natives/request_bind_natives.h"
#include "game/natives/request_post_natives.h"

#include <gtest/gtest.h>

#include <vector>

#include "bridge/guest_function.h"
#include "game/script/component_descriptor.h"
#include "game/script/component_set.h"
#include "game/script/native_call.h"
#include "game/script/state_layers.h"
#include "tests/support/native_fixture.h"
#include "tests/support/script_thread_fixture.h"

namespace tarn::natives {
namespace {

using script::kStateLayerCount;
using script::StateHandlerRecord;
using script::StateLayerPool;
using script::StateLayerRecord;
using test::NativeArg;
using test::ScriptedObject;
using Records = std::vector<uint32_t>;

// Drives the request natives on one scripted object whose states each record 100 plus their
// number, so a test can read back which start and end states ran and in what order. A bind ties a
// request kind to a component entry, an activation state, a start state and an end state; the
// first bind also gives the object its stack. Posts then link layers by priority, ends and clears
// remove them, and the readers answer from the top layer. Layers live in one shared pool and are
// chained by index, so the tests also count the free ones.
#define ADDR(name) TARN_GUEST_ADDRESS(name)

// The index into this table and the next is the request kind, so the order must stay as it is.
const uint32_t kPost[15] = {
    ADDR(NativePostRequestKind0),  ADDR(NativePostRequestKind1),  ADDR(NativePostRequestKind2),
    ADDR(NativePostRequestKind3),  ADDR(NativePostRequestKind4),  ADDR(NativePostRequestKind5),
    ADDR(NativePostRequestKind6),  ADDR(NativePostRequestKind7),  ADDR(NativePostRequestKind8),
    ADDR(NativePostRequestKind9),  ADDR(NativePostRequestKind10), ADDR(NativePostRequestKind11),
    ADDR(NativePostRequestKind12), ADDR(NativePostRequestKind13), ADDR(NativePostRequestKind14)};
const uint32_t kBind[15] = {
    ADDR(NativeBindRequestKind0),  ADDR(NativeBindRequestKind1),  ADDR(NativeBindRequestKind2),
    ADDR(NativeBindRequestKind3),  ADDR(NativeBindRequestKind4),  ADDR(NativeBindRequestKind5),
    ADDR(NativeBindRequestKind6),  ADDR(NativeBindRequestKind7),  ADDR(NativeBindRequestKind8),
    ADDR(NativeBindRequestKind9),  ADDR(NativeBindRequestKind10), ADDR(NativeBindRequestKind11),
    ADDR(NativeBindRequestKind12), ADDR(NativeBindRequestKind13), ADDR(NativeBindRequestKind14)};

// The state that posts again from its own start.
constexpr uint8_t kPostingState = 9;

class RequestNativesTest : public test::ScriptThreadTest {
 protected:
  void SetUp() override {
    ScriptThreadTest::SetUp();
    *script::g_state_layer_pool = script::StateLayerPoolCreate();
    ASSERT_NE(pool(), 0u);
    *script::g_default_layer_vector = math::Vec3{};
    // State s records 100 + s; the posting state also runs the hook.
    std::vector<tools::ScriptAssembler> functions;
    for (uint8_t s = 0; s < 10; ++s) {
      tools::ScriptAssembler a;
      a.FunctionHead(0);
      Record(a, uint16_t(100 + s));
      // State 9 alone calls back into the test, after its own record, which lets a post happen
      // while a start state is still running.
      if (s == kPostingState) Hook(a);
      End(a, s);
      functions.push_back(a);
    }
    o_ = NewScripted(functions, {0, 0});
    MakeCurrent(o_);
  }
  void TearDown() override {
    *script::g_state_layer_pool = 0;
    ScriptThreadTest::TearDown();
  }
  void MakeCurrent(const ScriptedObject& o) {
    Vm().target_object = o.object;
    Vm().target_descriptor = o.descriptor;
  }
  // Builds the signature code that tells integer from float arguments. For n arguments the bits
  // from n + 1 to 6 are ones, bit n is 0, and the n bits below are 1 for a float, first argument
  // highest. Four integers give 128 - 32 = 96; the kind 0 post has six with a float in fifth
  // place, giving 0 + 2 = 2. Six is the limit, as a seventh would take the subtraction below zero.
  uint32_t Call(uint32_t routine, std::vector<NativeArg> args = {}, bool float_result = false) {
    uint32_t code = 128 - (2u << args.size());
    std::vector<uint32_t> words;
    for (size_t k = 0; k < args.size(); ++k) {
      if (args[k].is_float) code += 1u << (args.size() - 1 - k);
      words.push_back(args[k].bits);
    }
    return script::NativeCallBySignature(code, words.data(), routine, float_result);
  }
  float CallFloat(uint32_t routine) { return std::bit_cast<float>(Call(routine, {}, true)); }
  void Bind(uint32_t kind, uint32_t state, uint32_t start, uint32_t end) { Call(kBind[kind], {state, start, end}); }
  // A post of a kind that takes one byte before its parameter.
  void PostByte(uint32_t kind, uint32_t priority, uint32_t parameter, uint32_t object = 0) {
    // An object of 0 means o_, so a post to a null object has to go through Call directly.
    Call(kPost[kind], {object != 0 ? object : o_.object, priority, 0u, parameter});
  }
  uint32_t pool() { return *script::g_state_layer_pool; }
  StateLayerPool& Pool() { return At<StateLayerPool>(pool()); }
  // Usable only after o_ has been bound once, because the stack record is made then. It stays with
  // o_ even when another object is current.
  StateHandlerRecord& Handler() { return At<StateHandlerRecord>(Set(o_.set).pool_record); }
  const StateLayerRecord& Top() { return Pool().layers[uint16_t(Handler().top)]; }
  // Reading empties the log, so each expectation covers only the calls since the last Take.
  Records Take() {
    Records r = records();
    records().clear();
    return r;
  }
  // The parameters from the top down.
  std::vector<uint32_t> Params() {
    std::vector<uint32_t> ids;
    // The chain ends at an index outside the pool, such as kNoLayer. The free list uses the same
    // below link, so a record is in one chain at a time.
    for (uint16_t at = Handler().top; at < kStateLayerCount; at = Pool().layers[at].below) {
      ids.push_back(Pool().layers[at].layer_id);
    }
    return ids;
  }
  uint32_t FreeLayers() {
    uint32_t n = 0;
    for (uint16_t at = Pool().free_layer; at < kStateLayerCount; at = Pool().layers[at].below) ++n;
    return n;
  }

  ScriptedObject o_;
};

TEST_F(RequestNativesTest, EachKindPutsItsArgumentsInItsFields) {
  const uint32_t position = NewZeroed(12);
  At<math::Vec3>(position) = math::Vec3{1.5f, 2.5f, 3.5f};
  *script::g_default_layer_vector = math::Vec3{7.0f, 8.0f, 9.0f};
  constexpr float D = kRequestDefaultFloat;
  struct Case {
    uint32_t kind;
    std::vector<NativeArg> args;  // after the object and priority
    uint32_t value_a, value_b;
    bool positioned;
    // The float order depends on the kind: kind 4 passes 1.0 then 2.0, and they land in float_b
    // and float_a.
    float float_a, float_b;
    // Bytes are cut to eight bits, so 0x107 for kind 7 is stored as 7. Kind 11 writes byte_b,
    // where kinds 7, 12, 13 and 14 write byte_a; 255 marks a byte not given.
    uint8_t byte_a, byte_b;
    // Sixteen bits are kept: 0x10001 for kind 0 becomes 1.
    uint16_t parameter;
  } cases[] = {
      {0, {position, 0x11u, 4.0f, 0x10001u}, 0, 0x11, true, 4.0f, D, 255, 255, 1},
      {1, {0x22u, 5.0f, 2u}, 0x22, 0, false, D, 5.0f, 255, 255, 2},
      {2, {position, 6.0f, 3u}, 0, 0, true, D, 6.0f, 255, 255, 3},
      {3, {0x33u, 7.0f, 4u}, 0x33, 0, false, D, 7.0f, 255, 255, 4},
      {4, {position, 1.0f, 2.0f, 5u}, 0, 0, true, 2.0f, 1.0f, 255, 255, 5},
      {5, {0x55u, 8.0f, 6u}, 0x55, 0, false, 8.0f, D, 255, 255, 6},
      {6, {0x66u, 9.0f, 7u}, 0x66, 0, false, D, 9.0f, 255, 255, 7},
      {7, {0x107u, 8u}, 0, 0, false, D, D, 7, 255, 8},
      {8, {position, 0x88u, 10.0f, 9u}, 0, 0x88, true, 10.0f, D, 255, 255, 9},
      {9, {position, 0x99u, 11.0f, 10u}, 0, 0x99, true, 11.0f, D, 255, 255, 10},
      {10, {0xAAu, 11u}, 0xAA, 0, false, D, D, 255, 255, 11},
      {11, {0x0Bu, 12u}, 0, 0, false, D, D, 255, 11, 12},
      {12, {0x0Cu, 13u}, 0, 0, false, D, D, 12, 255, 13},
      {13, {0x0Du, 14u}, 0, 0, false, D, D, 13, 255, 14},
      {14, {0x0Eu, 15u}, 0, 0, false, D, D, 14, 255, 15},
  };
  Bind(0, 1, 0, 0);  // the object's first binding makes its stack
  for (const Case& c : cases) {
    std::vector<NativeArg> args{o_.object, 0u};  // every kind replaces the base in place
    args.insert(args.end(), c.args.begin(), c.args.end());
    // Only kind 0 is bound here; the other kinds are still accepted, since a post needs the stack
    // rather than its own binding.
    Call(kPost[c.kind], args);
    const StateLayerRecord& l = Top();
    EXPECT_EQ(uint32_t(l.slot), c.kind);
    EXPECT_EQ(l.priority, 0) << c.kind;
    EXPECT_EQ(uint32_t(l.value_a), c.value_a) << c.kind;
    EXPECT_EQ(uint32_t(l.value_b), c.value_b) << c.kind;
    EXPECT_EQ(float(l.float_a), c.float_a) << c.kind;
    EXPECT_EQ(float(l.float_b), c.float_b) << c.kind;
    EXPECT_EQ(l.byte_a, c.byte_a) << c.kind;
    EXPECT_EQ(l.byte_b, c.byte_b) << c.kind;
    EXPECT_EQ(uint16_t(l.layer_id), c.parameter) << c.kind;
    const math::Vec3f want = c.positioned ? math::Vec3f{1.5f, 2.5f, 3.5f} : math::Vec3f{7.0f, 8.0f, 9.0f};
    EXPECT_EQ(math::Load(core::GuestRef<math::Vec3>(uint32_t(pool() + offsetof(StateLayerPool, layers) +
                                                             uint16_t(Handler().top) * sizeof(StateLayerRecord) +
                                                             offsetof(StateLayerRecord, vector)))),
              want)
        << c.kind << ": a kind without a position copies the default vector";
  }
  EXPECT_EQ(Handler().depth, 1) << "base replacements keep the count";
}

TEST_F(RequestNativesTest, StartAndEndStatesRunInTheOrderOfTheStack) {
  Bind(1, 7, 1, 2);
  Bind(3, 8, 3, 4);
  Bind(5, 6, 5, 6);
  PostByte(7, 0, 10);  // kind 7 was never bound: entry 0, states 0
  EXPECT_EQ(Take(), (Records{100}));
  EXPECT_EQ(Entry(o_.set, 0).state, 0);
  Call(kPost[1], {o_.object, 0u, 0u, 0.0f, 11u});
  EXPECT_EQ(Take(), (Records{100, 101})) << "the base's end, then the new kind's start";
  Call(kPost[3], {o_.object, 0u, 0u, 0.0f, 12u});
  EXPECT_EQ(Take(), (Records{102, 103}));
  EXPECT_EQ(Entry(o_.set, 0).state, 8) << "the entry bound to kind 3 takes its activation state";
  EXPECT_EQ(NativeGetRequestCount(), 1u);

  Call(kPost[5], {o_.object, 5u, 0u, 0.0f, 20u});
  EXPECT_EQ(Take(), (Records{104, 105})) << "a higher priority preempts the base";
  EXPECT_EQ(Entry(o_.set, 0).state, 6);
  Call(kPost[1], {o_.object, 3u, 0u, 0.0f, 30u});
  EXPECT_EQ(Take(), Records{}) << "a lower priority is linked under the top";
  // The new layer of kind 1 goes above the equal one of kind 5. The next post therefore runs the
  // end of kind 1, state 2, though this layer's start had not run.
  Call(kPost[1], {o_.object, 5u, 0u, 0.0f, 40u});
  EXPECT_EQ(Take(), Records{}) << "an equal priority takes the top without states";
  Call(kPost[3], {o_.object, 255u, 0u, 0.0f, 50u});
  EXPECT_EQ(Take(), (Records{102, 103})) << "priorities compare unsigned: 255 is the highest";
  // From the top the priorities are 255, 5, 5, 3 and 0; among equals the later post comes first.
  EXPECT_EQ(Params(), (std::vector<uint32_t>{50, 40, 20, 30, 12}));
  EXPECT_EQ(NativeGetRequestCount(), 5u);

  // The place is cut to eight bits, so 0x100 means 0. The answer 31 stands for no layer there.
  struct Place {
    uint32_t n, kind;
  } places[] = {{0, 3}, {1, 1}, {2, 5}, {3, 1}, {4, 3}, {5, 31}, {255, 31}, {0x100, 3}};
  for (const Place& p : places) EXPECT_EQ(Call(ADDR(NativeGetRequestKindAt), {p.n}), p.kind) << p.n;

  Call(ADDR(NativeEndRequest), {0u});
  EXPECT_EQ(Take(), (Records{104, 101})) << "the top's end, the next one's start";
  EXPECT_EQ(NativeGetRequestCount(), 4u);
  const uint32_t free_before = FreeLayers();
  // Of the four layers left, the two in the middle are freed without running states; only the base
  // stays linked.
  Call(ADDR(NativeClearRequests));
  EXPECT_EQ(Take(), (Records{102, 103})) << "one end for the top, one start for the base";
  EXPECT_EQ(NativeGetRequestCount(), 1u);
  EXPECT_EQ(FreeLayers(), free_before + 3);
  Call(ADDR(NativeClearRequests));
  EXPECT_EQ(Take(), Records{}) << "with the base on top only its state is applied again";
  EXPECT_EQ(Entry(o_.set, 0).state, 8);

  Call(ADDR(NativeEndRequest), {0u});
  EXPECT_EQ(Take(), Records{}) << "ending the base runs nothing";
  EXPECT_EQ(Handler().top, script::kNoLayer);
  EXPECT_EQ(NativeGetRequestCount(), 1u) << "and leaves the count";
  EXPECT_EQ(Call(ADDR(NativeGetRequestKindAt), {0u}), 31u);
  Call(ADDR(NativeEndRequest), {0u});
  Call(ADDR(NativeClearRequests));
  // The base's record was freed as well, although the count had stayed at 1.
  EXPECT_EQ(FreeLayers(), kStateLayerCount);
}

TEST_F(RequestNativesTest, ReadersAnswerTheTopLayerAndTheirNoRequestResultsOtherwise) {
  const uint32_t out = NewZeroed(12);
  At<math::Vec3>(out) = math::Vec3{-1.0f, -2.0f, -3.0f};
  auto expect_none = [&](const char* what) {
    EXPECT_EQ(Call(ADDR(NativeGetRequestPriority)), 255u) << what;
    EXPECT_EQ(Call(ADDR(NativeGetRequestByteA)), 255u) << what;
    EXPECT_EQ(Call(ADDR(NativeGetRequestByteB)), 255u) << what;
    EXPECT_EQ(Call(ADDR(NativeGetRequestValueA)), 0u) << what;
    EXPECT_EQ(Call(ADDR(NativeGetRequestValueB)), 0u) << what;
    EXPECT_EQ(CallFloat(ADDR(NativeGetRequestFloatA)), kRequestDefaultFloat) << what;
    EXPECT_EQ(CallFloat(ADDR(NativeGetRequestFloatB)), kRequestDefaultFloat) << what;
    EXPECT_EQ(Call(ADDR(NativeGetRequestKindAt), {0u}), 31u) << what;
    Call(ADDR(NativeGetRequestPosition), {out});
    EXPECT_EQ(math::Load(At<math::Vec3>(out)), (math::Vec3f{-1.0f, -2.0f, -3.0f})) << what;
  };
  expect_none("no stack");
  EXPECT_EQ(Call(ADDR(NativeGetRequestCount)), 0u);
  Call(ADDR(NativeEndRequest), {0u});
  Call(ADDR(NativeClearRequests));
  Vm().target_object = 0;
  expect_none("no current object");
  MakeCurrent(o_);
  Bind(4, 1, 0, 0);
  expect_none("an empty stack");

  const uint32_t position = NewZeroed(12);
  At<math::Vec3>(position) = math::Vec3{4.0f, 5.0f, 6.0f};
  Call(kPost[0], {o_.object, 0u, position, 0x1234u, 2.5f, 9u});
  // The second post covers the first. Ending it later must bring back the base's own values,
  // 0x1234 and 2.5, from its untouched record.
  Call(kPost[4], {o_.object, 200u, position, 1.0f, 2.0f, 9u});
  EXPECT_EQ(Call(ADDR(NativeGetRequestPriority)), 200u);
  EXPECT_EQ(CallFloat(ADDR(NativeGetRequestFloatA)), 2.0f);
  EXPECT_EQ(CallFloat(ADDR(NativeGetRequestFloatB)), 1.0f);
  Call(ADDR(NativeGetRequestPosition), {out});
  EXPECT_EQ(math::Load(At<math::Vec3>(out)), (math::Vec3f{4.0f, 5.0f, 6.0f}));
  // Only 8 bytes remain from this address to the end of the 32-bit range, and the vector takes 12.
  Call(ADDR(NativeGetRequestPosition), {0xFFFFFFF8u});  // not a whole block in memory: refused
  Call(ADDR(NativeEndRequest), {0u});
  EXPECT_EQ(Call(ADDR(NativeGetRequestValueB)), 0x1234u);
  EXPECT_EQ(CallFloat(ADDR(NativeGetRequestFloatA)), 2.5f);
  EXPECT_EQ(Call(ADDR(NativeGetRequestByteA)), 255u) << "the default byte of a post";
}

TEST_F(RequestNativesTest, HostilePostsChangeNothing) {
  const ScriptedObject unbound = NewScripted({}, {0});
  PostByte(7, 0, 1, unbound.object);
  EXPECT_EQ(Set(unbound.set).pool_record, 0u) << "an object that bound no kind takes no post";
  Call(kPost[0], {0u, 0u, 0u, 0u, 0.0f, 1u});

  Bind(2, 1, 0, 0);
  // Only priority 0 can start an empty stack, since the base has to be there before anything is
  // stacked on it.
  PostByte(7, 5, 2);
  EXPECT_EQ(Handler().top, script::kNoLayer) << "a priority above the base on an empty stack";
  EXPECT_EQ(NativeGetRequestCount(), 0u) << "is refused: the count is left and no record is taken";
  EXPECT_EQ(FreeLayers(), kStateLayerCount);
  // Priority 0 would be accepted, so the refusal comes from the address. Its 12 bytes end exactly
  // at 2^32, where a 32-bit end address wraps to 0.
  Call(kPost[2], {o_.object, 0u, 0xFFFFFFF4u, 1.0f, 3u});
  EXPECT_EQ(Handler().top, script::kNoLayer) << "a position outside memory posts nothing";

  PostByte(7, 0, 4);
  Take();
  // Cutting the free list stands in for a full pool. The records themselves stay as they are.
  Pool().free_layer = script::kNoLayer;  // every record in use
  // This needs a new layer above the base; with none to take, it must give up before it runs the
  // base's end state.
  PostByte(7, 5, 5);
  EXPECT_EQ(Take(), Records{});
  EXPECT_EQ(Params(), (std::vector<uint32_t>{4}));
  EXPECT_EQ(NativeGetRequestCount(), 1u);
  PostByte(12, 0, 6);
  EXPECT_EQ(Params(), (std::vector<uint32_t>{6})) << "a base replacement needs no free record";
}

TEST_F(RequestNativesTest, AStateThatPostsFromItsStartIsBoundedAndEveryLinkedLayerStarted) {
  Bind(6, 1, kPostingState, 2);
  uint32_t posts = 0;
  hook() = [&] {
    ++posts;
    // Stops runaway recursion: a fatal assertion returns from the hook, so the post after it is
    // not made.
    ASSERT_LT(posts, 100u) << "the posts recurse without end";
    // The priority rises with each nested post, 2, 3, 4 and so on, so each one outranks the layer
    // whose start is still running.
    Call(kPost[6], {o_.object, posts + 1, 0u, 0.0f, posts});
  };
  Call(kPost[6], {o_.object, 0u, 0u, 0.0f, 0u});
  Records starts = Take();
  uint32_t started = 0;
  // End states are in the log too, so only the records of state 9, 109, count as starts.
  for (uint32_t r : starts) started += r == 100u + kPostingState;
  EXPECT_GT(started, 1u);
  EXPECT_EQ(NativeGetRequestCount(), started) << "every layer linked had its start run";
  EXPECT_EQ(FreeLayers(), kStateLayerCount - started);
  EXPECT_EQ(script::g_script_call_stack->depth, 0u);
}

TEST_F(RequestNativesTest, BindingsNameTheEntryOfTheRunningComponent) {
  Bind(6, 1, 2, 3);
  EXPECT_EQ(Handler().owner, o_.object);
  EXPECT_EQ(Handler().top, script::kNoLayer) << "the first binding makes an empty stack";
  Bind(6, 4, 5, 6);
  EXPECT_EQ(Handler().slots[6].state_value, 4) << "a later binding of a kind replaces the first";
  EXPECT_EQ(Handler().slots[6].enter_state, 5);
  EXPECT_EQ(Handler().slots[6].leave_state, 6);
  EXPECT_EQ(uint32_t(Handler().slot_mask), 1u << 6);
  // The first bind took record 0, so the head of the free list is 1; the second bind must not move
  // it.
  EXPECT_EQ(Pool().free_handler, 1) << "one record per object";

  // A component whose class derives from the running script's class binds its own entry.
  const uint32_t base = NewClass(8);
  At<script::ComponentDescriptor>(o_.descriptor).base = base;
  // The object's component class is now derived from base, so a script of class base finds it at
  // entry 0.
  Vm().target_descriptor = base;
  Bind(9, 7, 1, 2);
  EXPECT_EQ(Handler().slots[9].entry, 0);
  Vm().target_descriptor = NewClass(8);
  Bind(10, 7, 1, 2);
  // The entry count is one past the last valid index and so marks a binding without an entry. The
  // post below still links its layer; it just has no state to run.
  EXPECT_EQ(Handler().slots[10].entry, Set(o_.set).entry_count) << "no component runs it: no entry";
  Call(kPost[10], {o_.object, 0u, 0u, 1u});
  EXPECT_EQ(Take(), Records{}) << "a binding that names no entry runs no state";
  EXPECT_EQ(NativeGetRequestCount(), 1u);

  const ScriptedObject other = NewScripted({}, {0});
  MakeCurrent(other);
  Pool().free_handler = script::kNoLayer;  // no free record
  Bind(1, 1, 2, 3);
  EXPECT_EQ(Set(other.set).pool_record, 0u) << "nothing is bound";
  Vm().target_object = 0;
  Bind(1, 1, 2, 3);
}

}  // namespace
}  // namespace tarn::natives
