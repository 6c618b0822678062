// Fixture of the expression and call node tests: the script thread fixture with the string cell
// pool, a frame block that local variable nodes address (frameBase points at it), and builders of
// the leaf nodes that put words, floats, vectors and variable addresses on the operand stack.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <string>
#include <vector>

#include "game/script/string_cell_pool.h"
#include "game/script/value_type.h"
#include "tests/support/log_capture.h"
#include "tests/support/script_thread_fixture.h"

namespace tarn::test {

class ScriptExpressionTest : public ScriptThreadTest {
 protected:
  using Words = std::vector<uint32_t>;
  using Type = script::ScriptValueType;
  static constexpr uint32_t kFrameBytes = 256;
  static constexpr uint8_t kConstWord = uint8_t(Type::kInt32);

  void SetUp() override {
    ScriptThreadTest::SetUp();
    const uint32_t pool = script::StringCellPoolCreate();
    ASSERT_NE(pool, 0u);
    *script::g_string_cell_pool = pool;
    frame_ = NewZeroed(kFrameBytes);
    Vm().frame_base = frame_;
  }

  static uint32_t Bits(float f) { return std::bit_cast<uint32_t>(f); }
  static float Float(uint32_t w) { return std::bit_cast<float>(w); }

  // Leaf nodes: a word, a float, a vector of three inline words, and the value or the address of
  // the frame variable at offset.
  static void Word(tools::ScriptAssembler& a, uint32_t w) {
    a.Node(script::VmSlot::kConst, 0, kConstWord);
    a.Word(w);
  }
  static void FloatConst(tools::ScriptAssembler& a, float f) {
    a.Node(script::VmSlot::kConst, 0, uint8_t(Type::kFloat));
    a.Float(f);
  }
  static void VectorConst(tools::ScriptAssembler& a, float x, float y, float z) {
    a.Node(script::VmSlot::kConst, 0, uint8_t(Type::kVector));
    a.Float(x);
    a.Float(y);
    a.Float(z);
  }
  static void Local(tools::ScriptAssembler& a, Type type, uint16_t offset) {
    a.Node(script::VmSlot::kLocal, offset, uint8_t(type));
  }
  static void LocalAddress(tools::ScriptAssembler& a, Type type, uint16_t offset) {
    a.Node(script::VmSlot::kLocalAddress, offset, uint8_t(type));
  }

  uint32_t frame() const { return frame_; }
  orvix::be<uint32_t>& FrameWord(uint32_t offset) { return At<orvix::be<uint32_t>>(frame_ + offset); }
  uint8_t& FrameByte(uint32_t offset) { return At<uint8_t>(frame_ + offset); }

  struct Result {
    Words words;      // the operand stack after the node
    uint32_t length;  // bytes from the node to the address it returned
  };
  // Evaluates the node that the code begins with on an empty stack.
  Result Eval(const tools::ScriptAssembler& a) {
    const uint32_t node = Load(a);
    ClearStack();
    Vm().stop_flag = 0;
    const uint32_t next = script::VmDispatch(vm(), node);
    return {StackWords(), next - node};
  }

  static bool Logged(const orvix::test::LogCapture& log, const std::string& text) {
    const auto lines = log.lines();
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& l) { return l.find(text) != std::string::npos; });
  }
  static constexpr const char* kDivisionTrap = "tw/td trap hit (type 0)";

 private:
  uint32_t frame_ = 0;
};

}  // namespace tarn::test
