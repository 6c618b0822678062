// The frame-timing CSV: its header, the columns of each row kind, sampling of command buffers, and
// the process's own log switched by the environment.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Metal/Metal.hpp"
#include "orvix/graphics/metal/profile.h"
#include "orvix/metal/ref.h"
#include "orvix/metal/system.h"

namespace orvix::graphics::metal::test {
namespace {

template <class T>
using Ref = orvix::metal::Ref<T>;

// A trailing comma adds no field: "a,b," gives two fields where "a,,b" gives three, the middle one
// empty. An empty line gives none.
std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> fields;
  std::stringstream stream(line);
  for (std::string field; std::getline(stream, field, ',');) fields.push_back(field);
  return fields;
}

// Newlines are stripped, and a last line without one still counts. A file that cannot be opened
// gives an empty list, so a missing log shows up as a wrong size.
std::vector<std::string> Lines(const std::filesystem::path& path) {
  std::ifstream file(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(file, line);) lines.push_back(line);
  return lines;
}

// Digits after the decimal point of a number field.
size_t Decimals(const std::string& field) {
  // For "2.500000" the point is at 1 and the size is 8, so the result is 8 - 1 - 1 = 6.
  const size_t point = field.find('.');
  return point == std::string::npos ? 0 : field.size() - point - 1;
}

// Set-up makes the folder but not the file: path_ comes into being when a timeline, or the test
// itself, opens it.
class ProfileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps a death test's child, which runs set-up again, out of its parent's
    // folder.
    folder_ = std::filesystem::temp_directory_path() /
              ("profile_test_" + std::to_string(::getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(folder_);
    path_ = folder_ / "timing.csv";
  }
  // A death-test child leaves through _Exit and never gets here, which is why its statement
  // removes the folder itself.
  void TearDown() override { std::filesystem::remove_all(folder_); }

  // False in the fresh process of a death test, which runs the test again from its start.
  static bool InParent() { return GTEST_FLAG_GET(internal_run_death_test).empty(); }

  std::filesystem::path folder_;
  std::filesystem::path path_;
};

TEST_F(ProfileTest, NoPathAnEmptyPathOrAnUnopenableFileMeansProfilingIsOff) {
  EXPECT_EQ(profile::Timeline::Open(nullptr), nullptr);
  EXPECT_EQ(profile::Timeline::Open(""), nullptr);
  // The parent folder does not exist. Opening must fail without creating it, as the next check
  // confirms.
  EXPECT_EQ(profile::Timeline::Open((folder_ / "missing" / "timing.csv").c_str()), nullptr);
  EXPECT_FALSE(std::filesystem::exists(folder_ / "missing"));
}

TEST_F(ProfileTest, TheFileIsTruncatedAndEachRowKindHasItsColumns) {
  { std::ofstream(path_) << "an older run\n"; }
  Ref<MTL::Device> device = Ref<MTL::Device>::Adopt(MTL::CreateSystemDefaultDevice());
  Ref<MTL::CommandQueue> queue = Ref<MTL::CommandQueue>::Adopt(device->newCommandQueue());
  {
    std::unique_ptr<profile::Timeline> timeline = profile::Timeline::Open(path_.c_str());
    ASSERT_NE(timeline, nullptr);
    timeline->Swap(1280, 720);
    timeline->Swap(640, 480);
    timeline->Event("uniform_wait", 2.5);
    MTL::CommandBuffer* command_buffer = queue->commandBuffer();
    // Submit comes before commit because the row needs the buffer's final status, and Metal
    // accepts completion handlers only on a buffer not yet committed.
    timeline->Submit(command_buffer, false);
    command_buffer->commit();
    // Returns once the completion handlers have run, so the command buffer's row is written by
    // then.
    command_buffer->waitUntilCompleted();
    // Line buffering: every row is in the file before the stream is closed.
    EXPECT_EQ(Lines(path_).size(), 5u);
  }
  const std::vector<std::string> lines = Lines(path_);
  ASSERT_EQ(lines.size(), 5u);
  // Lines() dropped the newline that kHeader ends with, so it is put back for the comparison.
  EXPECT_EQ(lines[0] + "\n", profile::kHeader);

  const std::vector<std::string> first_swap = Fields(lines[1]);
  ASSERT_EQ(first_swap.size(), 9u) << lines[1];
  EXPECT_EQ(first_swap[0], "swap");
  EXPECT_EQ(first_swap[1], "1");
  EXPECT_EQ(Decimals(first_swap[2]), 9u);
  EXPECT_EQ(first_swap[3], "0.000000") << "the first swap has no interval";
  EXPECT_EQ(first_swap[6], "1280");
  EXPECT_EQ(first_swap[7], "720");
  EXPECT_EQ(first_swap[8], "0");

  const std::vector<std::string> second_swap = Fields(lines[2]);
  ASSERT_EQ(second_swap.size(), 9u);
  EXPECT_EQ(second_swap[1], "2");
  EXPECT_GT(std::stod(second_swap[3]), 0.0);
  EXPECT_LT(std::stod(second_swap[3]), 60000.0);
  // Equal times are allowed, since two swaps can fall on the same clock reading.
  EXPECT_GE(std::stod(second_swap[2]), std::stod(first_swap[2]));
  EXPECT_EQ(second_swap[6] + "x" + second_swap[7], "640x480");

  // The time field varies from run to run, so it is compared with itself and the other eight are
  // fixed. An event's value lands in column 3, where a swap has its interval.
  EXPECT_EQ(Fields(lines[3]), (std::vector<std::string>{"uniform_wait", "0", Fields(lines[3])[2], "2.500000", "0",
                                                       "0", "0", "0", "0"}));

  const std::vector<std::string> command_buffer = Fields(lines[4]);
  ASSERT_EQ(command_buffer.size(), 9u) << lines[4];
  EXPECT_EQ(command_buffer[0], "command_buffer");
  // Command buffers have a count of their own: this one is 1 although two swaps came before it.
  EXPECT_EQ(command_buffer[1], "1");
  EXPECT_EQ(command_buffer[3], "0");
  EXPECT_EQ(Decimals(command_buffer[4]), 6u);
  EXPECT_GE(std::stod(command_buffer[4]), 0.0) << "the stand-in reports when the buffer ran";
  // Columns 4 and 5 are the start and the end of the run; an empty buffer may start and end at the
  // same moment.
  EXPECT_GE(std::stod(command_buffer[5]), std::stod(command_buffer[4]));
  EXPECT_EQ(command_buffer[6], "0");
  EXPECT_EQ(command_buffer[7], "0");
  EXPECT_EQ(command_buffer[8], std::to_string(MTL::CommandBufferStatusCompleted));
}

TEST_F(ProfileTest, ACommandBufferThatFailedOnTheGpuReportsItsErrorStatus) {
  Ref<MTL::Device> device = Ref<MTL::Device>::Adopt(MTL::CreateSystemDefaultDevice());
  Ref<MTL::CommandQueue> queue = Ref<MTL::CommandQueue>::Adopt(device->newCommandQueue());
  // The filter fails every command buffer until it is cleared below. Left in place, it would reach
  // the tests that follow.
  orvix::metal::SetCommandBufferFaultFilter([](MTL::CommandBuffer*) { return true; });
  {
    std::unique_ptr<profile::Timeline> timeline = profile::Timeline::Open(path_.c_str());
    MTL::CommandBuffer* command_buffer = queue->commandBuffer();
    timeline->Submit(command_buffer, false);
    command_buffer->commit();
    command_buffer->waitUntilCompleted();
  }
  orvix::metal::SetCommandBufferFaultFilter(nullptr);
  const std::vector<std::string> lines = Lines(path_);
  // The header and one row: a failed buffer is still recorded, with the error status in the last
  // column.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(Fields(lines[1])[8], std::to_string(MTL::CommandBufferStatusError));
}

TEST_F(ProfileTest, SamplingRecordsEverySixtiethCommandBufferAndStillCountsTheOthers) {
  Ref<MTL::Device> device = Ref<MTL::Device>::Adopt(MTL::CreateSystemDefaultDevice());
  Ref<MTL::CommandQueue> queue = Ref<MTL::CommandQueue>::Adopt(device->newCommandQueue());
  std::unique_ptr<profile::Timeline> timeline = profile::Timeline::Open(path_.c_str());
  ASSERT_NE(timeline, nullptr);
  MTL::CommandBuffer* last = nullptr;
  // Index i submits buffer i + 1, so 125 buffers pass the counter. With sampling on, the 60th and
  // the 120th are recorded.
  for (int i = 0; i < 125; ++i) {
    last = queue->commandBuffer();
    // The 121st buffer is recorded although it is no multiple of 60: sampling was off for it.
    timeline->Submit(last, i != 120);
    last->commit();
  }
  // Buffers of one queue run in the order of their commits, so waiting for the 125th covers the
  // recorded ones before it.
  last->waitUntilCompleted();
  std::vector<std::string> ids;
  // The timeline is still open here; the rows can be read because they are written line by line.
  for (const std::string& line : Lines(path_)) {
    if (line.rfind("command_buffer,", 0) == 0) ids.push_back(Fields(line)[1]);
  }
  // The ids are sorted as text, which puts "120" and "121" before "60" and makes the check
  // independent of the order in which the rows were written.
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(ids, (std::vector<std::string>{"120", "121", "60"}));
}

TEST_F(ProfileTest, TheProcessLogIsTheFileTheEnvironmentNamesOpenedOnFirstUse) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // A fresh process, which inherits the environment: the process's log is opened once and then
  // kept. The child runs this test again from its set-up, in a folder of its own that it removes,
  // and keeps the parent's path; the parent sets it whatever the variable held before.
  if (InParent()) ::setenv(profile::kOutputVariable, path_.c_str(), 1);
  // The statement runs in the child. Exit code 0 needs a log that opened and is still the same
  // stream after the variable was changed and then unset. The event between those two steps must
  // therefore land in the first file.
  EXPECT_EXIT(
      {
        std::filesystem::remove_all(folder_);
        std::FILE* output = profile::Output();
        profile::Swap(320, 240);
        profile::Event("uniform_rollover", 0);
        ::setenv(profile::kOutputVariable, (std::string(std::getenv(profile::kOutputVariable)) + ".other").c_str(), 1);
        profile::Event("resolve_completion_wait", 1.25);
        ::unsetenv(profile::kOutputVariable);
        std::_Exit(output && profile::Output() == output ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
  ::unsetenv(profile::kOutputVariable);
  // The child wrote to the parent's path, so the parent can read the rows after the child has
  // gone.
  const std::vector<std::string> lines = Lines(path_);
  // The header, one swap and two events, including the one sent after the variable named another
  // file.
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(Fields(lines[1])[0], "swap");
  EXPECT_EQ(Fields(lines[2])[0], "uniform_rollover");
  EXPECT_EQ(Fields(lines[3])[0], "resolve_completion_wait");
  EXPECT_EQ(Fields(lines[3])[3], "1.250000");
  EXPECT_FALSE(std::filesystem::exists(path_.string() + ".other"));
}

TEST_F(ProfileTest, AnEmptyPathInTheEnvironmentLeavesTheProcessUnprofiled) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  if (InParent()) ::setenv(profile::kOutputVariable, "", 1);
  // Swap must do nothing harmful without a log. The child exits with 0 when Output() is null, so
  // an empty value counts as no path.
  EXPECT_EXIT(
      {
        std::filesystem::remove_all(folder_);
        profile::Swap(320, 240);
        std::_Exit(profile::Output() ? 1 : 0);
      },
      ::testing::ExitedWithCode(0), "");
  ::unsetenv(profile::kOutputVariable);
}

}  // namespace
}  // namespace orvix::graphics::metal::test
