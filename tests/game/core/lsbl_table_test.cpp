/*
 * Builds string tables with LsblTableWriter, writes them to the game folder and checks what
 * LsblTableOpen and LsblTableFind make of them. Tables loaded whole are searched by key, and a
 * lookup that cannot succeed gives the address kLsblFallbackText instead of 0. A damaged copy of a
 * good table, or a bad argument, must make the open return handle 0. The byte swap helpers are
 * tested here as well.
 */
#include "game/core/lsbl_table.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "game/core/byte_swap.h"
#include "game/core/guest_ref.h"
#include "orvix/console/heaps.h"
#include "tests/support/game_folder.h"
#include "tests/support/guest_program.h"
#include "tools/lsbl_table/lsbl_table_writer.h"

namespace tarn::core {
namespace {

using orvix::be;

class LsblTableTest : public ::testing::Test {
 protected:
  uint32_t Open(const std::vector<uint8_t>& bytes, uint32_t flags, const std::string& name = "Table.lsbl") {
    folder_.Write(name, bytes);
    return LsblTableOpen(GuestText("game:\\" + name), flags);
  }
  uint32_t GuestText(const std::string& text) {
    const uint32_t s = orvix::console::GuestMalloc(uint32_t(text.size() + 1));
    std::memcpy(&GuestRef<char>(s), text.c_str(), text.size() + 1);
    return s;
  }
  // The wide text at address (empty for 0).
  static std::u16string Text(uint32_t address) {
    std::u16string out;
    if (address == 0) return out;
    for (uint32_t a = address; GuestRef<be<uint16_t>>(a) != 0; a += 2)
      out.push_back(char16_t(GuestRef<be<uint16_t>>(a)));
    return out;
  }
  static tools::LsblTableWriter Sample() {
    // Keys go in out of order, and lookups must still find each one. 0xFFFE sits just below
    // 0xFFFF, which the tests look up as a missing key, and key 2 has an empty text.
    tools::LsblTableWriter w;
    w.Add(7, u"seven");
    w.Add(1, u"one");
    w.Add(0xFFFE, u"last");
    w.Add(300, u"Stra\u00DFe \u65E5\u672C");
    w.Add(2, u"");
    return w;
  }

  test::GuestProgram program_{"table file test"};
  orvix::test::GameFolder folder_;
};

TEST_F(LsblTableTest, SwapLe32IsTwoHalfwordSwapsThatChangePlaces) {
  // In 0x11223344 the halves become 0x2211 and 0x4433 when swapped, and changing places gives
  // 0x44332211.
  EXPECT_EQ(Swap16(0x1234), 0x3412);
  EXPECT_EQ(SwapLe32(0x11223344), 0x44332211u);
  const uint32_t word = orvix::console::GuestMalloc(4);
  GuestRef<be<uint32_t>>(word) = 0xA1B2C3D4;
  SwapLe32InPlace(word);
  EXPECT_EQ(uint32_t(GuestRef<be<uint32_t>>(word)), 0xD4C3B2A1u);
}

TEST_F(LsblTableTest, TablesMadeByTheToolAreFoundByKey) {
  // The chunk is located by the length the header states, so a longer header must shift it without
  // changing any lookup.
  for (uint32_t header_length : {16u, 40u}) {
    tools::LsblTableWriter w = Sample();
    w.SetHeaderLength(header_length);
    const uint32_t handle = Open(w.Build(), kLsblLoadWhole);
    ASSERT_NE(handle, 0u) << "header of " << header_length;
    const LsblTableHandle h = GuestRef<LsblTableHandle>(handle);
    EXPECT_EQ(uint32_t(h.file), 0u);
    EXPECT_EQ(uint32_t(h.entries), h.buffer + 8);
    EXPECT_EQ(uint32_t(GuestRef<LsblChunkHeader>(h.buffer).entry_count), 5u);
    struct Case {
      uint32_t key;
      std::u16string text;
    } cases[] = {{1, u"one"},       {2, u""},           {7, u"seven"}, {300, u"Stra\u00DFe \u65E5\u672C"},
                 {0xFFFE, u"last"}, {0x10007, u"seven"}};  // only the low 16 bits count
    for (const Case& c : cases) {
      const uint32_t text = LsblTableFind(handle, c.key);
      // Key 2 has an empty text, so a hit is told from a miss by address, not by content.
      ASSERT_NE(text, kLsblFallbackText) << c.key;
      EXPECT_EQ(Text(text), c.text) << c.key;
    }
    for (uint32_t missing : {3u, 0xFFFFu, 0u}) EXPECT_EQ(LsblTableFind(handle, missing), kLsblFallbackText) << missing;
    LsblTableClose(handle);
  }
}

TEST_F(LsblTableTest, FallbacksWithoutASearch) {
  tools::LsblTableWriter zero_key;
  zero_key.Add(0, u"zero");
  zero_key.Add(5, u"five");
  const uint32_t with_zero = Open(zero_key.Build(), kLsblLoadWhole);
  ASSERT_NE(with_zero, 0u);
  EXPECT_EQ(LsblTableFind(with_zero, 0), kLsblFallbackText) << "key 0 is never looked up";
  EXPECT_EQ(Text(LsblTableFind(with_zero, 5)), u"five");

  const uint32_t empty = Open(tools::LsblTableWriter().Build(), kLsblLoadWhole, "Empty.lsbl");
  ASSERT_NE(empty, 0u);
  EXPECT_EQ(LsblTableFind(empty, 0xFFFF), kLsblFallbackText) << "N = 0: the closing entry is not searched";

  // A table kept open holds its file and the position of the strings but has no strings in memory,
  // so even key 7, which is in the file, gives the fallback.
  const uint32_t kept_open = Open(Sample().Build(), kLsblKeepOpen, "Open.lsbl");
  ASSERT_NE(kept_open, 0u);
  const LsblTableHandle h = GuestRef<LsblTableHandle>(kept_open);
  EXPECT_NE(uint32_t(h.file), 0u);
  EXPECT_EQ(uint32_t(h.strings), 0u);
  tools::LsblLayout layout;
  // A second build of the same sample gives the layout of the file opened above.
  Sample().Build(&layout);
  EXPECT_EQ(uint32_t(h.strings_position), layout.strings);
  EXPECT_EQ(LsblTableFind(kept_open, 7), kLsblFallbackText);
  EXPECT_EQ(LsblTableFind(0, 7), kLsblFallbackText);
  for (uint32_t handle : {with_zero, empty, kept_open}) LsblTableClose(handle);
  LsblTableClose(0);
}

TEST_F(LsblTableTest, DamagedFilesAndBadArgumentsAreRefused) {
  tools::LsblLayout layout;
  const std::vector<uint8_t> good = Sample().Build(&layout);
  const auto put32 = [](std::vector<uint8_t>& b, size_t at, uint32_t v) {
    // Fields are little-endian in the file: 0x7FFFFF00 is stored as 00 FF FF 7F.
    for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
  };
  const size_t strings_bytes = good.size() - layout.strings;
  // Each case breaks one rule. A chunk of 8 + 6 * 5 = 38 bytes holds its header and five entries
  // but not the closing entry, which needs 44. With a count of 0xFFFFFFFF, the size 8 + 6 * (count
  // + 1) wraps to 8 in 32 bits and would seem to fit. String offsets count 16-bit units, so
  // strings_bytes / 2 is the first one past the end.
  struct Case {
    const char* name;
    std::function<void(std::vector<uint8_t>&)> damage;
  } cases[] = {
      {"letters in another order", [](auto& b) { std::memcpy(b.data(), "LBSL", 4); }},
      {"header shorter than 16", [&](auto& b) { put32(b, 4, 12); }},
      {"header past the end", [&](auto& b) { put32(b, 4, 0x7FFFFF00); }},
      {"chunk shorter than its header", [&](auto& b) { put32(b, layout.chunk, 4); }},
      {"chunk too short for its entries", [&](auto& b) { put32(b, layout.chunk, 8 + 6 * 5); }},
      {"entry count beyond the chunk", [&](auto& b) { put32(b, layout.chunk + 4, 0xFFFFFFFF); }},
      {"chunk longer than the file", [&](auto& b) { put32(b, layout.chunk, uint32_t(b.size())); }},
      {"string offset past the strings", [&](auto& b) { put32(b, layout.entries + 2, uint32_t(strings_bytes / 2)); }},
      {"last string without its terminator",
       [&](auto& b) {
         // Dropping two bytes removes the final terminator; the chunk length is then reduced to
         // match, so that the file is not refused merely for a chunk running past its end.
         b.resize(b.size() - 2);
         put32(b, layout.chunk, uint32_t(b.size() - layout.chunk));
       }},
      {"cut in the header", [](auto& b) { b.resize(10); }},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> bytes = good;
    c.damage(bytes);
    EXPECT_EQ(Open(bytes, kLsblLoadWhole, "Damaged.lsbl"), 0u) << c.name;
  }
  EXPECT_EQ(LsblTableOpen(GuestText("game:\\Missing.lsbl"), kLsblLoadWhole), 0u);
  // The argument checks use an intact file, so a refusal can come only from the arguments. Exactly
  // one of the two flags has to be given: none and both are refused.
  folder_.Write("Good.lsbl", good);
  const uint32_t path = GuestText("game:\\Good.lsbl");
  EXPECT_EQ(LsblTableOpen(0, kLsblLoadWhole), 0u);
  EXPECT_EQ(LsblTableOpen(path, 0), 0u);
  EXPECT_EQ(LsblTableOpen(path, kLsblLoadWhole | kLsblKeepOpen), 0u);
  const uint32_t handle = LsblTableOpen(path, kLsblLoadWhole);
  EXPECT_NE(handle, 0u) << "the undamaged file opens";
  LsblTableClose(handle);
}

}  // namespace
}  // namespace tarn::core
