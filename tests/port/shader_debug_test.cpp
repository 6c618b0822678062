/*
 * Checks how compile-call arguments and parser reductions are turned into log lines, text dumps
 * and a trace file. The fixture puts short, long and binary text, a block of pointers and, on
 * request, a linked value stack into guest memory, and gives each ShaderDebug a temporary folder
 * with a logs subfolder. GuestText is tested first, since its verdict on what counts as text
 * explains how the registers are described. The last test goes through the hooks, which depend on
 * a global setting.
 */
#include "shader_debug.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

#include "orvix/cvar.h"
#include "tests/port/probe_test_support.h"
#include "tests/support/file_size_limit.h"

namespace tarn {
namespace {

using test::ReadFile;
using test::TempDir;

class ShaderDebugTest : public test::ProbeTest {
 protected:
  static constexpr uint32_t kShort = kArena + 0x100;
  static constexpr uint32_t kLong = kArena + 0x200;
  static constexpr uint32_t kBlock = kArena + 0x400;
  static constexpr uint32_t kBinary = kArena + 0x500;
  static constexpr uint32_t kNodes = kArena + 0x1000;
  static constexpr uint32_t kParser = kArena + 0x2000;

  void SetUp() override {
    ProbeTest::SetUp();
    std::filesystem::create_directory(dir.path() / "logs");
    short_text = "float4 main() : COLOR";
    ASSERT_EQ(short_text.size(), 21u);
    // The 300 characters exceed both the 120 shown for a register and the 80 shown for a pointer
    // inside a block, so either use is cut short and written to a file.
    for (int i = 0; i < 300; ++i) long_text += char('a' + i % 26);
    PutText(kShort, short_text);
    PutText(kLong, long_text);
    Store32(kBlock, kShort);
    Store32(kBlock + 4, 0x12345678);
    Store32(kBlock + 8, kLong);
    Store32(kBlock + 60, kShort);  // the last word that is followed
    // The literal is split because a hex escape takes as many hex digits as follow: in one piece,
    // c and d would be read as part of it.
    PutText(kBinary, "ab\x80" "cd");
  }
  void PutText(uint32_t address, std::string_view text) {
    std::memcpy(memory().At<char>(address), text.data(), text.size());
    *memory().At<char>(address + uint32_t(text.size())) = 0;
  }
  // A value stack of count nodes, the last one ending the walk.
  void Stack(uint32_t count) {
    // The walk starts from the parser's word at +8. In a node, +8 holds the value and +12 the link
    // to the next node.
    Store32(kParser + 8, kNodes);
    for (uint32_t i = 0; i < count; ++i) {
      const uint32_t node = kNodes + 0x40 * i;
      Store32(node + 8, 0x100 + i);
      Store32(node + 12, i + 1 < count ? node + 0x40 : 0xC0000000);
    }
  }

  TempDir dir;
  std::string short_text;
  std::string long_text;
};

TEST_F(ShaderDebugTest, TextStopsAtTheFirstUnreadablePage) {
  const uint32_t start = kUnmapped - 100;  // unaligned, 100 bytes before the end of the commit
  // No terminator is written, so the end of readable memory is what stops the read, and the 100
  // characters before it are kept.
  std::memset(memory().At<char>(start), 'x', 100);
  EXPECT_EQ(GuestText(start, kShaderLongTextLimit), std::string(100, 'x'));
  // The text starts 16 bytes before a page boundary, leaving 24 of its 40 characters on the next
  // page.
  const uint32_t across = kArena + 0x0FF0;  // over a boundary between readable pages
  PutText(across, std::string(40, 'y'));
  EXPECT_EQ(GuestText(across, kShaderLongTextLimit), std::string(40, 'y'));
  EXPECT_EQ(GuestText(across, 7), std::string(7, 'y'));
}

TEST_F(ShaderDebugTest, TextIsPrintableAndAtLeastTwoCharacters) {
  struct Case {
    const char* text;
    const char* expected;
  };
  // Tab, newline and carriage return pass as printable. One bad byte rejects the whole text
  // instead of cutting it there, and a single character is too short.
  const Case cases[] = {
      {"a\tb\nc\rd ~", "a\tb\nc\rd ~"},
      {"ab\x80" "cd", ""},
      {"ab\x1b", ""},
      {"a", ""},
      {"", ""},
      {"ok", "ok"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    PutText(kArena + 0x3000, c.text);
    EXPECT_EQ(GuestText(kArena + 0x3000, 100), c.expected);
  }
  EXPECT_EQ(GuestText(kUnmapped - 63, 100), "");  // its first 64 bytes are not all readable
  EXPECT_EQ(GuestText(0x1000, 100), "");
}

TEST_F(ShaderDebugTest, DescribesEachArgumentRegister) {
  ShaderDebug debug(dir.path());
  // The block at r7 is not taken for text, since its first word, 40000100, starts with a printable
  // byte and then a zero: one character. It is shown as eight words instead, and the pointers
  // among its words are followed, up to the one at +60. Values that lead to no readable memory are
  // printed as plain numbers.
  debug.CompileCall({kShort, kLong, 0x00001000, 0xC0000000, kBlock, kBinary, kUnmapped, 0});
  const std::string long_shown = "\"" + long_text.substr(0, 120) + "...\"";
  const std::vector<std::string> expected = {
      "TARN shader compile 1: r3=40000100 \"float4 main() : COLOR\"",
      "TARN shader compile 1: r4=40000200 " + long_shown + " -> logs/shader-1-r4.txt",
      "TARN shader compile 1: r5=00001000",
      "TARN shader compile 1: r6=C0000000",
      "TARN shader compile 1: r7=40000400 [40000100 12345678 40000200 00000000 00000000 00000000 00000000 00000000 ] "
      "+0:\"float4 main() : COLOR\" +8:\"" +
          long_text.substr(0, 80) + "...\" -> logs/shader-1-r7+8.txt +60:\"float4 main() : COLOR\"",
      "TARN shader compile 1: r8=40000500 [61628063 64000000 00000000 00000000 00000000 00000000 00000000 00000000 ]",
      "TARN shader compile 1: r9=40010000",
      "TARN shader compile 1: r10=00000000",
  };
  EXPECT_EQ(log.Lines("TARN shader"), expected);
  EXPECT_EQ(ReadFile(dir.path() / "logs/shader-1-r4.txt"), long_text);
  EXPECT_EQ(ReadFile(dir.path() / "logs/shader-1-r7+8.txt"), long_text);
  // Text short enough to be shown whole gets no file, so two dumps are all there is.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path() / "logs"), {}), 2);

  debug.CompileCall({kShort, 0, 0, 0, 0, 0, 0, 0});
  EXPECT_EQ(log.Lines("TARN shader compile 2: r3").size(), 1u);
}

TEST_F(ShaderDebugTest, ADumpThatCannotBeWrittenIsLoggedAndKeepsTheEarlierFile) {
  const std::filesystem::path dump = dir.path() / "logs/shader-1-r3.txt";
  std::ofstream(dump) << "earlier";
  ShaderDebug debug(dir.path());
  {
    // Sixteen bytes cannot hold the 300-character text, so the write fails partway. The inner
    // scope lifts the limit before the files and log are examined.
    orvix::test::ScopedFileSizeLimit full_disk(16);
    debug.CompileCall({kLong, 0, 0, 0, 0, 0, 0, 0});
  }
  EXPECT_EQ(ReadFile(dump), "earlier");
  const std::vector<std::string> lines = log.Lines("TARN shader text not written: ");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].starts_with("TARN shader text not written: " + dump.string() + ": ")) << lines[0];
}

// The second reduction also lacks values, needing 8 with 6 on the stack, but the warning is given
// once while the trace records each reduction. At most four values are listed. The trace is read
// while the ShaderDebug is still alive, so its lines must have reached the file by then.
TEST_F(ShaderDebugTest, TracesReductionsAndWarnsOnceOfAShortStack) {
  ShaderDebug debug(dir.path());
  Stack(6);
  debug.ParserReduce(kParser, 12, 7);
  debug.CompileCall({0, 0, 0, 0, 0, 0, 0, 0});
  debug.ParserReduce(kParser, 13, 8);
  debug.ParserReduce(kUnmapped, 14, 0);
  const std::vector<std::string> warnings = {
      "TARN parser: reduction 1 rule 12 needs 7 values, the stack has 6 (00000100 00000101 00000102 00000103 )"};
  EXPECT_EQ(log.Lines("TARN parser"), warnings);
  EXPECT_EQ(ReadFile(dir.path() / "logs/parser-trace.txt"),
            "1 rule 12 need 7 have 6  00000100 00000101 00000102 00000103 \n"
            "--- compile 1\n"
            "2 rule 13 need 8 have 6  00000100 00000101 00000102 00000103 \n"
            "3 rule 14 need 0 have 0  \n");
}

TEST_F(ShaderDebugTest, StackWalkEndsAt64NodesOrAnUnreadableOne) {
  ShaderDebug debug(dir.path());
  Stack(2);
  // Without a cap this loop would never end; the walk stops at a count of 64.
  Store32(kNodes + 0x40 + 12, kNodes);  // a cycle
  debug.ParserReduce(kParser, 1, 0);
  Stack(2);
  // This node begins in readable memory but is not readable in full, so it is left out and the
  // count stays at 2.
  Store32(kNodes + 0x40 + 12, kUnmapped - 32);
  debug.ParserReduce(kParser, 2, 0);
  EXPECT_EQ(ReadFile(dir.path() / "logs/parser-trace.txt"),
            "1 rule 1 need 0 have 64  00000100 00000101 00000100 00000101 \n"
            "2 rule 2 need 0 have 2  00000100 00000101 \n");
}

// The first reduction has nowhere to go and is lost, yet it is still numbered, so the trace starts
// at 2. No stack was set up, hence the count of 0.
TEST_F(ShaderDebugTest, TraceOpensOnceTheFolderExists) {
  std::filesystem::remove(dir.path() / "logs");
  ShaderDebug debug(dir.path());
  debug.ParserReduce(kParser, 1, 0);
  std::filesystem::create_directory(dir.path() / "logs");
  debug.ParserReduce(kParser, 2, 0);
  EXPECT_EQ(ReadFile(dir.path() / "logs/parser-trace.txt"), "2 rule 2 need 0 have 0  \n");
}

TEST_F(ShaderDebugTest, HooksDoNothingWhileTheSettingIsOff) {
  orvix::ppc::Register r[8] = {};
  r[0].u32 = kShort;
  TarnShaderCompileCall(r[0], r[1], r[2], r[3], r[4], r[5], r[6], r[7]);
  TarnParserReduce(r[0], r[1], r[2]);
  EXPECT_TRUE(log.Lines("TARN").empty());
  ASSERT_TRUE(orvix::cvar::SetFlagByName("tarn_debug_shader_compile", "true"));
  TarnShaderCompileCall(r[0], r[1], r[2], r[3], r[4], r[5], r[6], r[7]);
  // The setting is global and would carry over into later tests, so it is turned off before the
  // result is checked.
  ASSERT_TRUE(orvix::cvar::SetFlagByName("tarn_debug_shader_compile", "false"));
  // The call made while the setting was off did not use up a number: this one is still compile 1.
  EXPECT_EQ(log.Lines("TARN shader compile 1: r3=40000100 \"float4").size(), 1u);
}

}  // namespace
}  // namespace tarn
