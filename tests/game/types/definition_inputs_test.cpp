#include <array>

#include "bridge/guest_function.h"
#include "game/core/heap_collector.h"
#include "game/render/shadergen/node_passes.h"
#include "game/render/shadergen/shader_gen_context.h"
#include "game/types/class_bindings.h"
#include "game/types/class_factory.h"
#include "game/types/definition_object.h"
#include "game/types/image_data.h"
#include "game/types/type_records.h"
#include "tests/support/definition_fixture.h"
#include "tests/support/log_capture.h"

namespace tarn::test {

// Counts the use-mark clears that reach a node, then clears as the base member does.
uint32_t g_clear_calls = 0;
void CountedClearUseMarks(uint32_t node) {
  ++g_clear_calls;
  render::NodeInputsClearUseMarks(node);
}
TARN_GUEST_FUNCTION(CountedClearUseMarks);

// Records the nodes whose own code is emitted, in order; a node named in g_failing fails.
std::vector<uint32_t> g_described;
uint32_t g_failing = 0;
uint32_t OrderedDescribe(uint32_t node, uint32_t) {
  g_described.push_back(node);
  return node == g_failing ? 0 : 1;
}
TARN_GUEST_FUNCTION(OrderedDescribe);

namespace {

using namespace types;

class DefinitionInputsTest : public DefinitionTest {
 protected:
  DefinitionInput& Input(uint32_t object, uint32_t i) { return At<DefinitionInput>(At<TypeDescriptor>(object).inputs + 20 * i); }
  uint32_t UsedBytes() {
    if (summary_ == 0) summary_ = core::NewLocked(sizeof(core::HeapSummaryRecord));
    core::HeapSummary(summary_);
    return At<core::HeapSummaryRecord>(summary_).used_bytes;
  }
  uint32_t summary_ = 0;
};

// The selection codes, output kind by selector, as the connection rules define them.
uint32_t ReferenceCode(uint32_t kind, uint32_t selector) {
  if (selector > 7 || kind < 1 || kind > 5) return 0;
  if (selector >= 4) return 4;
  switch (kind) {
    case 1:
      return selector == 2 ? 1 : 0;
    case 2:
    case 5:
      return selector == 1 ? 2 : selector == 2 ? 1 : 0;
    case 3:
      return selector == 0 ? 3 : selector == 1 ? 2 : 1;
    default:
      return 0;
  }
}

bool ReferenceAccepts(uint32_t input_kind, uint32_t code) {
  switch (input_kind) {
    case 1:
    case 4:
      return code >= 1 && code <= 4;
    case 2:
    case 3:
      return code >= 2 && code <= 4;
    case 5:
      return code == 5;
    default:
      return false;
  }
}

TEST_F(DefinitionInputsTest, SelectionCodesFollowTheTable) {
  for (uint32_t kind = 0; kind <= 7; ++kind) {
    for (uint32_t selector = 0; selector <= 9; ++selector) {
      EXPECT_EQ(InputSelectionCode(kind, selector), ReferenceCode(kind, selector)) << kind << " " << selector;
    }
  }
  EXPECT_EQ(InputSelectionCode(5, 2), 1u);
  EXPECT_EQ(InputSelectionCode(0xFFFFFFFF, 0xFFFFFFFF), 0u);
}

TEST_F(DefinitionInputsTest, ConnectAgreesWithTheReferenceOverEveryKindAndSelector) {
  const uint32_t node = CreateObjectByType(0, 14);
  const uint32_t source = CreateObjectByType(0, 0);
  SetInputCount(node, 1);
  for (uint32_t input_kind = 0; input_kind <= 6; ++input_kind) {
    for (uint32_t output_kind = 0; output_kind <= 6; ++output_kind) {
      for (uint32_t output = 0; output < 4; ++output) At<TypeDescriptor>(source).output_kind[output] = output_kind;
      for (uint32_t selector = 0; selector <= 9; ++selector) {
        DefinitionInput& input = Input(node, 0);
        input = {0, 0, 0, input_kind, 7};
        const bool accepted = ReferenceAccepts(input_kind, ReferenceCode(output_kind, selector));
        EXPECT_EQ(CallSlot<uint32_t>(node, kSlotConnectInput, 0u, source, selector, 2u), accepted ? 1u : 0u)
            << input_kind << " " << output_kind << " " << selector;
        EXPECT_EQ(input.source, accepted ? source : 0u);
        EXPECT_EQ(input.source_output, accepted ? 2u : 0u);
        EXPECT_EQ(input.selector, accepted ? selector : 0u);
        EXPECT_EQ(input.kind, input_kind);
        EXPECT_EQ(input.setting, 7u);
      }
    }
  }
}

TEST_F(DefinitionInputsTest, ConnectRefusesIndexesAndOutputsOutsideTheObject) {
  const uint32_t node = CreateObjectByType(0, 14);  // two inputs of kind 3
  const uint32_t source = CreateObjectByType(0, 2);  // output 0 of kind 3
  EXPECT_EQ(ConnectInput(node, 2, source, 0, 0), 0u);
  EXPECT_EQ(ConnectInput(node, 0xFFFFFFFF, source, 0, 0), 0u);
  EXPECT_EQ(ConnectInput(node, 0, source, 0, 4), 0u);
  EXPECT_EQ(ConnectInput(node, 0, source, 0, 0xFFFFFFFF), 0u);
  EXPECT_EQ(Input(node, 0).source, 0u);
  // Nothing to connect is always fine, even on a node without inputs.
  const uint32_t bare = CreateObjectByType(0, 0);
  EXPECT_EQ(ConnectInput(bare, 0, 0, 0, 0), 1u);
  EXPECT_EQ(ConnectInput(bare, 0, source, 0, 0), 0u);
  // A second connection replaces the first without touching it.
  const uint32_t other = CreateObjectByType(0, 2);
  EXPECT_EQ(ConnectInput(node, 1, source, 0, 0), 1u);
  EXPECT_EQ(ConnectInput(node, 1, other, 1, 0), 1u);
  EXPECT_EQ(Input(node, 1).source, other);
  EXPECT_EQ(At<TypeDescriptor>(source).pending, 1);
  // The accessors check the index too.
  EXPECT_EQ(GetInputKind(node, 2), 0u);
  EXPECT_EQ(SetInputKind(node, 2, 5), node);
  EXPECT_EQ(SetInputSetting(bare, 0, 5), bare);
  EXPECT_EQ(GetInputSetting(bare, 0), 0u);
  EXPECT_EQ(GetOutputKind(node, 4), 0u);
}

TEST_F(DefinitionInputsTest, TheDefaultMaterialGraphConnects) {
  const uint32_t root = CreateObjectByType(0, 39);
  const uint32_t constant = CreateObjectByType(0, 2);
  const uint32_t texts = CreateObjectByType(0, 70);
  const uint32_t vector = CreateObjectByType(0, 91);
  EXPECT_EQ(CallSlot<uint32_t>(root, kSlotConnectInput, 4u, constant, 0u, 0u), 1u);
  EXPECT_EQ(CallSlot<uint32_t>(root, kSlotConnectInput, 5u, texts, 0u, 0u), 1u);
  EXPECT_EQ(CallSlot<uint32_t>(root, kSlotConnectInput, 15u, vector, 4u, 0u), 1u);
}

TEST_F(DefinitionInputsTest, TheBaseClearFreesTheArrayAndKeepsSharedSources) {
  const uint32_t a = CreateObjectByType(0, 14);
  const uint32_t b = CreateObjectByType(0, 14);
  const uint32_t shared = CreateObjectByType(0, 2);
  ASSERT_EQ(ConnectInput(a, 0, shared, 0, 0), 1u);
  ASSERT_EQ(ConnectInput(b, 1, shared, 0, 0), 1u);
  VirtualDelete(a);
  SetInputCount(b, 0);
  EXPECT_EQ(At<TypeDescriptor>(b).inputs, 0u);
  EXPECT_EQ(At<TypeDescriptor>(b).input_count, 0u);
  EXPECT_EQ(At<TypeDescriptor>(shared).pending, 1) << "the shared source is still alive";
  CallSlot(b, kSlotClearInputs);  // twice is harmless
  EXPECT_EQ(At<TypeDescriptor>(b).input_count, 0u);
  EXPECT_TRUE(CheckHeapInvariants());
}

TEST_F(DefinitionInputsTest, AnOwningClassDeletesEachSourceOnce) {
  const uint32_t used = UsedBytes();
  const uint32_t owner = CreateObjectByType(0, 1);  // inputs 3/0 and 4/0, sources owned
  const uint32_t source = CreateObjectByType(0, 2);
  ASSERT_EQ(ConnectInput(owner, 0, source, 0, 0), 1u);
  ASSERT_EQ(ConnectInput(owner, 1, source, 4, 0), 1u);
  // A source that owns sources of its own takes them along.
  const uint32_t nested_owner = CreateObjectByType(0, 1);
  const uint32_t nested = CreateObjectByType(0, 2);
  ASSERT_EQ(ConnectInput(nested_owner, 0, nested, 0, 0), 1u);
  const uint32_t top = CreateObjectByType(0, 1);
  ASSERT_EQ(ConnectInput(top, 0, nested_owner, 0, 0), 1u);
  ASSERT_EQ(ConnectInput(top, 1, owner, 4, 0), 1u);
  VirtualDelete(top);
  EXPECT_EQ(UsedBytes(), used);
  EXPECT_TRUE(CheckHeapInvariants());
}

TEST_F(DefinitionInputsTest, OwningClassesThatNameEachOtherAreDeletedOnce) {
  const uint32_t used = UsedBytes();
  // Two owners that are each other's source, and a source that two owners of one tree share.
  const uint32_t a = CreateObjectByType(0, 1);
  const uint32_t b = CreateObjectByType(0, 1);
  ASSERT_EQ(ConnectInput(a, 0, b, 0, 0), 1u);
  ASSERT_EQ(ConnectInput(b, 0, a, 0, 0), 1u);
  const uint32_t shared = CreateObjectByType(0, 2);
  ASSERT_EQ(ConnectInput(b, 1, shared, 4, 0), 1u);
  ASSERT_EQ(ConnectInput(a, 1, shared, 4, 0), 1u);
  VirtualDelete(a);
  EXPECT_EQ(UsedBytes(), used);
  EXPECT_TRUE(CheckHeapInvariants());
  // The heap hands out distinct blocks again.
  const uint32_t x = CreateObjectByType(0, 1);
  const uint32_t y = CreateObjectByType(0, 1);
  EXPECT_NE(x, y);
}

TEST_F(DefinitionInputsTest, RelocateInputsFollowsMovedArraysAndSources) {
  const uint32_t gap = core::NewLocked(4000);
  uint32_t node = CreateObjectByType(0, 14);
  const uint32_t unmoved_gap = core::NewLocked(64);
  const uint32_t source = CreateObjectByType(0, 2);
  ASSERT_EQ(ConnectInput(node, 0, source, 0, 0), 1u);
  Input(node, 1).source = 100;  // a script number, not an address
  Free(gap);
  Free(unmoved_gap);
  const uint32_t old_inputs = At<TypeDescriptor>(node).inputs;
  std::function<void(uint32_t)> mark = [&](uint32_t object) {
    if (!core::GcVisitObject(object)) return;
    CallSlot(object, kSlotGcVisit);
    const TypeDescriptor& d = At<TypeDescriptor>(object);
    if (d.inputs != 0) core::GcVisitObject(d.inputs);
    for (uint32_t i = 0; i < d.input_count && d.inputs != 0; ++i) {
      const uint32_t s = At<DefinitionInput>(d.inputs + 20 * i).source;
      if (s >= core::kGcPlainNumberLimit) mark(s);
    }
  };
  SetRoots([&] {
    const uint32_t moved = core::GcRelocatePointer(node, 0);
    if (moved != 0) node = moved;
    mark(node);
  });
  core::GcCollect();
  const TypeDescriptor& d = At<TypeDescriptor>(node);
  EXPECT_NE(d.inputs, old_inputs) << "the array moved down into the gap";
  EXPECT_EQ(d.input_count, 2u);
  EXPECT_EQ(Input(node, 1).source, 100u);
  const uint32_t moved_source = Input(node, 0).source;
  EXPECT_EQ(ClassIdOf(moved_source), 2u);
  EXPECT_EQ(At<be<float>>(moved_source + 436), kHighConst);
  EXPECT_EQ(Input(node, 0).kind, 3u);
  EXPECT_TRUE(CheckHeapInvariants());
}

TEST_F(DefinitionInputsTest, RelocateInputsKeepsWhatDidNotMove) {
  const uint32_t node = CreateObjectByType(0, 14);
  const uint32_t source = CreateObjectByType(0, 2);
  ASSERT_EQ(ConnectInput(node, 0, source, 0, 0), 1u);
  const uint32_t inputs = At<TypeDescriptor>(node).inputs;
  // Outside a collection nothing has moved: every lookup answers 0.
  RelocateInputs(node);
  EXPECT_EQ(At<TypeDescriptor>(node).inputs, inputs);
  EXPECT_EQ(Input(node, 0).source, source);
}

// The shader generator's passes over the same inputs.
class NodePassesTest : public DefinitionInputsTest {};

TEST_F(NodePassesTest, ComponentUseFollowsSwizzleAndWidth) {
  struct Case {
    uint32_t selector;
    uint32_t width;
    uint8_t requested;
    uint32_t expected;
  };
  const Case cases[] = {
      {3, 1, 0xF, 0b1100}, {0, 4, 0xF, 0b0001}, {4, 2, 0xF, 0b0001}, {0, 3, 0x5, 0b0101}, {1, 3, 0x8, 0b0000},
      {7, 3, 0x2, 0b1000}, {5, 0, 0xF, 0b0010}, {2, 2, 0x0, 0b0000}, {9, 3, 0xF, 0b0000},
  };
  constexpr uint32_t kContext = 0x12340;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.selector << " " << c.width << " " << int(c.requested));
    const uint32_t node = CreateObjectByType(0, 12);
    const uint32_t source = NewRecordedObject(0);
    Input(node, 2) = {source, 0, c.selector, c.width, 0};
    ClearRecorded();
    render::NodePropagateComponentUse(node, kContext, c.requested);
    EXPECT_EQ(Recorded(), (std::vector<RecordedCall>{{kSlotPropagateComponentUse, c.expected, kContext}}));
  }
}

// Loaded graphs may close a cycle, or name a node as its own source: each is followed once.
TEST_F(NodePassesTest, ComponentUseStopsAtACycle) {
  const uint32_t a = CreateObjectByType(0, 12);
  const uint32_t b = CreateObjectByType(0, 12);
  const uint32_t leaf = NewRecordedObject(0);
  Input(a, 0) = {b, 0, 0, 3, 0};
  Input(a, 1) = {a, 0, 0, 3, 0};  // itself
  Input(b, 0) = {a, 0, 0, 3, 0};  // back to a
  Input(b, 1) = {leaf, 0, 0, 3, 0};
  orvix::test::LogCapture log;
  ClearRecorded();
  render::NodePropagateComponentUse(a, 0, 0xF);
  EXPECT_EQ(Recorded(), (std::vector<RecordedCall>{{kSlotPropagateComponentUse, 0xF, 0}}));
  size_t warned = 0;
  for (const std::string& line : log.lines()) warned += line.find("the cycle is not followed") != std::string::npos;
  EXPECT_EQ(warned, 2u);  // a's own input, and b's way back to a
}

// A ladder of levels of two nodes, each reading both nodes of the level below: 2^depth paths
// lead from the top to the bottom. The walks must stay linear in the nodes.
class NodeLadderTest : public NodePassesTest {
 protected:
  static constexpr uint32_t kDepth = 24, kClass = 14;
  void SetUp() override {
    NodePassesTest::SetUp();
    be<uint32_t>& slot = g_class_tables->classes[kClass].slots[kSlotClearUseMarks];
    saved_ = slot;
    slot = TARN_GUEST_ADDRESS(CountedClearUseMarks);
    std::array<uint32_t, 2> below = {NewRecordedObject(0), NewRecordedObject(0)};
    leaves_ = below;
    for (uint32_t level = 0; level < kDepth; ++level) {
      std::array<uint32_t, 2> here{};
      for (uint32_t& node : here) {
        node = CreateObjectByType(0, kClass);
        Input(node, 0) = {below[0], 0, 0, 3, 0};
        Input(node, 1) = {below[1], 0, 0, 3, 0};
      }
      below = here;
    }
    top_ = below[0];
  }
  void TearDown() override {
    g_class_tables->classes[kClass].slots[kSlotClearUseMarks] = saved_;
    NodePassesTest::TearDown();
  }
  uint32_t saved_ = 0, top_ = 0;
  std::array<uint32_t, 2> leaves_{};
};

TEST_F(NodeLadderTest, UseMarksClearOnceForEveryNodeAWalkReaches) {
  for (int walk = 0; walk < 2; ++walk) {
    g_clear_calls = 0;
    CallSlot(top_, kSlotClearUseMarks);
    // The top, its two sources, then two calls from each of the two nodes of every level but the
    // lowest (whose sources are of another class) below the top's.
    EXPECT_EQ(g_clear_calls, 1 + 2 + 4 * (kDepth - 2)) << "walk " << walk;
  }
}

TEST_F(NodeLadderTest, ComponentUsePassesEachMaskOnOnce) {
  ClearRecorded();
  render::NodePropagateComponentUse(top_, 0, 0xF);
  // Each leaf hears once from each of the two nodes above it.
  EXPECT_EQ(Recorded().size(), 4u);
  // A new walk starts afresh.
  ClearRecorded();
  render::NodePropagateComponentUse(top_, 0, 0x1);
  EXPECT_EQ(Recorded().size(), 4u);
  for (const RecordedCall& call : Recorded()) EXPECT_EQ(call.first, 0x1u);
}

TEST_F(NodePassesTest, OneClassPassesEveryComponentOn) {
  EXPECT_EQ(AllComponentsMask(0x30), 0x3Fu);
  EXPECT_EQ(AllComponentsMask(0xFFFFFF00), 0x0Fu);
  const uint32_t node = CreateObjectByType(0, 19);
  const uint32_t plain = CreateObjectByType(0, 12);
  const uint32_t source = NewRecordedObject(0);
  Input(node, 1) = {source, 0, 0, 3, 0};
  Input(plain, 1) = {source, 0, 0, 3, 0};
  ClearRecorded();
  CallSlot(node, kSlotPropagateComponentUse, 0u, 0x30u);
  CallSlot(plain, kSlotPropagateComponentUse, 0u, 0x30u);
  EXPECT_EQ(Recorded(), (std::vector<RecordedCall>{{kSlotPropagateComponentUse, 0xF, 0},
                                                   {kSlotPropagateComponentUse, 0, 0}}));
}

// The classes whose output components each read x, y and z of their input (normalisations):
// those three always go on, w only when asked for; the others pass on by component.
TEST_F(NodePassesTest, NormalisingClassesAlwaysReadXyzOfTheirInput) {
  struct Case {
    uint32_t id;
    uint8_t requested;
    uint32_t expected;
  };
  const Case cases[] = {
      {33, 0x0, 0b0111}, {33, 0x8, 0b1111}, {34, 0x1, 0b0111}, {34, 0xF, 0b1111}, {34, 0x8, 0b1111},
      {12, 0x1, 0b0001}, {12, 0x0, 0b0000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "class " << c.id << " asked " << int(c.requested));
    const uint32_t node = CreateObjectByType(0, c.id);
    const uint32_t source = NewRecordedObject(0);
    Input(node, 0) = {source, 0, 0, 3, 0};
    ClearRecorded();
    CallSlot(node, kSlotPropagateComponentUse, 0u, uint32_t(c.requested));
    EXPECT_EQ(Recorded(), (std::vector<RecordedCall>{{kSlotPropagateComponentUse, c.expected, 0}}));
  }
}

// The slot inputs (classes 5 to 10) read a texture coordinate set: what is asked of them goes
// into the context's mask of their set, and they name the set to the usage walk.
TEST_F(NodePassesTest, SlotInputsMarkTheComponentsOfTheirCoordinateSet) {
  const uint32_t context = core::NewLockedZeroed(sizeof(render::ShaderGenContext));
  ASSERT_NE(context, 0u);
  render::ShaderGenContext& c = At<render::ShaderGenContext>(context);
  for (uint32_t id = 5; id <= 10; ++id) {
    SCOPED_TRACE(testing::Message() << "class " << id);
    const uint32_t node = CreateObjectByType(0, id);
    ASSERT_NE(node, 0u);
    At<SlotInputNode>(node).coordinate_set = 3;
    EXPECT_EQ(CallSlot<int32_t>(node, kSlotTextureCoordinateIndex), 3);
    c.coordinate_components[3] = 0;
    CallSlot(node, kSlotPropagateComponentUse, context, 0x5u);
    CallSlot(node, kSlotPropagateComponentUse, context, 0x2u);
    EXPECT_EQ(c.coordinate_components[3], 0x7) << "the masks add up";
    At<SlotInputNode>(node).coordinate_set = 16;
    EXPECT_EQ(CallSlot<int32_t>(node, kSlotTextureCoordinateIndex), -1);
    CallSlot(node, kSlotPropagateComponentUse, context, 0xFu);
    for (uint32_t set = 0; set < render::kSlotCount; ++set) {
      EXPECT_EQ(c.coordinate_components[set], set == 3 ? 0x7 : 0) << "a set past the 16 marks nothing, set " << set;
    }
  }
  EXPECT_EQ(CallSlot<int32_t>(CreateObjectByType(0, 12), kSlotTextureCoordinateIndex), -1) << "other classes read none";
  Free(context);
}

// Class 46 keeps what others read of it in its use mark and passes that on by component; a use
// clear from anything that reads it clears the mark.
TEST_F(NodePassesTest, TheMaskedClassKeepsTheComponentsReadOfIt) {
  const uint32_t root = CreateObjectByType(0, 14);
  const uint32_t masked = CreateObjectByType(0, 46);
  const uint32_t source = NewRecordedObject(0);
  Input(root, 0) = {masked, 0, 3, 1, 0};  // z and w of its output, as x and y
  Input(masked, 0) = {source, 0, 0, 3, 0};
  ClearRecorded();
  CallSlot(root, kSlotPropagateComponentUse, 0u, 0xFu);
  EXPECT_EQ(At<MaskedComponentsNode>(masked).use_mark, 0b1100);
  EXPECT_EQ(Recorded(), (std::vector<RecordedCall>{{kSlotPropagateComponentUse, 0b1100, 0}}));
  render::NodeAddUseMarkBits(masked, 0, 0x1);
  EXPECT_EQ(At<MaskedComponentsNode>(masked).use_mark, 0b1101);
  CallSlot(root, kSlotClearUseMarks);
  EXPECT_EQ(At<MaskedComponentsNode>(masked).use_mark, 0);
}

// The variant root (class 1) is emitted in the second pass: its first pass emits what it reads
// and leaves its own code and mark.
class DeferredEmitTest : public NodePassesTest {
 protected:
  void SetUp() override {
    NodePassesTest::SetUp();
    for (const uint32_t id : {1u, 14u}) {
      be<uint32_t>& slot = g_class_tables->classes[id].slots[kSlotDescribe];
      saved_.emplace_back(&slot, uint32_t(slot));
      slot = TARN_GUEST_ADDRESS(OrderedDescribe);
    }
    g_described.clear();
    g_failing = 0;
  }
  void TearDown() override {
    for (auto [slot, value] : saved_) *slot = value;
    NodePassesTest::TearDown();
  }
  std::vector<std::pair<be<uint32_t>*, uint32_t>> saved_;
};

TEST_F(DeferredEmitTest, TheVariantRootsCodeWaitsForTheSecondPass) {
  const uint32_t root = CreateObjectByType(0, 1);
  const uint32_t a = CreateObjectByType(0, 14);
  const uint32_t b = CreateObjectByType(0, 14);
  Input(root, 0) = {a, 0, 0, 3, 0};
  Input(root, 1) = {b, 0, 0, 4, 0};
  Input(a, 0) = {b, 0, 0, 3, 0};
  for (const uint32_t node : {root, a, b}) At<TypeDescriptor>(node).pending = 1;
  CallSlot(root, kSlotClearPending);
  EXPECT_EQ(CallSlot<uint8_t>(root, kSlotEmitFirstPass, 0u), 1u);
  EXPECT_EQ(g_described, (std::vector<uint32_t>{b, a})) << "the shared source once, before its reader";
  EXPECT_EQ(At<TypeDescriptor>(root).pending, 0);
  EXPECT_EQ(At<TypeDescriptor>(a).pending, 1);
  EXPECT_EQ(CallSlot<uint8_t>(root, kSlotEmitFirstPass, 0u), 1u);
  EXPECT_EQ(g_described.size(), 2u) << "a first pass again emits nothing new";
  EXPECT_EQ(CallSlot<uint8_t>(root, kSlotEmitSecondPass, 0u), 1u);
  EXPECT_EQ(g_described, (std::vector<uint32_t>{b, a, root}));
  EXPECT_EQ(At<TypeDescriptor>(root).pending, 1);
  EXPECT_EQ(CallSlot<uint8_t>(root, kSlotEmitFirstPass, 0u), 1u) << "emitted: nothing to do";
  EXPECT_EQ(g_described.size(), 3u);

  // A source that fails fails the deferred pass; a class of its own emits itself at once.
  CallSlot(root, kSlotClearPending);
  g_described.clear();
  g_failing = b;
  EXPECT_EQ(CallSlot<uint8_t>(root, kSlotEmitFirstPass, 0u), 0u);
  EXPECT_EQ(g_described, (std::vector<uint32_t>{b}));
  g_failing = 0;
  g_described.clear();
  EXPECT_EQ(CallSlot<uint8_t>(a, kSlotEmitFirstPass, 0u), 1u);
  EXPECT_EQ(g_described, (std::vector<uint32_t>{b, a}));
}

TEST_F(NodePassesTest, EmittedMarksClearThroughEverythingANodeReads) {
  const uint32_t root = CreateObjectByType(0, 14);
  const uint32_t middle = CreateObjectByType(0, 14);
  const uint32_t leaf = CreateObjectByType(0, 2);
  const uint32_t list_node = CreateObjectByType(0, 46);  // clears its ComponentList count too
  ASSERT_EQ(ConnectInput(root, 0, middle, 0, 0), 1u);
  ASSERT_EQ(ConnectInput(root, 1, list_node, 0, 0), 1u);
  ASSERT_EQ(ConnectInput(middle, 0, leaf, 0, 0), 1u);
  At<uint8_t>(list_node + 436) = 3;
  CallSlot(root, kSlotClearPending);
  EXPECT_EQ(At<TypeDescriptor>(root).pending, 0);
  EXPECT_EQ(At<TypeDescriptor>(middle).pending, 0);
  EXPECT_EQ(At<TypeDescriptor>(leaf).pending, 0);
  EXPECT_EQ(At<TypeDescriptor>(list_node).pending, 0);
  EXPECT_EQ(At<uint8_t>(list_node + 436), 0);
  // A cleared node stops the walk: what it reads keeps its mark.
  At<TypeDescriptor>(leaf).pending = 1;
  CallSlot(root, kSlotClearPending);
  EXPECT_EQ(At<TypeDescriptor>(leaf).pending, 1);
  // The component-list override clears its count even when its mark is clear already.
  At<uint8_t>(list_node + 436) = 2;
  CallSlot(list_node, kSlotClearPending);
  EXPECT_EQ(At<uint8_t>(list_node + 436), 0);
}

}  // namespace
}  // namespace tarn::test
