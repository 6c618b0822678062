// The system dialog natives through the VM's native call, over the console's dialogs: the
// keyboard's typed, default, cancelled, failed and never-answered texts, its lengths and a full
// cell pool; the message box's one or two buttons, long button texts and pressed or cancelled
// answers; the device selector with and without a save service.
#include "game/natives/system_dialog_natives.h"

#include <gtest/gtest.h>

#include <string>

#include "bridge/guest_function.h"
#include "game/natives/text_natives.h"
#include "game/save/save_manager.h"
#include "orvix/console/content.h"
#include "tests/game/natives/user_service_fixture.h"

namespace tarn::natives {
namespace {

namespace console = orvix::console;
using console::DialogAnswer;
using console::DialogOutcome;
#define ADDR(name) TARN_GUEST_ADDRESS(name)

class SystemDialogNativesTest : public test::UserServiceNativeTest {
 protected:
  // Answers the guest address of the text, so a test can compare the address itself as well as
  // what it holds.
  uint32_t Keyboard(uint32_t length, const std::u16string& initial = u"default") {
    return Call(ADDR(NativeShowKeyboard), {0u, Wide(initial), Wide(u"title"), Wide(u"description"), 0u, length});
  }
  // The button texts are passed as guest addresses, not as strings, so that a test can hand in the
  // fallback text itself.
  uint32_t MessageBox(uint32_t first, uint32_t second, uint32_t focus) {
    return Call(ADDR(NativeShowMessageBox), {0u, Wide(u"title"), Wide(u"text"), first, second, focus});
  }
};

TEST_F(SystemDialogNativesTest, KeyboardAnswers) {
  // A short timeout keeps the case that gets no answer from holding up the run.
  console::UserDialogTimeoutForTesting(30);
  struct Case {
    const char* name;
    DialogOutcome outcome;
    const char16_t* typed;  // null: none typed
    std::u16string text;
  };
  const std::u16string long_text(200, u'k');
  const Case cases[] = {
      {"typed", DialogOutcome::kAccept, u"typed", u"typed"},
      {"accepted as it was", DialogOutcome::kAccept, nullptr, u"default"},
      {"cancelled: the fallback, not the default text", DialogOutcome::kCancel, u"typed", u""},
      {"failed", DialogOutcome::kFail, nullptr, u""},
      {"never answered: the service cancels it", DialogOutcome::kNever, nullptr, u""},
      {"typed past the cells", DialogOutcome::kAccept, long_text.c_str(), std::u16string(80, u'k')},
  };
  for (const Case& c : cases) {
    DialogAnswer answer;
    answer.outcome = c.outcome;
    // With no typed text the answer stays without one, and an accepted dialog then yields the
    // initial text.
    if (c.typed != nullptr) answer.text = std::u16string(c.typed);
    console::UserDialogAnswerForTesting(answer);
    // The length asked for is far above the 81 characters the cells can take, so the 200 typed
    // characters come back as 80 and a terminator.
    const uint32_t result = Keyboard(4096);
    // Even an empty result lies in cells of its own. The fallback's address is the answer only
    // when no cells could be had.
    EXPECT_NE(result, WideFallbackText()) << c.name;
    EXPECT_EQ(ReadWide(result), c.text) << c.name;
  }
}

TEST_F(SystemDialogNativesTest, KeyboardLengthsGoUpToTheCells) {
  // The first three lengths all reach the dialog as 81. 0xFFFFFFFF is among them, so the length is
  // compared as unsigned and does not turn into a small or negative one.
  for (const uint32_t length : {81u, 4096u, 0xFFFFFFFFu, 5u}) {
    console::UserDialogAnswerForTesting({DialogOutcome::kAccept, u"abcdefgh", {}, 1});
    const uint32_t result = Keyboard(length);
    EXPECT_EQ(console::UserDialogsShownForTesting().back().words[2], std::min(length, 81u)) << length;
    // The length includes the terminator: 5 leaves room for four of the eight typed characters.
    EXPECT_EQ(ReadWide(result), length == 5 ? u"abcd" : u"abcdefgh") << length;
  }
  // Length 0: the dialog is not shown; the cells hold the fallback text.
  const size_t shown = console::UserDialogsShownForTesting().size();
  const uint32_t result = Keyboard(0);
  EXPECT_EQ(console::UserDialogsShownForTesting().size(), shown);
  EXPECT_EQ(ReadWide(result), u"");
}

TEST_F(SystemDialogNativesTest, KeyboardWithoutCellsShowsNothing) {
  FillCells();
  // This compares addresses. The cells are asked for before the dialog, so a full pool means that
  // no dialog appears.
  EXPECT_EQ(Keyboard(81), WideFallbackText());
  EXPECT_TRUE(console::UserDialogsShownForTesting().empty());
}

TEST_F(SystemDialogNativesTest, MessageBoxButtonsAndAnswers) {
  const uint32_t yes = Wide(u"Yes");
  const uint32_t no = Wide(u"No");
  console::UserDialogAnswerForTesting({DialogOutcome::kAccept, {}, 1u, 2});
  EXPECT_EQ(MessageBox(yes, no, 0), 1u) << "the pressed button";
  console::ShownDialog d = console::UserDialogsShownForTesting().back();
  // Word 1 is the number of buttons. The button texts follow the title and the text, which puts
  // them at 2 and 3.
  EXPECT_EQ(d.words[1], 2u);
  EXPECT_EQ(d.texts[2], u"Yes");
  EXPECT_EQ(d.texts[3], u"No");

  EXPECT_EQ(MessageBox(yes, WideFallbackText(), 0), 0u) << "the focused button";
  EXPECT_EQ(console::UserDialogsShownForTesting().back().words[1], 1u) << "the fallback text: one button";
  // This empty text has its own address, so the second button is dropped by comparing the
  // characters and not the pointers.
  EXPECT_EQ(MessageBox(yes, Wide(u""), 0), 0u);
  EXPECT_EQ(console::UserDialogsShownForTesting().back().words[1], 1u) << "an empty text equals the fallback";

  const std::u16string long_text(200, u'b');
  console::UserDialogAnswerForTesting({DialogOutcome::kAccept, {}, 1u, 2});
  EXPECT_EQ(MessageBox(Wide(long_text), Wide(long_text), 1), 1u);
  d = console::UserDialogsShownForTesting().back();
  // The buffer holds 80 characters, one of them the terminator.
  EXPECT_EQ(d.texts[2], std::u16string(79, u'b')) << "cut to the local buffer";
  EXPECT_EQ(d.texts[3], std::u16string(79, u'b'));

  console::UserDialogAnswerForTesting({DialogOutcome::kCancel, {}, 1u, 2});
  // Both the focus and the prepared press are 1 here, so an answer of 0 shows that neither gets
  // through when the dialog is cancelled.
  EXPECT_EQ(MessageBox(yes, no, 1), 0u) << "cancelled: the result word as the system left it";
  console::UserDialogTimeoutForTesting(20);
  console::UserDialogAnswerForTesting({DialogOutcome::kNever, {}, {}, 2});
  EXPECT_EQ(MessageBox(yes, no, 1), 0u) << "never answered";
}

TEST_F(SystemDialogNativesTest, DeviceSelectorChoosesOrKeepsTheDevice) {
  *save::g_save_manager = 0;
  // This native answers 0 when a device was chosen and 1 when none was.
  EXPECT_EQ(Call(ADDR(NativeSelectSaveDevice), {0u, 0u, 4096u}), 1u) << "no save service";
  const uint32_t manager = NewZeroed(sizeof(save::SaveManager));
  *save::g_save_manager = manager;
  console::ContentSelectorForTesting(console::kContentDeviceMemoryUnit, 2);
  EXPECT_EQ(Call(ADDR(NativeSelectSaveDevice), {0u, 0u, 4096u}), 0u);
  EXPECT_EQ(uint32_t(At<save::SaveManager>(manager).device_id), console::kContentDeviceMemoryUnit);
  console::ContentSelectorForTesting(0, 2);
  EXPECT_EQ(Call(ADDR(NativeSelectSaveDevice), {0u, 0u, 4096u}), 1u) << "cancelled";
  // A cancelled selector leaves the device of the earlier choice in the manager.
  EXPECT_EQ(uint32_t(At<save::SaveManager>(manager).device_id), console::kContentDeviceMemoryUnit);
  *save::g_save_manager = 0;
}

}  // namespace
}  // namespace tarn::natives
