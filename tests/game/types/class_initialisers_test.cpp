#include <cstring>
#include <optional>
#include <vector>

#include "game/types/class_bindings.h"
#include "game/types/class_factory.h"
#include "game/types/definition_object.h"
#include "game/types/image_data.h"
#include "orvix/console/memory_routines.h"
#include "tests/support/definition_fixture.h"
#include "tests/support/log_capture.h"

namespace tarn::test {
namespace {

using namespace types;

struct InputState {
  uint32_t kind;
  uint32_t setting;
};
struct OutputState {
  uint32_t kind;
  uint32_t mode;
};
struct WordState {
  uint32_t offset;
  uint32_t value;
};
constexpr uint32_t F(float f) { return std::bit_cast<uint32_t>(f); }
const uint32_t kLow = F(kLowConst);
const uint32_t kHigh = F(kHighConst);
const uint32_t kNoise = F(kNoiseConstZ);
const uint32_t kShared = F(kSharedFloatGInitial);

struct Shape {
  uint32_t id;
  std::vector<InputState> inputs;
  OutputState output0;
  std::optional<OutputState> output1 = {};
  std::vector<WordState> words = {};
  uint32_t word_one = 1;
};

std::vector<WordState> Repeat(uint32_t first, uint32_t last, uint32_t value) {
  std::vector<WordState> words = {};
  for (uint32_t at = first; at <= last; at += 4) words.push_back({at, value});
  return words;
}

// What each class declares once the factory is done.
const std::vector<Shape>& Shapes() {
  static const std::vector<Shape> shapes = {
      {1, {{3, 0}, {4, 0}}, {3, 0}},
      {2, {}, {3, 0}, {}, Repeat(436, 452, kHigh)},
      {3, {}, {3, 0}, {}, Repeat(436, 448, kHigh)},
      {4, {}, {3, 1}, {}, Repeat(436, 448, kHigh)},
      {5, {}, {3, 1}, {}, {{448, 0}}},
      {6, {}, {3, 1}, {}, {{448, 0}}},
      {7, {}, {3, 1}, {}, {{448, 1}}},
      {8, {}, {3, 1}, {}, {{448, 3}}},
      {9, {}, {3, 1}, {}, {{448, 2}}},
      {10, {}, {3, 4}, {}, {{448, 0}}},
      {11, {}, {2, 0}},
      {12, {{2, 0}, {3, 0}, {3, 0}, {3, 0}, {4, 0}}, {3, 0}},
      {13, {{3, 0}, {3, 0}, {4, 0}}, {3, 0}},
      {14, {{3, 0}, {3, 0}}, {3, 0}},
      {15, {{3, 0}, {3, 0}, {4, 0}}, {3, 0}},
      {16, {{3, 1}, {3, 1}}, {3, 1}},
      {17, {{3, 0}, {3, 0}, {4, 0}}, {3, 0}},
      {18, {{3, 0}, {3, 0}}, {2, 0}},
      {19, {{2, 0}, {3, 0}, {3, 0}, {3, 0}, {3, 0}, {4, 0}, {3, 0}}, {3, 0}, OutputState{3, 0}},
      {20, {{3, 0}, {3, 0}, {4, 0}}, {3, 0}},
      {21, {{3, 0}, {3, 0}, {4, 0}}, {3, 0}},
      {22, {{3, 1}, {3, 0}}, {2, 0}},
      {23, {{3, 0}, {3, 0}}, {3, 0}},
      {24, {{3, 1}, {3, 1}}, {3, 1}},
      {25, {{3, 1}, {3, 1}}, {3, 1}},
      {26, {{3, 4}, {3, 4}}, {3, 4}},
      {27, {{4, 1}, {4, 1}, {4, 1}, {4, 1}}, {3, 1}},
      {28, {{3, 1}, {3, 1}}, {3, 1}},
      {29, {{1, 1}}, {3, 0}, {}, {{436, 0}}},
      {30, {{4, 0}}, {3, 0}, {}, {{436, 219}, {440, 220}}},
      {31, {{1, 1}}, {3, 1}, {}, {{436, 0}}},
      {32, {{4, 0}, {4, 0}, {4, 0}, {4, 0}}, {3, 0}},
      {33, {{2, 0}, {1, 1}}, {3, 1}},
      {34, {{3, 0}}, {3, 1}},
      {35, {}, {4, 2}},
      {36, {{2, 0}}, {3, 1}},
      {37, {}, {4, 3}},
      {38, {{3, 1}}, {3, 0}},
      {39, {{2, 0}, {2, 0}, {3, 0}, {3, 0}, {3, 0}, {3, 0}, {3, 0}, {4, 0}, {4, 2}, {4, 2}, {4, 0}, {4, 0}, {3, 0},
            {4, 0}, {4, 0}, {4, 3}, {4, 0}},
       {0, 0}},
      {40, {{3, 0}}, {3, 0}},
      {41, {{3, 1}}, {3, 0}, {}, {{436, 0}}},
      {42, {{1, 1}}, {3, 0}, {}, {{436, 0}}},
      {43, {{3, 1}}, {4, 2}, {}, {{436, 0}}},
      {44, {{3, 1}}, {3, 1}, {}, Repeat(436, 448, kLow)},
      {45, {{3, 1}}, {3, 1}, {}, Repeat(436, 444, kLow)},
      {46, {{3, 1}, {3, 1}, {4, 0}}, {3, 1}},
      {47, {{3, 4}}, {3, 4}, {}, Repeat(436, 448, kLow)},
      {48, {{3, 1}, {3, 0}, {3, 0}, {3, 0}}, {3, 0}, OutputState{3, 0}, {{436, 0}, {440, kNoise}, {444, 0}}, 2},
      {49, {{2, 0}, {4, 0}, {4, 0}}, {3, 0}},
      {50, {}, {4, 0}},
      {51, {{3, 1}, {4, 1}}, {3, 1}, {}, Repeat(436, 444, kLow)},
      {52, {{3, 1}, {3, 1}}, {3, 1}},
      {53, {{4, 0}, {4, 0}}, {4, 0}},
      {54, {{4, 0}}, {4, 0}},
      {58, {{3, 0}}, {3, 0}, {}, Repeat(436, 448, kHigh)},
      {59, {{3, 1}}, {3, 1}, {}, Repeat(436, 448, kHigh)},
      {60, {}, {3, 0}},
      {61, {{3, 4}}, {3, 4}, {}, Repeat(436, 448, kHigh)},
      {62, {{3, 4}}, {3, 4}, {}, Repeat(436, 444, kLow)},
      {63, {{3, 0}}, {3, 0}},
      {64, {}, {2, 0}},
      {65, {}, {3, 1}},
      {68, {{2, 0}}, {2, 0}},
      {74, {{3, 0}, {3, 0}, {4, 0}}, {2, 0}},
      {75, {{2, 0}, {4, 0}}, {3, 0}},
      {81, {{1, 1}}, {3, 1}, {}, {{436, 0}, {440, kNoise}}},
      {82, {{2, 0}, {3, 0}, {3, 0}, {3, 0}, {3, 0}, {4, 0}, {3, 0}}, {3, 0}, OutputState{3, 0}},
      {83, {{1, 1}, {4, 0}}, {3, 1}, {}, {{436, 0}, {440, kNoise}}},
      {84, {}, {4, 2}, {}, Repeat(440, 452, 0)},
      {89, {}, {4, 3}, {}, {{448, kLow}, {452, kLow}, {456, kShared}, {460, kLow}, {464, kLow}, {468, kHigh},
                             {472, kLow}, {476, kLow}, {480, kHigh}}},
      {90, {}, {4, 3}, {}, {{448, kLow}, {452, kLow}, {456, kShared}, {460, kLow}, {464, kLow}, {468, kHigh},
                             {472, kLow}, {476, kLow}, {480, kHigh}}},
      {91, {{3, 0}}, {3, 0}},
      {93, {{3, 1}, {4, 1}}, {3, 1}, {}, Repeat(436, 448, kLow)},
      {96, {{3, 4}, {3, 4}}, {3, 4}},
      {97, {}, {2, 5}, {}, {{448, kLow}, {456, kShared}, {468, kHigh}, {480, kHigh}}},
      {98, {}, {2, 5}, {}, Repeat(436, 452, kHigh)},
      {99, {{2, 5}}, {2, 0}},
      {100, {}, {3, 0}},
      {101, {}, {2, 4}},
      {70, {}, {3, 0}, {}, Repeat(436, 452, kHigh)},
      {73, {}, {3, 0}, {}, Repeat(436, 452, kHigh)},
  };
  return shapes;
}

class ClassInitialisersTest : public DefinitionTest {
 protected:
  std::string TextAt(uint32_t address) { return reinterpret_cast<const char*>(memory().TranslateVirtual(address)); }
};

TEST_F(ClassInitialisersTest, EveryClassDeclaresItsShape) {
  orvix::test::LogCapture log;
  for (uint32_t id = 0; id < kClassCount; ++id) VirtualDelete(CreateObjectByType(0, id));
  for (const std::string& line : log.lines()) {
    EXPECT_EQ(line.find("does not exist"), std::string::npos) << "a member declared an input its class lacks: " << line;
  }
  for (const Shape& shape : Shapes()) {
    SCOPED_TRACE(shape.id);
    const uint32_t object = CreateObjectByType(0, shape.id);
    ASSERT_NE(object, 0u);
    const TypeDescriptor& d = At<TypeDescriptor>(object);
    ASSERT_EQ(d.input_count, shape.inputs.size());
    EXPECT_EQ(d.inputs == 0, shape.inputs.empty());
    for (uint32_t i = 0; i < shape.inputs.size(); ++i) {
      const DefinitionInput& input = At<DefinitionInput>(d.inputs + 20 * i);
      EXPECT_EQ(input.kind, shape.inputs[i].kind) << "input " << i;
      EXPECT_EQ(input.setting, shape.inputs[i].setting) << "input " << i;
      EXPECT_EQ(input.source, 0u);
      EXPECT_EQ(input.selector, 0u);
    }
    EXPECT_EQ(d.output_kind[0], shape.output0.kind);
    EXPECT_EQ(d.output_mode[0], shape.output0.mode);
    const OutputState second = shape.output1.value_or(OutputState{0, 0});
    EXPECT_EQ(d.output_kind[1], second.kind);
    EXPECT_EQ(d.output_mode[1], second.mode);
    EXPECT_EQ(d.word_one, shape.word_one);
    for (const WordState& w : shape.words) EXPECT_EQ(At<be<uint32_t>>(object + w.offset), w.value) << "+" << w.offset;
  }
}

TEST_F(ClassInitialisersTest, TextClassesHoldTheirDefaultTexts) {
  const uint32_t base = CreateObjectByType(0, 73);
  EXPECT_EQ(TextAt(base + 584), "rgb");
  EXPECT_EQ(TextAt(base + 712), "float");
  EXPECT_EQ(TextAt(base + 840), "half");
  EXPECT_EQ(TextAt(base + 968), "point");
  const struct {
    uint32_t id;
    const char* first;
  } derived[] = {{70, "ShaderTextFirstA"}, {71, "ShaderTextFirstB"}, {72, "ShaderTextFirstC"}};
  for (const auto& c : derived) {
    const uint32_t object = CreateObjectByType(0, c.id);
    EXPECT_EQ(TextAt(object + 456), c.first);
    EXPECT_EQ(TextAt(object + 968), "point");
  }
}

TEST_F(ClassInitialisersTest, SetInputCountDiscardsTheParentsInputs) {
  // Class 24 re-creates its parent's two inputs: the first array goes back to the heap.
  HeapWalk before;
  ASSERT_TRUE(CheckHeapInvariants(&before));
  const uint32_t object = CreateObjectByType(0, 24);
  const uint32_t used_after_one = [&] {
    HeapWalk walk;
    EXPECT_TRUE(CheckHeapInvariants(&walk));
    uint32_t n = 0;
    for (const WalkedBlock& b : walk.blocks) n += b.in_use && !b.fast;
    return n;
  }();
  VirtualDelete(object);
  const uint32_t again = CreateObjectByType(0, 14);
  HeapWalk walk;
  ASSERT_TRUE(CheckHeapInvariants(&walk));
  uint32_t n = 0;
  for (const WalkedBlock& b : walk.blocks) n += b.in_use && !b.fast;
  EXPECT_EQ(n, used_after_one) << "class 24 holds one input array like class 14";
  VirtualDelete(again);
}

// The four output modes reset, then the names, made once the object is in the list.
std::vector<RecordedCall> DescriptorInitCalls() {
  return {{kSlotSetOutputMode, 0, 0}, {kSlotSetOutputMode, 0, 1}, {kSlotSetOutputMode, 0, 2},
          {kSlotSetOutputMode, 0, 3}, {kSlotMakeDefaultNames, 1, 0}};
}
std::vector<RecordedCall> Then(std::vector<RecordedCall> a, const std::vector<RecordedCall>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
RecordedCall Count(uint32_t n) { return {kSlotSetInputCount, n, 0}; }
RecordedCall Kind(uint32_t i, uint32_t k) { return {kSlotSetInputKind, i, k}; }
RecordedCall Setting(uint32_t i, uint32_t v) { return {kSlotSetInputSetting, i, v}; }
RecordedCall OutKind(uint32_t v, uint32_t k) { return {kSlotSetOutputKind, v, k}; }
RecordedCall OutMode(uint32_t v, uint32_t k) { return {kSlotSetOutputMode, v, k}; }

TEST_F(ClassInitialisersTest, DeclarationsRunInTheirOrderThroughTheClassTable) {
  const auto four_high = Then(DescriptorInitCalls(), {Count(0), OutKind(3, 0), OutMode(0, 0)});
  const auto four_low =
      Then(DescriptorInitCalls(), {Count(1), Setting(0, 1), Kind(0, 3), OutKind(3, 0), OutMode(1, 0)});
  const auto one_input =
      Then(DescriptorInitCalls(), {Count(1), Kind(0, 1), Setting(0, 1), OutKind(3, 0), OutMode(0, 0)});
  const struct {
    uint32_t id;
    std::vector<RecordedCall> calls;
  } cases[] = {
      {0, DescriptorInitCalls()},
      {36, Then(DescriptorInitCalls(), {Count(1), Kind(0, 2), Setting(0, 0), OutMode(1, 0), OutKind(3, 0)})},
      {38, Then(DescriptorInitCalls(), {Count(1), Kind(0, 3), Setting(0, 1), OutMode(0, 0), OutKind(3, 0)})},
      {40, Then(DescriptorInitCalls(), {Count(1), Kind(0, 3), Setting(0, 0), OutMode(0, 0), OutKind(3, 0)})},
      {43, Then(DescriptorInitCalls(),
                {Count(1), Kind(0, 3), Setting(0, 1), OutKind(3, 0), OutMode(0, 0), OutMode(2, 0), OutKind(4, 0)})},
      {44, four_low},
      {47, Then(four_low, {Count(1), Setting(0, 4), Kind(0, 3), OutKind(3, 0), OutMode(4, 0)})},
      {59, Then(four_high, {OutMode(1, 0), Count(1), Setting(0, 1), Kind(0, 3), OutMode(1, 0), OutKind(3, 0)})},
      {99, Then(DescriptorInitCalls(), {Count(1), Setting(0, 5), Kind(0, 2), OutKind(2, 0), OutMode(0, 0)})},
      {61, Then(four_high, {OutMode(1, 0), Count(1), Kind(0, 3), Setting(0, 4), OutMode(4, 0)})},
      {48, Then(one_input, {OutKind(3, 0), OutMode(1, 0), OutKind(3, 0), OutMode(0, 0), OutKind(3, 1), OutMode(0, 1),
                            Count(4), Kind(0, 3), Setting(0, 1), Kind(1, 3), Setting(1, 0), Kind(2, 3), Setting(2, 0),
                            Kind(3, 3), Setting(3, 0)})},
      {90, Then(DescriptorInitCalls(), {Count(0), OutKind(4, 0), OutMode(3, 0)})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    const uint32_t list = core::NewLocked(sizeof(TypeDescriptorList));
    orvix::console::GuestMemset(list, 0, sizeof(TypeDescriptorList));
    const uint32_t object = NewRecordedObject(c.id, list);
    EXPECT_EQ(Recorded(), c.calls);
    // Registered before its names were made, and pending at the end.
    EXPECT_EQ(At<TypeDescriptorList>(list).count, 1u);
    EXPECT_EQ(At<TypeDescriptor>(object).pending, 1);
  }
}

}  // namespace
}  // namespace tarn::test
