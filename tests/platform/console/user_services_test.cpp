// The console's user services: the profile store (size queries, binary and 32-bit settings, the
// bounds of a setting, a damaged store), dialogs that complete on the service's thread, one at a
// time, and an unanswered one cancelled; achievement enumerations; and the streams' number
// reading and end of file beside them.
#include "orvix/console/user_services.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include "orvix/console/content.h"
#include "orvix/console/files.h"
#include "orvix/console/streams.h"
#include "tests/support/game_folder.h"
#include "tests/support/guest_memory_fixture.h"
#include "tests/support/log_capture.h"

namespace orvix::console {
namespace {

constexpr uint32_t kArena = 0x40000000;
constexpr uint32_t kArenaSize = 0x20000;
constexpr uint32_t kBinarySetting = 0x60200011;  // binary, at most 32 bytes
constexpr uint32_t kIntSetting = 0x10040012;

// Gives each test a committed arena in guest memory and a user service reset before and after it,
// since the service's state is reached through free functions and would carry over to the next
// test. Take hands out blocks from the arena in rising order and gives none back, so the blocks of
// one test together have to fit kArenaSize.
class UserServicesTest : public test::GuestMemoryTest {
 protected:
  void SetUp() override {
    // The base set-up has to come first because it provides the memory that CommitOrFail works on,
    // and the commit has to precede the first Take, which writes to its block.
    GuestMemoryTest::SetUp();
    CommitOrFail(kArena, kArenaSize);
    UserResetForTesting();
  }
  void TearDown() override { UserResetForTesting(); }
  uint32_t Take(uint32_t size) {
    const uint32_t at = next_;
    // Sizes round up to 16 so that each block starts aligned: a request for 36 bytes moves next_
    // on by 48.
    next_ += (size + 15) & ~15u;
    std::memset(memory().TranslateVirtual(at), 0, size);
    return at;
  }
  uint32_t Narrow(std::string_view text) {
    const uint32_t at = Take(uint32_t(text.size() + 1));
    // Only the characters are copied. The terminator is the extra byte that Take has already
    // zeroed.
    std::memcpy(memory().TranslateVirtual(at), text.data(), text.size());
    return at;
  }
  uint32_t Wide(std::u16string_view text) {
    const uint32_t at = Take(uint32_t(text.size() + 1) * 2);
    // Each unit goes through be<> to get the guest's byte order. The size is in bytes, so "OK"
    // asks for (2 + 1) * 2 = 6, with the last two left zero as the terminator.
    for (size_t i = 0; i < text.size(); ++i) *memory().At<be<uint16_t>>(at + uint32_t(i) * 2) = uint16_t(text[i]);
    return at;
  }
  be<uint32_t>& Word(uint32_t at) { return *memory().At<be<uint32_t>>(at); }
  ProfileSetting& Setting(uint32_t at) { return *memory().At<ProfileSetting>(at); }
  // Waits (bounded) for a dialog's record to leave 997.
  uint32_t Completed(uint32_t record) {
    // If the dialog never completes, the wait ends after 10 seconds and the still pending status
    // is returned, so the caller's check fails instead of the test hanging.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    ContentOverlapped& o = *memory().At<ContentOverlapped>(record);
    // The service's thread may store the status while this loop polls it, hence the shared load
    // rather than a plain read of the field.
    while (load_shared_be(o.status) == kErrorIoPending && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return load_shared_be(o.status);
  }

  test::GameFolder folder_;
  uint32_t next_ = kArena;
};

TEST_F(UserServicesTest, ProfileSettingsAreStoredPerUserAndBounded) {
  const uint32_t data = Take(32);
  std::memcpy(memory().TranslateVirtual(data), "twelve bytes", 12);
  const uint32_t records = Take(2 * sizeof(ProfileSetting));
  Setting(records).setting_id = kBinarySetting;
  // For a binary setting, value is the length in bytes and binary_address points at the data. For
  // the 32-bit setting below, value is the datum itself.
  Setting(records).value = 12;
  Setting(records).binary_address = data;
  // The second record lies 40 bytes on, which relies on a ProfileSetting being 40 bytes. The size
  // check further down counts the same 80 bytes for two.
  Setting(records + 40).setting_id = kIntSetting;
  Setting(records + 40).value = 0xABCD;
  ASSERT_EQ(GuestWriteProfileSettings(0, 2, records, 0), kErrorSuccess);
  EXPECT_EQ(GuestWriteProfileSettings(1, 2, records, 0), kErrorNotLoggedOn);
  // One byte past the 32 that the binary setting allows.
  Setting(records).value = 33;
  EXPECT_EQ(GuestWriteProfileSettings(0, 1, records, 0), kErrorInvalidParameter) << "past the id's size";
  Setting(records).setting_id = 0x30040001;
  EXPECT_EQ(GuestWriteProfileSettings(0, 1, records, 0), kErrorInvalidParameter) << "a type not kept";

  const uint32_t ids = Take(8);
  Word(ids) = kBinarySetting;
  Word(ids + 4) = kIntSetting;
  const uint32_t size = Take(4);
  // With no results buffer and a size of 0, the call fails but stores the size it needs, which the
  // test then allocates for the second call.
  EXPECT_EQ(GuestReadProfileSettings(0, 0, 2, ids, size, 0, 0), kErrorInsufficientBuffer);
  // An 8-byte header, two records of 40 bytes and 32 bytes of binary data make 120. The data part
  // is the setting's maximum, not the 12 bytes stored.
  EXPECT_EQ(uint32_t(Word(size)), 8u + 80u + 32u);
  const uint32_t results = Take(Word(size));
  EXPECT_EQ(GuestReadProfileSettings(0, 0, 2, ids, size, results, 0), kErrorSuccess);
  EXPECT_EQ(uint32_t(Word(results)), 2u);
  // The header holds the number of settings and then the guest address of the first record, which
  // follows the header directly.
  const uint32_t first = Word(results + 4);
  EXPECT_EQ(first, results + 8);
  EXPECT_EQ(uint32_t(Setting(first).value), 12u);
  EXPECT_EQ(std::memcmp(memory().TranslateVirtual(Setting(first).binary_address), "twelve bytes", 12), 0);
  EXPECT_EQ(uint32_t(Setting(first + 40).value), 0xABCDu);
  EXPECT_EQ(uint32_t(Setting(first + 40).source), kSettingSourceTitle);

  // A store file longer than its setting allows is no setting.
  const std::filesystem::path file = folder_.path() / "user" / "profile" / "user0" / "60200011.bin";
  // Shows that the write above made this very file, so the next line damages what the store reads
  // and does not merely create an unrelated file.
  ASSERT_TRUE(std::filesystem::exists(file));
  // The temporary stream is destroyed at the end of the statement, so the 40 bytes are on disk
  // before the next read.
  std::ofstream(file, std::ios::binary | std::ios::trunc) << std::string(40, 'x');
  EXPECT_EQ(GuestReadProfileSettings(0, 0, 2, ids, size, results, 0), kErrorSuccess);
  // The call as a whole still succeeds. The damaged setting alone is marked, by a null data
  // address and the default source.
  EXPECT_EQ(uint32_t(Setting(first).binary_address), 0u);
  EXPECT_EQ(uint32_t(Setting(first).source), kSettingSourceDefault);

  EXPECT_EQ(GuestReadProfileSettings(0, 0, 0, ids, size, results, 0), kErrorInvalidParameter);
  EXPECT_EQ(GuestReadProfileSettings(0, 0, 33, ids, size, results, 0), kErrorInvalidParameter);
  EXPECT_EQ(GuestReadProfileSettings(0, 2, 1, ids, size, results, 0), kErrorNotLoggedOn);
}

TEST_F(UserServicesTest, DialogsCompleteOneAtATime) {
  const uint32_t record = Take(sizeof(ContentOverlapped));
  const uint32_t second = Take(sizeof(ContentOverlapped));
  const uint32_t buffer = Take(2 * 16);
  // The delay of 30 keeps this dialog open while the next call tries to open a second one.
  UserDialogAnswerForTesting({DialogOutcome::kAccept, u"0123456789abcdefXYZ", {}, 30});
  ASSERT_EQ(GuestShowKeyboardUI(0, 0, Wide(u"d"), 0, 0, buffer, 16, record), kErrorIoPending);
  EXPECT_EQ(GuestShowKeyboardUI(0, 0, Wide(u"d"), 0, 0, buffer, 16, second), kErrorBusy) << "one dialog at a time";
  EXPECT_EQ(Completed(record), kErrorSuccess);
  std::u16string text;
  for (uint32_t at = buffer; *memory().At<be<uint16_t>>(at) != 0; at += 2) text.push_back(*memory().At<be<uint16_t>>(at));
  // The buffer holds 16 units, so 15 of the 19 typed characters fit beside the terminator.
  EXPECT_EQ(text, u"0123456789abcde") << "cut to the length with its terminator";

  UserDialogTimeoutForTesting(20);
  // This dialog never answers, so only the service's short timeout can end it before Completed
  // gives up.
  UserDialogAnswerForTesting({DialogOutcome::kNever, {}, {}, 0});
  const uint32_t buttons = Take(4);
  Word(buttons) = Wide(u"OK");
  const uint32_t result = Take(4);
  // A value other than the zero of fresh memory, so that writing button 0 on cancellation would
  // show.
  Word(result) = 7;
  ASSERT_EQ(GuestShowMessageBoxUI(0, 0, 0, 1, buttons, 0, 0, result, record), kErrorIoPending);
  EXPECT_EQ(Completed(record), kErrorCancelled) << "cancelled by the service";
  EXPECT_EQ(uint32_t(memory().At<ContentOverlapped>(record)->extended_error), kErrorCancelled);
  EXPECT_EQ(uint32_t(Word(result)), 7u) << "no button written";

  EXPECT_EQ(GuestShowMessageBoxUI(0, 0, 0, 4, buttons, 0, 0, result, record), kErrorInvalidParameter);
  EXPECT_EQ(GuestShowKeyboardUI(0, 0, 0, 0, 0, 0x7FFF0000, 16, record), kErrorInvalidParameter) << "unmapped buffer";
}

// A slow dialog whose memory goes before its answer: the teardown ends it, it stores nothing into
// the memory that takes the old one's place, and the next dialog opens and completes.
TEST_F(UserServicesTest, ADialogWhoseMemoryGoesStoresNothing) {
  test::LogCapture log;
  const uint32_t record = Take(sizeof(ContentOverlapped));
  const uint32_t buffer = Take(2 * 16);
  const uint32_t prompt = Wide(u"d");
  // The delay of 300 leaves time to replace the memory while the dialog is still open.
  UserDialogAnswerForTesting({DialogOutcome::kAccept, u"typed", {}, 300});
  ASSERT_EQ(GuestShowKeyboardUI(0, 0, prompt, 0, 0, buffer, 16, record), kErrorIoPending);
  memory_.reset();
  // The base set-up is called directly because this fixture's own would also reset the user
  // service, and here the dialog has to end through the loss of its memory alone.
  GuestMemoryTest::SetUp();
  CommitOrFail(kArena, kArenaSize);
  // The pattern makes a late store visible even if it writes zeros, such as a success status or a
  // terminator.
  std::memset(memory().TranslateVirtual(kArena), 0xEE, kArenaSize);
  for (int i = 0; i < 2000 && log.Count("the memory went before the answer") == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(log.Count("the memory went before the answer"), 1u);
  std::this_thread::sleep_for(std::chrono::milliseconds(400));  // past the dialog's delay
  EXPECT_EQ(uint32_t(memory().At<ContentOverlapped>(record)->extended_error), 0xEEEEEEEEu);
  EXPECT_EQ(uint16_t(*memory().At<be<uint16_t>>(buffer)), 0xEEEEu) << "no text stored";

  // The new memory holds none of the earlier blocks, so the arena starts over. Take also clears
  // the 0xEE pattern from the blocks it hands out.
  next_ = kArena;
  const uint32_t again = Take(sizeof(ContentOverlapped));
  const uint32_t text = Take(2 * 16);
  UserDialogAnswerForTesting({DialogOutcome::kAccept, u"typed", {}, 1});
  ASSERT_EQ(GuestShowKeyboardUI(0, 0, Wide(u"d"), 0, 0, text, 16, again), kErrorIoPending);
  EXPECT_EQ(Completed(again), kErrorSuccess);
  EXPECT_EQ(uint16_t(*memory().At<be<uint16_t>>(text)), uint16_t(u't'));
}

TEST_F(UserServicesTest, AchievementEnumerationsRunOnceAndClose) {
  UserAchievementsForTesting({5, 6, 7});
  const uint32_t award = Take(8);
  Word(award) = 0;
  // The second word names the achievement: id 6 is the one that comes back unlocked below, while 7
  // stays locked.
  Word(award + 4) = 6;
  ASSERT_EQ(GuestXmsgRequest(1, award, 0), kErrorSuccess);
  const uint32_t size = Take(4);
  const uint32_t handle = Take(4);
  ASSERT_EQ(GuestCreateAchievementEnumerator(0, 0, 0, 0xFFFFFFFF, 1, 50, size, handle), kErrorSuccess);
  // The size covers all 50 entries asked for at 36 bytes each, 1800 bytes, although only two
  // achievements remain from index 1.
  EXPECT_EQ(uint32_t(Word(size)), 50u * 36u);
  const uint32_t buffer = Take(Word(size));
  const uint32_t count = Take(4);
  ASSERT_EQ(GuestEnumerate(Word(handle), buffer, Word(size), count, 0), kErrorSuccess);
  ASSERT_EQ(uint32_t(Word(count)), 2u) << "from index 1 on";
  const AchievementDetails* d = memory().At<AchievementDetails>(buffer);
  EXPECT_EQ(uint32_t(d[0].id), 6u);
  EXPECT_EQ(uint32_t(d[0].flags), kAchievementUnlocked);
  EXPECT_EQ(uint32_t(d[1].flags), 0u);
  // The enumerator keeps its place between calls: the first call returned all that was left, so
  // this one finds nothing.
  EXPECT_EQ(GuestEnumerate(Word(handle), buffer, Word(size), count, 0), kErrorNoMoreFiles);
  EXPECT_EQ(GuestCloseHandle(Word(handle)), 1u);
  EXPECT_NE(GuestEnumerate(Word(handle), buffer, Word(size), count, 0), kErrorSuccess);
  EXPECT_EQ(GuestCreateAchievementEnumerator(0, 2, 0, 0, 0, 50, size, handle), kErrorNotLoggedOn);
  EXPECT_EQ(GuestCreateAchievementEnumerator(0, 0, 0, 0, 0, 65, size, handle), kErrorInvalidParameter);
}

TEST_F(UserServicesTest, StreamsReadNumbersAndTheirEnd) {
  const uint32_t stream = GuestFopen(Narrow("cache\\numbers.txt"), Narrow("w"));
  ASSERT_NE(stream, 0u);
  // The scans below use this line up piece by piece, each starting where the previous one stopped,
  // so their order matters.
  ASSERT_EQ(GuestFputs(Narrow("1.5 -2e3 7 x9\n"), stream), 0);
  GuestFclose(stream);
  const uint32_t in = GuestFopen(Narrow("cache\\numbers.txt"), Narrow("r"));
  ASSERT_NE(in, 0u);
  const uint32_t out = Take(16);
  EXPECT_EQ(GuestFscanf(in, Narrow("%f %lf"), out, out + 8), 2);
  EXPECT_EQ(float(*memory().At<be<float>>(out)), 1.5f);
  EXPECT_EQ(double(*memory().At<be<double>>(out + 8)), -2000.0);
  // Reads 7, then fails on the x, which stays unread. The later format " x%d" skips the blank,
  // matches that x and reads 9.
  EXPECT_EQ(GuestFscanf(in, Narrow("%d %d"), out, out + 4), 1) << "a letter stops it";
  EXPECT_EQ(uint32_t(Word(out)), 7u);
  EXPECT_EQ(GuestFeof(in), 0);
  EXPECT_EQ(GuestFscanf(in, Narrow(" x%d"), out), 1);
  EXPECT_EQ(uint32_t(Word(out)), 9u);
  // Only the newline is left. The conversion skips it as white space and meets the end of the
  // file, which also sets the end flag checked next.
  EXPECT_EQ(GuestFscanf(in, Narrow("%d"), out), -1) << "the end before the first value";
  EXPECT_NE(GuestFeof(in), 0);
  EXPECT_EQ(GuestFseek(in, 0, kSeekSet), 0);
  EXPECT_EQ(GuestFeof(in), 0) << "a seek clears the end";
  // The text at the start is a valid number, so the count of 0 comes from the output address and
  // not from the input.
  EXPECT_EQ(GuestFscanf(in, Narrow("%f"), 0x7FFF0000u), 0) << "an unwritable output stops it";
  EXPECT_EQ(GuestFscanf(in, Narrow("%s"), out), 0) << "a conversion not offered";
  GuestFclose(in);
}

}  // namespace
}  // namespace orvix::console
