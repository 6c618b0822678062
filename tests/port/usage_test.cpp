// The program's usage: asked for by --help or -h, it names the title's options and every setting
// registered in the program with its meaning.
#include "usage.h"

#include <gtest/gtest.h>

#include "orvix/cvar_list.h"

namespace tarn {
namespace {

ORVIX_FLAG(int32_t, usage_test_setting, 7, "Usage test", "What the usage test's setting means");

TEST(Usage, IsAskedForByHelpAnywhereOnTheLine) {
  const struct {
    std::vector<const char*> argv;
    bool asked;
  } cases[] = {
      {{"tarnbrumo"}, false},
      {{"tarnbrumo", "--help"}, true},
      {{"tarnbrumo", "-h"}, true},
      {{"tarnbrumo", "--game_data_root=/x", "--help"}, true},
      {{"tarnbrumo", "--helper"}, false},
      {{"tarnbrumo", "help"}, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(UsageRequested(int(c.argv.size()), c.argv.data()), c.asked) << c.argv.back();
  }
}

TEST(Usage, NamesTheTitleOptionsAndEverySettingWithItsMeaning) {
  ASSERT_EQ(usage_test_setting.get(), 7);
  const std::string text = UsageText();
  for (const char* part : {"-archive", "-start", "--title_command_line", "--help",
                           "[Usage test]\n  --usage_test_setting (int32, default \"7\"",
                           "      What the usage test's setting means\n"}) {
    EXPECT_NE(text.find(part), std::string::npos) << part;
  }
  for (const orvix::cvar::FlagInfo& f : orvix::cvar::ListFlags()) {
    EXPECT_NE(text.find("  --" + f.name + " ("), std::string::npos) << f.name;
  }
}

}  // namespace
}  // namespace tarn
