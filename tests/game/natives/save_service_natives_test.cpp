// The save service natives through the VM's native call, over a service whose class table holds
// one recording operation at the slot under test: which positions reach the operation of each
// native's slot, the text results copied into cells (0, exhaustion, the two empty texts), the text
// arguments released after the call, and a missing service or operation.
#include "game/natives/save_service_natives.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bridge/guest_function.h"
#include "game/core/heap.h"
#include "game/core/locale.h"
#include "game/natives/text_natives.h"
#include "game/natives/user_service_texts.h"
#include "game/save/save_manager.h"
#include "tests/game/natives/user_service_fixture.h"

namespace tarn::natives {

// What the recording operation was given, and what it answers: its result word, or a new heap
// copy of the wide text (when heap_text is set).
struct RecordedSaveCall {
  bool called = false;
  // Word 0 is the service and words 1 to 7 are the arguments after it. The vector is empty until a
  // call is recorded, so `called` has to be checked before indexing.
  std::vector<uint32_t> words;
};
// These are globals because the operation is a free function reached through a guest address and
// cannot see the fixture. `SetUp` resets the record, the answer and the heap flag but not the
// text, so a test that turns the heap flag on assigns the text as well.
RecordedSaveCall g_save_call;
uint32_t g_save_answer = 0;
std::u16string g_save_text;
bool g_save_heap_text = false;

// Takes seven words after the service, more than the natives here are expected to pass. The tests
// therefore compare just the leading words that belong to the native under test.
uint32_t TestSaveOperation(uint32_t service, uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t e, uint32_t f,
                           uint32_t g) {
  g_save_call = {true, {service, a, b, c, d, e, f, g}};
  if (!g_save_heap_text) return g_save_answer;
  // Room for the terminator is included: 31 characters need 2 * 32 = 64 bytes. The copy is left
  // allocated here, so freeing it falls to the native that receives it.
  const uint32_t text = core::NewLocked(uint32_t(2 * (g_save_text.size() + 1)));
  // The bound is inclusive so that the last pass, at i equal to the size, writes the terminating
  // zero. Units are stored big-endian, as the guest reads them.
  for (size_t i = 0; i <= g_save_text.size(); ++i) {
    core::GuestRef<orvix::be<uint16_t>>(text + uint32_t(2 * i)) = i < g_save_text.size() ? uint16_t(g_save_text[i]) : 0;
  }
  return text;
}
TARN_GUEST_FUNCTION(TestSaveOperation);

namespace {

namespace console = orvix::console;
#define ADDR(name) TARN_GUEST_ADDRESS(name)

constexpr uint32_t kMinusOne = 0xFFFFFFFF;

class SaveServiceNativesTest : public test::UserServiceNativeTest {
 protected:
  void SetUp() override {
    UserServiceNativeTest::SetUp();
    // Zeroed, so each slot is empty until `OnlySlot` fills one.
    table_ = NewZeroed(sizeof(save::SaveClassTable));
    service_ = NewZeroed(sizeof(save::SaveManager));
    At<save::SaveManager>(service_).class_table = table_;
    *save::g_save_manager = service_;
    g_save_call = {};
    // A non-zero answer, so a forwarded result cannot be mistaken for the 0 that an empty slot
    // gives.
    g_save_answer = 0x5A5A;
    g_save_heap_text = false;
  }
  void TearDown() override {
    *save::g_save_manager = 0;
    UserServiceNativeTest::TearDown();
  }
  // Only slot holds the recording operation.
  void OnlySlot(uint32_t slot) {
    // Slots are consecutive 32-bit guest addresses, so slot 5 lies at byte 20. Rewriting the whole
    // table removes the slot chosen before, and clearing the record afterwards keeps an earlier
    // call from satisfying a later check.
    for (uint32_t k = 0; k < save::kSaveClassSlots; ++k) {
      At<orvix::be<uint32_t>>(table_ + 4 * k) = k == slot ? ADDR(TestSaveOperation) : 0;
    }
    g_save_call = {};
  }
  // The first n recorded words, counting the service as word 0. A call must have been recorded
  // first, since an empty vector has no such range.
  std::vector<uint32_t> Given(size_t n) {
    return std::vector<uint32_t>(g_save_call.words.begin(), g_save_call.words.begin() + std::ptrdiff_t(n));
  }

  uint32_t table_ = 0;
  uint32_t service_ = 0;
};

TEST_F(SaveServiceNativesTest, EachNativeCallsItsSlotWithItsPositions) {
  struct Case {
    uint32_t slot;
    uint32_t native;
    std::vector<tarn::test::NativeArg> args;
    std::vector<uint32_t> given;  // after the service
  };
  // The expected words begin at 11, not 0: these natives skip their first position and forward the
  // five after it. The natives listed further down forward from the first position on.
  const std::vector<tarn::test::NativeArg> six = {0u, 11u, 12u, 13u, 14u, 15u};
  const std::vector<uint32_t> forwarded = {11, 12, 13, 14, 15};
  std::vector<Case> cases;
  for (const auto& [slot, native] : std::vector<std::pair<uint32_t, uint32_t>>{
           {1, ADDR(NativeSaveOp1)}, {2, ADDR(NativeSaveOp2)}, {3, ADDR(NativeSaveOp3)}, {4, ADDR(NativeSaveOp4)},
           {24, ADDR(NativeSaveOp24)}, {25, ADDR(NativeSaveOp25)}, {26, ADDR(NativeSaveOp26)},
           {27, ADDR(NativeSaveOp27)}, {28, ADDR(NativeSaveOp28)}, {33, ADDR(NativeSaveOp33)},
           {34, ADDR(NativeSaveOp34)}, {35, ADDR(NativeSaveOp35)}, {36, ADDR(NativeSaveOp36)}}) {
    cases.push_back({slot, native, six, forwarded});
  }
  // No position is skipped here, so the expected words equal the arguments.
  cases.push_back({8, ADDR(NativeSaveOp8), {21u, 22u}, {21, 22}});
  cases.push_back({11, ADDR(NativeSaveOp11), {21u, 22u}, {21, 22}});
  cases.push_back({13, ADDR(NativeSaveOp13), {21u, 22u, 23u, 24u}, {21, 22, 23, 24}});
  cases.push_back({14, ADDR(NativeSaveOp14), {21u, 22u, 23u, 24u}, {21, 22, 23, 24}});
  for (const auto& [slot, native] : std::vector<std::pair<uint32_t, uint32_t>>{
           {17, ADDR(NativeSaveOp17)}, {18, ADDR(NativeSaveOp18)}, {21, ADDR(NativeSaveOp21)},
           {30, ADDR(NativeSaveOp30)}, {31, ADDR(NativeSaveOp31)}, {32, ADDR(NativeSaveOp32)}}) {
    cases.push_back({slot, native, {21u}, {21}});
  }
  for (const Case& c : cases) {
    // The operation is first put in a slot the native must not use: slot 2 for the native of slot
    // 1, slot 1 for the others. A native that reached the wrong slot would set `called` and answer
    // 0x5A5A instead of 0.
    OnlySlot(c.slot == 1 ? 2 : 1);
    EXPECT_EQ(Call(c.native, c.args), 0u) << "slot " << c.slot << ": an empty slot answers 0";
    EXPECT_FALSE(g_save_call.called) << c.slot;
    OnlySlot(c.slot);
    EXPECT_EQ(Call(c.native, c.args), 0x5A5Au) << c.slot;
    ASSERT_TRUE(g_save_call.called) << c.slot;
    EXPECT_EQ(g_save_call.words[0], service_) << c.slot;
    // Compares as many words after the service as the case lists, for example words 1 to 5 for the
    // natives given six arguments.
    EXPECT_EQ(std::vector<uint32_t>(g_save_call.words.begin() + 1, g_save_call.words.begin() + 1 + std::ptrdiff_t(c.given.size())),
              c.given)
        << c.slot;
  }
}

TEST_F(SaveServiceNativesTest, TextResultsAreCopiedIntoCells) {
  g_save_heap_text = true;
  g_save_text = std::u16string(31, u'x');
  struct Case {
    uint32_t slot;
    uint32_t native;
    std::vector<tarn::test::NativeArg> args;
  };
  const Case cases[] = {
      {6, ADDR(NativeSaveGetText6), {1u}},
      {7, ADDR(NativeSaveGetText7), {1u}},
      {22, ADDR(NativeSaveGetText22), {0u, 1u}},
      {23, ADDR(NativeSaveGetText23), {0u, 1u}},
  };
  for (const Case& c : cases) {
    OnlySlot(c.slot);
    const uint32_t cells = Call(c.native, c.args);
    EXPECT_EQ(ReadWide(cells), g_save_text) << c.slot;
    // The run is measured in the pool itself, from the start and end found for the returned
    // address, because the text alone would not show how many cells it took.
    const uint32_t pool = *script::g_string_cell_pool;
    EXPECT_EQ(script::StringRunEnd(pool, script::StringRunStart(pool, cells)) - script::StringRunStart(pool, cells), 2)
        << "31 characters: 64 bytes, two cells";
  }
  // Slot 5's and 10's texts are the service's own: copied, not freed.
  g_save_heap_text = false;
  // With the heap flag off, the operation answers this very address, so both calls below are
  // handed the same text.
  const uint32_t own = Wide(u"own");
  g_save_answer = own;
  OnlySlot(5);
  EXPECT_EQ(ReadWide(Call(ADDR(NativeSaveGetText5), {1u})), u"own");
  OnlySlot(10);
  EXPECT_EQ(ReadWide(Call(ADDR(NativeSaveGetText10), {1u, 2u})), u"own");
  EXPECT_EQ(Given(3), (std::vector<uint32_t>{service_, 1, 2}));
  // Reading the text once more after both calls shows that it outlived them.
  EXPECT_EQ(ReadWide(own), u"own");
}

TEST_F(SaveServiceNativesTest, NoTextAnswersZeroAndExhaustionTheEmptyTexts) {
  g_save_answer = 0;
  // One argument list serves all six natives; a text address of 0 must come back as 0 rather than
  // as an empty text.
  for (const auto& [slot, native] : std::vector<std::pair<uint32_t, uint32_t>>{
           {5, ADDR(NativeSaveGetText5)}, {6, ADDR(NativeSaveGetText6)}, {7, ADDR(NativeSaveGetText7)},
           {10, ADDR(NativeSaveGetText10)}, {22, ADDR(NativeSaveGetText22)}, {23, ADDR(NativeSaveGetText23)}}) {
    OnlySlot(slot);
    EXPECT_EQ(Call(native, {1u, 1u}), 0u) << slot;
  }
  // With no cell left, the heap text cannot be copied. The two natives then answer different
  // constant texts, both empty, so the checks compare addresses; comparing contents could not tell
  // them apart.
  FillCells();
  g_save_heap_text = true;
  g_save_text = u"abc";
  OnlySlot(23);
  EXPECT_EQ(Call(ADDR(NativeSaveGetText23), {0u}), SecondEmptyWideText());
  OnlySlot(22);
  EXPECT_EQ(Call(ADDR(NativeSaveGetText22), {0u}), WideFallbackText());
  EXPECT_NE(SecondEmptyWideText(), WideFallbackText());
  EXPECT_EQ(ReadWide(SecondEmptyWideText()), u"");
}

TEST_F(SaveServiceNativesTest, TextArgumentsAreReleasedAfterTheCall) {
  struct Case {
    uint32_t slot;
    uint32_t native;
    // True when the text is the native's first argument, false when another word comes before it.
    bool text_first;
    std::vector<uint32_t> given;  // after the text
  };
  const Case cases[] = {
      {9, ADDR(NativeSaveSetText9), false, {}},
      {29, ADDR(NativeSaveSetText29), false, {}},
      {12, ADDR(NativeSaveUseText12), true, {}},
      {20, ADDR(NativeSaveUseText20), true, {}},
      {15, ADDR(NativeSaveUseText15), true, {5, 6, kMinusOne}},
      {16, ADDR(NativeSaveUseText16), true, {5, 6, kMinusOne}},
  };
  for (const Case& c : cases) {
    OnlySlot(c.slot);
    // The text takes its cells before `FillCells` uses up the rest. In the other order there would
    // be none left for it, and a later allocation could not be traced to the text's release.
    const uint32_t text = TempNarrow("name");
    FillCells();
    if (c.text_first) {
      Call(c.native, {text, 5u, 6u});
      EXPECT_EQ(g_save_call.words[1], text) << c.slot;
      // `Given` counts the service and the text, hence the 2. For slot 15 it returns five words,
      // and the last is the 0xFFFFFFFF that the native adds after 5 and 6; for slot 12 it returns
      // two, and the last is the text itself.
      EXPECT_EQ(Given(2 + c.given.size()).back(), c.given.empty() ? text : c.given.back()) << c.slot;
    } else {
      Call(c.native, {4u, text});
      EXPECT_EQ(Given(3), (std::vector<uint32_t>{service_, 4, text})) << c.slot;
    }
    // The pool was full before the call, so an allocation can succeed only if the call gave cells
    // back.
    EXPECT_NE(script::StringTempAlloc(0), 0u) << "slot " << c.slot << ": the text's cells are free again";
    // Empties the pool for the next case, whose `TempNarrow` needs free cells again.
    script::StringCellPoolClear(*script::g_string_cell_pool);
  }
}

TEST_F(SaveServiceNativesTest, WithoutAServiceNothingIsCalled) {
  *save::g_save_manager = 0;
  // The table does hold an operation, so a call not being made is due to the missing service and
  // not to an empty slot.
  OnlySlot(12);
  const uint32_t text = TempNarrow("name");
  FillCells();
  EXPECT_EQ(Call(ADDR(NativeSaveUseText12), {text}), 0u);
  EXPECT_NE(script::StringTempAlloc(0), 0u) << "the text is released all the same";
  EXPECT_EQ(Call(ADDR(NativeSaveOp1), {0u, 1u}), 0u);
  EXPECT_EQ(Call(ADDR(NativeSaveGetText23), {0u}), 0u);
  EXPECT_FALSE(g_save_call.called);
}

// The landed save manager behind the natives: its list count and list test through their slots.
TEST_F(SaveServiceNativesTest, TheSaveManagersOwnOperationsAnswer) {
  save::SaveManagerCreate();
  ASSERT_NE(uint32_t(*save::g_save_manager), 0u);
  EXPECT_EQ(Call(ADDR(NativeSaveOp4), {0u}), 0u) << "SaveListCount of an empty list";
  EXPECT_EQ(Call(ADDR(NativeSaveOp21), {Wide(u"none")}), 0u) << "SaveListContains";
  EXPECT_EQ(Call(ADDR(NativeSaveGetText6), {0u}), 0u) << "slot 6 answers no text: nothing is copied or freed";
}

// Over the save manager's own class table, each text native meets an operation that answers a
// text: an entry's own name comes back as it is, its date and time and the clock's as their texts,
// the heap copies freed (the heap as it was).
TEST_F(SaveServiceNativesTest, TheManagersOwnTableAnswersEachNativesShape) {
  *save::g_save_manager = 0;
  core::LocaleStaticInit();  // the date and time formats
  save::SaveManagerCreate();
  const uint32_t manager = *save::g_save_manager;
  // The global was cleared above, so a non-zero value here is the created manager and not the
  // fixture's zeroed service.
  ASSERT_NE(manager, 0u);
  const uint32_t name = Wide(u"slot one");
  ASSERT_NE(save::SaveListAddEntry(manager, name, 7), 0u);
  save::ListEntry(manager, 0).write_time =
      orvix::console::GuestFileTime{uint32_t(133000000000000000ull >> 32), uint32_t(133000000000000000ull)};
  const uint32_t summary = NewZeroed(sizeof(core::HeapSummaryRecord));
  // The summary record is allocated once, outside the lambda, so that measuring adds nothing to
  // the figure it measures.
  const auto used = [&] {
    core::HeapSummary(summary);
    return uint32_t(At<core::HeapSummaryRecord>(summary).used_bytes);
  };

  EXPECT_EQ(ReadWide(Call(ADDR(NativeSaveGetText5), {0u})), u"slot one") << "the entry's name";
  // The list has one entry, at index 0, so index 1 is the first past the end.
  EXPECT_EQ(Call(ADDR(NativeSaveGetText5), {1u}), 0u) << "no entry 1";
  for (const uint32_t native : {ADDR(NativeSaveGetText6), ADDR(NativeSaveGetText7)}) {
    const uint32_t cells = Call(native, {0u});
    ASSERT_NE(cells, 0u);
    EXPECT_FALSE(ReadWide(cells).empty()) << "the entry's date or time";
  }
  for (const uint32_t native : {ADDR(NativeSaveGetText22), ADDR(NativeSaveGetText23)}) {
    const uint32_t cells = Call(native, {0u});
    ASSERT_NE(cells, 0u);
    EXPECT_FALSE(ReadWide(cells).empty()) << "the clock's date or time";
  }
  // Taken after each native has run once, so the comparison covers just the two calls that follow.
  // A heap copy left behind by either would raise the total.
  const uint32_t before = used();
  Call(ADDR(NativeSaveGetText6), {0u});
  Call(ADDR(NativeSaveGetText22), {0u});
  EXPECT_EQ(used(), before) << "the heap copies are freed once copied";
  EXPECT_EQ(Call(ADDR(NativeSaveOp4), {0u}), 1u) << "the list's count";
  EXPECT_EQ(ReadWide(name), u"slot one") << "the entry's own name is not freed";
}

}  // namespace
}  // namespace tarn::natives
