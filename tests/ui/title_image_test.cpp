/*
 * Checks the title image format from both ends: images built in memory are parsed back, whole or
 * damaged, and the make_title_image program is run as a child process to see its messages and what
 * it leaves on disk. The parsing tests start from the fixture's description and data, so a refusal
 * can be put down to the one change a case makes. The program's test uses one output path
 * throughout, and its steps depend on the state the earlier ones left there.
 */
#include "orvix/runtime/title_image.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "tests/ui/build_paths.h"
#include "tests/ui/support/subprocess.h"
#include "tests/ui/support/title_fixture.h"

namespace orvix::test {
namespace {

TEST(TitleImage, ABuiltImageParsesBackWithItsValuesAndData) {
  const std::vector<uint8_t> data = TestImageData();
  const std::vector<uint8_t> file = runtime::BuildTitleImage(TestImageDescription(), data);
  ASSERT_EQ(file.size(), sizeof(runtime::TitleImageHeader) + data.size());
  // The header is big-endian: the magic reads "OXTI".
  EXPECT_EQ(std::memcmp(file.data(), "OXTI", 4), 0);
  runtime::TitleImage image;
  std::string error;
  ASSERT_TRUE(runtime::ParseTitleImage(file, TestImageInfo(), &image, &error)) << error;
  EXPECT_EQ(image.image_base, 0x82000000u);
  EXPECT_EQ(image.image_size, 0x950000u);
  EXPECT_EQ(image.entry_point, kTestEntryPoint);
  EXPECT_EQ(image.title_id, kTestTitleId);
  EXPECT_EQ(std::vector<uint8_t>(image.data.begin(), image.data.end()), data);
}

// One way to spoil a valid file, with the words the refusal must contain.
struct DamageCase {
  const char* name;
  std::function<void(std::vector<uint8_t>&)> damage;
  const char* reason;  // part of the error text
};

// Stores the value in big-endian order, as the header has it: 2 at offset 4 becomes the bytes 00
// 00 00 02. The four bytes must already exist in the file.
void SetWord(std::vector<uint8_t>& file, size_t offset, uint32_t value) {
  const be<uint32_t> word(value);
  std::memcpy(file.data() + offset, &word, 4);
}

TEST(TitleImage, EveryDamageIsRefusedWithItsReason) {
  // The cases also fix the order of checks. Announcing 0x950001 bytes disagrees with the file's
  // length too, but "do not fit" is expected, so the limit of 0x950000 has to be tested before the
  // length.
  const DamageCase cases[] = {
      {"truncated header", [](auto& f) { f.resize(20); }, "too few"},
      {"wrong magic", [](auto& f) { f[0] = 'X'; }, "not a title image"},
      {"wrong version", [](auto& f) { SetWord(f, 4, 2); }, "version 2"},
      {"other base", [](auto& f) { SetWord(f, 8, 0x82100000); }, "image base 82100000"},
      {"other size", [](auto& f) { SetWord(f, 12, 0x960000); }, "image size 960000"},
      {"data larger than the image", [](auto& f) { SetWord(f, 28, 0x950001); }, "do not fit"},
      {"data shorter than announced", [](auto& f) { f.pop_back(); }, "announces"},
      {"bytes after the data", [](auto& f) { f.push_back(0); }, "announces"},
      {"a flipped data byte", [](auto& f) { f[40] ^= 1; }, "damaged image"},
      {"entry before the code", [](auto& f) { SetWord(f, 16, 0x82000000); }, "entry point 82000000"},
      {"entry past the code", [](auto& f) { SetWord(f, 16, 0x825C6ECC); }, "entry point 825C6ECC"},
      {"misaligned entry", [](auto& f) { SetWord(f, 16, 0x82402662); }, "entry point 82402662"},
  };
  for (const DamageCase& c : cases) {
    // Built anew for each case, so that damage does not add up.
    std::vector<uint8_t> file = runtime::BuildTitleImage(TestImageDescription(), TestImageData());
    c.damage(file);
    std::string error;
    EXPECT_FALSE(runtime::ParseTitleImage(file, TestImageInfo(), nullptr, &error)) << c.name;
    // Matching the reason as well as the refusal catches a case that fails for some other cause.
    EXPECT_NE(error.find(c.reason), std::string::npos) << c.name << ": " << error;
  }
}

TEST(TitleImage, AnImageOfNoDataIsValid) {
  // The file is then the header alone, and parsing must accept a data length of zero.
  const std::vector<uint8_t> file = runtime::BuildTitleImage(TestImageDescription(), {});
  runtime::TitleImage image;
  std::string error;
  ASSERT_TRUE(runtime::ParseTitleImage(file, TestImageInfo(), &image, &error)) << error;
  EXPECT_TRUE(image.data.empty());
}

// The writer tool: files it cannot read or write end it with a message and leave nothing behind.
TEST(MakeTitleImage, UnreadableDataAndAnUnwritableOutputAreReportedAndLeaveNoFile) {
  TemporaryFolder folder;
  const std::filesystem::path output = folder.path() / "title.exe";
  const std::filesystem::path large = folder.path() / "large.bin";
  // 0x950001 is 9764865 bytes, one more than the limit named in the message. The unnamed stream is
  // closed at the end of this statement, so the whole file is written before the tool reads it.
  std::ofstream(large, std::ios::binary) << std::string(0x950001, '\x5A');
  struct Case {
    const char* name;
    std::string data;      // the --data file
    std::string message;   // in the output
  };
  // /proc/self/mem can be opened but fails when read from the start, which covers an error after a
  // successful open; the missing file covers the open itself.
  const Case cases[] = {
      {"a folder", folder.path().string(),
       "cannot read the --data file " + folder.path().string() + ": it is a folder"},
      {"process memory", "/proc/self/mem", "cannot read the --data file /proc/self/mem: Input/output error"},
      {"missing", (folder.path() / "none").string(),
       "cannot read the --data file " + (folder.path() / "none").string() + ": No such file or directory"},
      {"larger than the image", large.string(),
       "cannot read the --data file " + large.string() + ": larger than 9764864 bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ProgramResult result = RunProgram(ORVIX_MAKE_TITLE_IMAGE, {"--output", output.string(), "--data", c.data});
    EXPECT_EQ(result.status, 1) << result.output;
    EXPECT_NE(result.output.find("make_title_image: " + c.message), std::string::npos) << result.output;
    // Checked after each case, which also proves that the next one starts with no output in place.
    EXPECT_FALSE(std::filesystem::exists(output));
  }

  // A folder in the output's place: the rename fails, and the partial file goes too.
  std::filesystem::create_directories(output / "inside");
  // No data file is given here, so the refusal comes from the output path alone. The same command
  // succeeds below once the folder is gone.
  const ProgramResult blocked = RunProgram(ORVIX_MAKE_TITLE_IMAGE, {"--output", output.string()});
  EXPECT_EQ(blocked.status, 1) << blocked.output;
  EXPECT_NE(blocked.output.find("make_title_image: cannot write " + output.string()), std::string::npos)
      << blocked.output;
  EXPECT_FALSE(std::filesystem::exists(output.string() + ".partial"));
  std::filesystem::remove_all(output);

  const ProgramResult written = RunProgram(ORVIX_MAKE_TITLE_IMAGE, {"--output", output.string()});
  EXPECT_EQ(written.status, 0) << written.output;
  EXPECT_TRUE(std::filesystem::is_regular_file(output));
  EXPECT_FALSE(std::filesystem::exists(output.string() + ".partial"));
}

}  // namespace
}  // namespace orvix::test
