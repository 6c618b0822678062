/*
 * Checks that a failing assertion leaves already logged lines in the log file, by letting a child
 * process die and reading its file from the parent.
 */
#include "orvix/graphics/orvix_assert.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "orvix/log.h"

namespace orvix {
namespace {

TEST(OrvixAssertDeathTest, AFailedAssertionKeepsTheLinesLoggedBeforeIt) {
  // mkdtemp overwrites the X characters in place, so the path needs a writable string.
  std::string pattern = (std::filesystem::temp_directory_path() / "orvix-assert-XXXXXX").string();
  const std::filesystem::path folder = mkdtemp(pattern.data());
  const std::filesystem::path path = folder / "assert.log";
  // The statement runs in the child, so the parent gets the logged line only through the file.
  EXPECT_DEATH(
      {
        LogConfig config;
        config.log_file = path;
        InitLogging(config);
        ORVIX_LOG_INFO(log::gpu(), "the line before the assertion");
        orvix_assert_fail("draw.cpp", 12, "count <= limit", "too many vertices");
      },
      "Assertion failed: too many vertices");
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  EXPECT_NE(text.str().find("the line before the assertion"), std::string::npos) << text.str();
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace orvix
