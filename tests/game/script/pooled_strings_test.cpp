/*
 * Runs the same tests over the narrow and the wide string operations, which work on a pool of
 * fixed-size cells. A pooled string takes a run of neighbouring cells, and that run is either
 * owned by one variable or is a temporary with owner 0; literals take no cells. What assign,
 * append and concat do depends on which of these their operands are, so the tests build each kind
 * with the fixture's helpers and then check text, owner and cells in use. Some counts are absolute
 * and need a pool that starts empty.
 */
#include "game/script/pooled_strings.h"

#include <gtest/gtest.h>

#include <string>

#include "game/script/string_cell_pool.h"
#include "tests/support/script_tables_fixture.h"

namespace tarn::script {
namespace {

// The operations of one character width, and how the tests write and read its strings.
struct NarrowStrings {
  // Bytes per character; the fixture uses it to turn the cell size into a character count and a
  // text length into bytes.
  static constexpr uint32_t kUnit = kNarrowCharBytes;
  static constexpr auto Assign = StringAssign;
  static constexpr auto Append = StringAppend;
  static constexpr auto Concat = StringConcat;
  static constexpr auto TempAlloc = StringTempAlloc;
  static uint32_t Fallback() { return g_empty_string.address(); }
  static uint32_t Literal(test::ScriptTablesTest& t, std::string_view s) { return t.Literal(s); }
  static std::string Read(test::ScriptTablesTest& t, uint32_t s) { return t.Text(s); }
};
// Has the same member names as the narrow struct, since the tests reach the operations through
// TypeParam alone.
struct WideStrings {
  static constexpr uint32_t kUnit = kWideCharBytes;
  static constexpr auto Assign = WideStringAssign;
  static constexpr auto Append = WideStringAppend;
  static constexpr auto Concat = WideStringConcat;
  static constexpr auto TempAlloc = StringTempAllocWide;
  static uint32_t Fallback() { return g_empty_wide_string.address(); }
  static uint32_t Literal(test::ScriptTablesTest& t, std::string_view s) { return t.WideLiteral(s); }
  static std::string Read(test::ScriptTablesTest& t, uint32_t s) { return t.WideText(s); }
};

template <typename Width>
class PooledStringsTest : public test::ScriptTablesTest {
 protected:
  // Characters that fill one cell with the terminator.
  static constexpr int32_t kCellChars = int32_t(kStringCellSize / Width::kUnit) - 1;

  uint32_t Lit(std::string_view s) { return Width::Literal(*this, s); }
  std::string Read(uint32_t s) { return Width::Read(*this, s); }
  std::string ReadVariable(uint32_t variable) { return Read(Value(variable)); }
  // A temporary holding s, as a native makes one.
  uint32_t Temp(std::string_view s) {
    // The length is passed without the terminator, while the copy below writes size + 1
    // characters, so the allocation has to leave room for one more than it is asked for.
    const uint32_t t = Width::TempAlloc(int32_t(s.size()));
    EXPECT_NE(t, 0u);
    if (t != 0) CopyText(t, s);
    return t;
  }
  void CopyText(uint32_t to, std::string_view s) {
    const uint32_t from = Lit(s);
    for (uint32_t i = 0; i < (s.size() + 1) * Width::kUnit; ++i) At<uint8_t>(to + i) = At<uint8_t>(from + i);
  }
  // A variable that owns a run holding s.
  uint32_t OwningVariable(std::string_view s) {
    // Assigning a temporary makes the variable its owner without a copy. The run index is -1 for a
    // variable that owns no run, which the check rules out.
    const uint32_t v = Variable();
    Width::Assign(v, Temp(s), 0);
    EXPECT_GE(StringRunIndex(pool(), v), 0);
    return v;
  }
};

using Widths = ::testing::Types<NarrowStrings, WideStrings>;
TYPED_TEST_SUITE(PooledStringsTest, Widths);

TYPED_TEST(PooledStringsTest, AssignReferencesAdoptsOrCopiesBySource) {
  // A literal replaces the variable's run, without a copy.
  const uint32_t v = this->OwningVariable("old text");
  const uint32_t literal = this->Lit("literal");
  TypeParam::Assign(v, literal, 0);
  EXPECT_EQ(this->Value(v), literal);
  // Zero shows two things: the run of "old text" was freed, and the literal took no cell.
  EXPECT_EQ(this->CellsInUse(), 0);

  // A temporary is adopted where it lies.
  const uint32_t temp = this->Temp("made by a native");
  const int32_t cells = this->CellsInUse();
  TypeParam::Assign(v, temp, 1);
  EXPECT_EQ(this->Value(v), temp);
  EXPECT_EQ(this->Owner(this->RunOf(temp)), v);
  EXPECT_EQ(this->CellsInUse(), cells) << "no cell claimed";
  EXPECT_TRUE(BitTest(this->Pool().deferred_bits, this->RunOf(temp)));

  // Another variable's string is copied into a run of the destination's.
  const uint32_t w = this->Variable();
  // The source run already has an owner, v, so it can't be adopted: two variables would then hold
  // one run, and freeing it for one would take the text from the other.
  TypeParam::Assign(w, this->Value(v), 0);
  EXPECT_NE(this->Value(w), this->Value(v));
  EXPECT_EQ(this->ReadVariable(w), "made by a native");
  EXPECT_EQ(this->Owner(this->RunOf(this->Value(w))), w);

  // Its own string: the same run, the same text.
  const uint32_t own = this->Value(w);
  // Here source and destination are one run; releasing the old run before reading the source would
  // lose the text.
  TypeParam::Assign(w, own, 0);
  EXPECT_EQ(this->Value(w), own);
  EXPECT_EQ(this->ReadVariable(w), "made by a native");
  EXPECT_TRUE(this->PoolConsistent());
}

TYPED_TEST(PooledStringsTest, AssignResizesTheVariablesRun) {
  // With n characters to a cell, the text and its terminator take 3(n - 1) + 1 = 3n - 2
  // characters, which still need three cells.
  const uint32_t v = this->OwningVariable(std::string(3 * this->kCellChars, 'a'));
  const int32_t run = StringRunIndex(this->pool(), v);
  ASSERT_EQ(this->RunLength(run), 3);
  const uint32_t shorter = this->OwningVariable("bb");
  TypeParam::Assign(v, this->Value(shorter), 0);
  EXPECT_EQ(StringRunIndex(this->pool(), v), run) << "shrunk in place";
  EXPECT_EQ(this->RunLength(run), 1);
  EXPECT_EQ(this->ReadVariable(v), "bb");

  // One character more than a cell holds beside its terminator, so the run has to grow from one
  // cell to two.
  const uint32_t longer = this->OwningVariable(std::string(this->kCellChars + 1, 'c'));
  TypeParam::Assign(v, this->Value(longer), 0);
  EXPECT_EQ(this->RunLength(StringRunIndex(this->pool(), v)), 2);
  EXPECT_EQ(this->ReadVariable(v), std::string(this->kCellChars + 1, 'c'));
  EXPECT_TRUE(this->PoolConsistent());
}

TYPED_TEST(PooledStringsTest, AFailedGrowingAssignLeavesTheEmptyString) {
  const uint32_t v = this->OwningVariable("x");
  const int32_t run = StringRunIndex(this->pool(), v);
  const uint32_t longer = this->OwningVariable(std::string(this->kCellChars + 5, 'y'));
  // The variable's own cell is left out of the filling, but even when it is given back, one cell
  // is too few for the longer text.
  this->FillPoolExcept(run, run + 1);
  TypeParam::Assign(v, this->Value(longer), 0);
  // The variable must not be left pointing at the run it gave up, so it gets the shared empty
  // string. A failed append differs: it keeps the old text.
  EXPECT_EQ(this->Value(v), TypeParam::Fallback());
  EXPECT_EQ(this->ReadVariable(v), "");
  EXPECT_FALSE(this->InUse(run)) << "the old run went back to the pool";
  EXPECT_EQ(this->ReadVariable(longer), std::string(this->kCellChars + 5, 'y'));
}

TYPED_TEST(PooledStringsTest, AppendStaysInPlaceWhileTheRunHasRoom) {
  // Leaves room for one more character and the terminator. Adding "1" fills the cell exactly;
  // adding "12" goes one character past it.
  const int32_t almost = this->kCellChars - 1;
  struct Case {
    const char* name;
    std::string added;
    bool in_place;
  } cases[] = {{"one character fills the cell", "1", true}, {"two need a second cell", "12", false}};
  for (const auto& c : cases) {
    const uint32_t v = this->OwningVariable(std::string(almost, 'a'));
    const int32_t run = StringRunIndex(this->pool(), v);
    const int32_t in_use = this->CellsInUse();
    TypeParam::Append(v, this->Lit(c.added), 0);
    EXPECT_EQ(this->ReadVariable(v), std::string(almost, 'a') + c.added) << c.name;
    EXPECT_EQ(this->Value(v) == this->Cell(run), c.in_place) << c.name;
    // In the second case a run of two cells is claimed and the old one of one cell is freed, a net
    // gain of one.
    EXPECT_EQ(this->CellsInUse(), in_use + (c.in_place ? 0 : 1)) << c.name << ": the old cell is freed";
    EXPECT_TRUE(this->PoolConsistent()) << c.name;
  }
}

TYPED_TEST(PooledStringsTest, AppendCopiesWhatTheVariableDoesNotOwnAndConsumesTemporaries) {
  const uint32_t literal = this->Lit("head");
  // The variable points at a literal and owns no run, so the append has to build a new run before
  // it can write.
  const uint32_t v = this->Variable(literal);
  const uint32_t temp = this->Temp("-tail");
  TypeParam::Append(v, temp, 0);
  EXPECT_EQ(this->ReadVariable(v), "head-tail");
  EXPECT_EQ(this->Read(literal), "head") << "a plain source is never modified";
  EXPECT_EQ(this->Owner(this->RunOf(this->Value(v))), v);
  EXPECT_EQ(this->RunOf(temp), -1) << "the temporary was freed";
  EXPECT_EQ(this->CellsInUse(), 1);

  // The source is the run being written to. The first character added takes the place of the
  // source's terminator, so a copy that looked for that terminator as it went would not find it.
  TypeParam::Append(v, this->Value(v), 0);
  EXPECT_EQ(this->ReadVariable(v), "head-tailhead-tail") << "appended to itself";

  const uint32_t empty = this->Variable(0);
  TypeParam::Append(empty, this->Lit("from nothing"), 0);
  EXPECT_EQ(this->ReadVariable(empty), "from nothing") << "0 reads as the empty string";

  this->FillPoolExcept(0, 0);
  const uint32_t kept = this->Value(v);
  // The 18 characters held, 40 more and a terminator make 59, meant to be too many for the present
  // run, so that new cells are needed and none are free.
  TypeParam::Append(v, this->Lit(std::string(40, 'z')), 0);
  EXPECT_EQ(this->Value(v), kept) << "without cells the variable keeps its run and text";
  EXPECT_EQ(this->ReadVariable(v), "head-tailhead-tail");
}

TYPED_TEST(PooledStringsTest, ConcatJoinsIntoATemporary) {
  // Two literals: a new temporary.
  const uint32_t joined = TypeParam::Concat(this->Lit("ab"), this->Lit("cd"));
  EXPECT_EQ(this->Read(joined), "abcd");
  ASSERT_GE(this->RunOf(joined), 0);
  // Owner 0 marks the result as a temporary, which a later assign can adopt or a later concat can
  // extend.
  EXPECT_EQ(this->Owner(this->RunOf(joined)), 0u);

  // A temporary with room: appended in place; the right-hand temporary is consumed.
  const uint32_t right = this->Temp("ef");
  // The left temporary itself is returned with its text changed, so after the call joined no
  // longer reads "abcd".
  EXPECT_EQ(TypeParam::Concat(joined, right), joined);
  EXPECT_EQ(this->Read(joined), "abcdef");
  EXPECT_EQ(this->RunOf(right), -1);
  // Consuming the right-hand temporary as usual would free the result here, hence the check below
  // that the run is still there.
  EXPECT_EQ(TypeParam::Concat(joined, joined), joined) << "the same temporary on both sides";
  EXPECT_EQ(this->Read(joined), "abcdefabcdef");
  EXPECT_GE(this->RunOf(joined), 0);

  // A temporary without room: both temporaries give way to the new one.
  const uint32_t full = this->Temp(std::string(this->kCellChars, 'f'));
  const uint32_t next = TypeParam::Concat(full, joined);
  EXPECT_EQ(this->Read(next), std::string(this->kCellChars, 'f') + "abcdefabcdef");
  EXPECT_EQ(this->RunOf(full), -1);
  EXPECT_EQ(this->RunOf(joined), -1);
  // The new text is 12 characters longer than a full cell and takes two cells; the count shows
  // that no operand's cells are left behind.
  EXPECT_EQ(this->CellsInUse(), 2);

  // No cells: the fallback, and both temporaries stay.
  const uint32_t left = this->Temp(std::string(this->kCellChars, 'g'));
  const uint32_t last = this->Temp("h");
  this->FillPoolExcept(0, 0);
  // The operands are freed only once the join has succeeded, so after a failure the caller still
  // has both to deal with. The fallback is shared, and the next check shows that nothing was
  // written into it.
  EXPECT_EQ(TypeParam::Concat(left, last), TypeParam::Fallback());
  EXPECT_EQ(this->Read(TypeParam::Fallback()), "");
  EXPECT_EQ(this->Read(left), std::string(this->kCellChars, 'g'));
  EXPECT_GE(this->RunOf(left), 0);
  EXPECT_GE(this->RunOf(last), 0);
}

TYPED_TEST(PooledStringsTest, DisownTurnsAnOwnedRunIntoATemporary) {
  const uint32_t literal = this->Lit("plain");
  const uint32_t plain = this->Variable(literal);
  // The variable owns no run, so there is nothing to give up and its value stays.
  StringDisown(plain);
  EXPECT_EQ(this->Value(plain), literal);

  const uint32_t v = this->Variable();
  // The text takes two cells and the last argument is 1, so that the check on the deferred bits
  // below covers a run of more than one cell.
  TypeParam::Assign(v, this->Temp(std::string(this->kCellChars + 1, 'd')), 1);
  const int32_t run = StringRunIndex(this->pool(), v);
  StringDisown(v);
  // The index goes by ownership, not by where the variable points: its value is still the run's
  // first cell.
  EXPECT_EQ(StringRunIndex(this->pool(), v), -1);
  EXPECT_EQ(this->Value(v), this->Cell(run)) << "the variable still holds it";
  EXPECT_EQ(this->Owner(run), 0u);
  for (int32_t cell : {run, run + 1}) EXPECT_FALSE(BitTest(this->Pool().deferred_bits, cell)) << cell;

  const uint32_t adopter = this->Variable();
  // Compare the assign from an owning variable, which copies: the source's address is no different
  // here, but its run has no owner now.
  TypeParam::Assign(adopter, this->Value(v), 0);
  EXPECT_EQ(this->Value(adopter), this->Cell(run)) << "a disowned run is adopted like any temporary";
}

}  // namespace
}  // namespace tarn::script
