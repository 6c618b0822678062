#include "tools/script_asm/script_assembler.h"

#include <gtest/gtest.h>

#include "game/app/native_build_list.h"

#include <cstring>
#include <string>
#include <vector>

namespace tarn::tools {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes Assemble(ScriptAssembler& a) {
  std::string error;
  auto code = a.Finish(&error);
  EXPECT_TRUE(code) << error;
  return code.value_or(Bytes{});
}

TEST(ScriptAssemblerTest, HeadsNodesAndWordsAreBigEndian) {
  ScriptAssembler a;
  a.FunctionHead(3);
  a.Node(0x4F, 0x1234, 0x56);
  a.Word(0xA1B2C3D4);
  a.Float(1.0f);
  a.NativeCall(0x1ABC, 74, script::NativeResultKind::kFloat, true);
  EXPECT_EQ(Assemble(a), (Bytes{0,    0,    0,    3,        // local words in the low half
                                0x12, 0x34, 0x4F, 0x56,     //
                                0xA1, 0xB2, 0xC3, 0xD4,     //
                                0x3F, 0x80, 0x00, 0x00,     //
                                0x9A, 0xBC, 15,   0xEA}));  // code 74 = 0b100'1010, kind 6, push
}

// Inline strings are stored with each word's bytes reversed; turning every word around once gives
// the text, terminated, in reading order.
TEST(ScriptAssemblerTest, InlineStringWordsArePreReversed) {
  const std::string texts[] = {"", "abc", "abcd", "abcde", std::string(300, 'x')};
  for (const std::string& text : texts) {
    SCOPED_TRACE(text.size());
    ScriptAssembler a;
    a.ConstString(text);
    Bytes code = Assemble(a);
    const uint32_t words = uint32_t(text.size()) / 4 + 1;
    ASSERT_EQ(code.size(), 4 + 4 * words);
    EXPECT_EQ((Bytes{code[0], code[1], code[2], code[3]}),
              (Bytes{uint8_t(words >> 8), uint8_t(words), uint8_t(script::VmSlot::kConst),
                     ScriptAssembler::kInlineStringType}));
    for (size_t i = 4; i < code.size(); i += 4) {
      std::swap(code[i], code[i + 3]);
      std::swap(code[i + 1], code[i + 2]);
    }
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(code.data() + 4)), text);
  }
}

TEST(ScriptAssemblerTest, BranchesAndSwitchEntriesReachTheirLabels) {
  ScriptAssembler a;
  auto back = a.NewLabel();
  auto ahead = a.NewLabel();
  auto self = a.NewLabel();
  a.Bind(back);
  a.Node(script::VmSlot::kNop);
  a.Branch(script::VmSlot::kJump, back);  // one word back: 0xFFFF
  a.SwitchCase(7, ahead);
  a.SwitchDefault(ahead);
  a.Bind(self);
  a.Branch(script::VmSlot::kJumpIfFalse, self, 0x11);
  a.Bind(ahead);
  const Bytes expected = {
      0x00, 0x00, 0,  0,     //
      0xFF, 0xFF, 24, 0,     // to the nop
      0x00, 0x07, 29, 1,     // case 7
      0x00, 0x04, 24, 0,     //   jump 4 words ahead
      0x00, 0x00, 29, 3,     // default
      0x00, 0x02, 24, 0,     //   jump 2 words ahead
      0x00, 0x00, 23, 0x11,  // to itself
  };
  EXPECT_EQ(Assemble(a), expected);
}

TEST(ScriptAssemblerTest, MisusedLabelsAndUnreachableBranchesAreRefused) {
  struct Case {
    const char* name;
    void (*build)(ScriptAssembler&);
    const char* error;
  };
  const Case cases[] = {
      {"never bound", [](ScriptAssembler& a) { a.Branch(script::VmSlot::kJump, a.NewLabel()); }, "never bound"},
      {"bound twice",
       [](ScriptAssembler& a) {
         auto l = a.NewLabel();
         a.Bind(l);
         a.Bind(l);
       },
       "bound twice"},
      {"beyond 32767 words",
       [](ScriptAssembler& a) {
         auto l = a.NewLabel();
         a.Branch(script::VmSlot::kJump, l);
         for (int i = 0; i < 32767; ++i) a.Word(0);
         a.Bind(l);
       },
       "cannot reach"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptAssembler a;
    c.build(a);
    std::string error;
    EXPECT_FALSE(a.Finish(&error));
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
  }
  // 32767 words is the farthest reach.
  ScriptAssembler a;
  auto l = a.NewLabel();
  a.Branch(script::VmSlot::kJump, l);
  for (int i = 0; i < 32766; ++i) a.Word(0);
  a.Bind(l);
  const Bytes code = Assemble(a);
  ASSERT_GE(code.size(), 2u);
  EXPECT_EQ(code[0], 0x7F);
  EXPECT_EQ(code[1], 0xFF);
}

// A native-call node has 13 bits for the native index and 7 for the signature code, and the wide
// code's word names seven to ten words, eight integers at most: what does not fit is refused, not
// cut down to another native or another signature.
TEST(ScriptAssemblerTest, NativeCallFieldsThatDoNotFitTheNodeAreRefused) {
  struct Case {
    uint32_t native_ref;
    uint32_t code;
    uint32_t wide;
    bool fits;
  };
  using script::kWideCode;
  using script::WideSignatureWord;
  const Case cases[] = {
      {0x1FFF, 126, 0, true},
      {0x2000, 126, 0, false},
      {12, 128, 0, false},
      {12, 0xC6, 0, false},
      {0x1000C, 126, 0, false},
      {0x1FFF, kWideCode, WideSignatureWord(6, 4), true},
      {12, kWideCode, WideSignatureWord(8, 2), true},
      {12, kWideCode, WideSignatureWord(0, 7), true},
      {12, kWideCode, 0, false},                            // the wide code without words
      {12, kWideCode, WideSignatureWord(3, 3), false},      // six words take a narrow code
      {12, kWideCode, WideSignatureWord(9, 0), false},      // past r10
      {12, kWideCode, WideSignatureWord(6, 5), false},      // eleven words
      {12, kWideCode, WideSignatureWord(6, 4) | 0x10000, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.native_ref) + ", code " + std::to_string(c.code) + ", word " + std::to_string(c.wide));
    ScriptAssembler a;
    a.NativeCall(c.native_ref, script::NativeSignature{c.code, c.wide}, script::NativeResultKind::kInt, true);
    std::string error;
    const auto code = a.Finish(&error);
    EXPECT_EQ(code.has_value(), c.fits) << error;
    if (!c.fits) {
      EXPECT_NE(error.find("native-call node"), std::string::npos) << error;
    }
  }
}

// Natives by name: the node carries the id, code and kind of the native table's build list.
TEST(ScriptAssemblerTest, NativesByNameTakeTheirIdAndShapeFromTheBuildList) {
  struct Case {
    const char* name;
    uint16_t id;
    uint32_t code;
    script::NativeResultKind kind;
  };
  const Case cases[] = {
      {"GuestReturnOne", 947, script::kNoArgumentCode, script::NativeResultKind::kWord},
      {"GetConsoleLanguageCached", 1370, script::kNoArgumentCode, script::NativeResultKind::kWord},
      {"NativeFloatSin", app::FindNativeByName("NativeFloatSin")->id, 125, script::NativeResultKind::kFloat},
      {"NativeObjectSetFlagByte", app::FindNativeByName("NativeObjectSetFlagByte")->id, 120,
       script::NativeResultKind::kInt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptAssembler by_name;
    by_name.NativeCall(c.name, true);
    ScriptAssembler by_number;
    by_number.NativeCall(c.id, c.code, c.kind, true);
    EXPECT_EQ(Assemble(by_name), Assemble(by_number));
  }
  // A 12-byte block result: the node declares the words after the result address.
  ScriptAssembler block;
  block.NativeCallForBlock("NativeVec3Cross", script::NativeResultKind::kBlock12, true);
  ScriptAssembler by_number;
  by_number.NativeCall(app::FindNativeByName("NativeVec3Cross")->id, 120, script::NativeResultKind::kBlock12, true);
  EXPECT_EQ(Assemble(block), Assemble(by_number));
  for (const char* refused : {"NoSuchNative", "NativeFloatSin"}) {
    SCOPED_TRACE(refused);
    ScriptAssembler a;
    if (std::string(refused) == "NativeFloatSin") {
      a.NativeCallForBlock(refused, script::NativeResultKind::kBlock12, true);  // no address to take
    } else {
      a.NativeCall(refused, true);
    }
    std::string error;
    EXPECT_FALSE(a.Finish(&error));
    EXPECT_NE(error.find(refused), std::string::npos) << error;
  }
}

}  // namespace
}  // namespace tarn::tools
