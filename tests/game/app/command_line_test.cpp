// The command-line options: the archive name (at most 127 characters) and the start id, found
// anywhere in the text, with the built-in default text standing in for a missing archive option.
#include <gtest/gtest.h>

#include <string>

#include "game/app/app_entry.h"
#include "game/app/app_object.h"
#include "tests/game/app/app_test_support.h"

namespace tarn::app::test {
namespace {

struct CommandLineCase {
  const char* name;
  std::string text;
  std::string archive;
  int32_t start_id;
};

class CommandLineTest : public AppTest {
 protected:
  // Each parse gets a new app object, so a name left by an earlier case cannot pass for the
  // result.
  void Parse(const std::string& text) { AppParseCommandLine(NewApp(), GuestText(text)); }
  // The read is bounded by the field size, so a name without a terminator cannot run past it.
  std::string Archive() { return std::string(App().archive_name, strnlen(App().archive_name, kAppTextBytes)); }
};

// An option needs no word break on either side: "x-start1f" still gives an id, read as hexadecimal
// without a prefix, so 1f is 31. A "0x" prefix is accepted too.
TEST_F(CommandLineTest, OptionsAreFoundAnywhereAndTheDefaultNamesTheArchive) {
  const CommandLineCase cases[] = {
      {"both options", "-archive game:\\level2.big -start 7", "game:\\level2.big", 7},
      {"either order", "-start 0x5001 -archive a.big", "a.big", 0x5001},
      {"inside another word", "run-archive data.big x-start1f", "data.big", 0x1F},
      {"no archive option: the default text", "-start 3", "game:\\Brumo.big", 3},
      {"first occurrence only", "-archive one.big -archive two.big", "one.big", kNoStartId},
      {"start option without a number", "-archive a.big -start", "a.big", kNoStartId},
      {"start option with a word", "-start none -archive a.big", "a.big", kNoStartId},
      {"empty command line", "", "game:\\Brumo.big", kNoStartId},
  };
  // The start id is a global, so it is put back before each parse; otherwise a case without a
  // number could show the id of the case before.
  for (const CommandLineCase& c : cases) {
    SCOPED_TRACE(c.name);
    *g_start_id = kNoStartId;
    Parse(c.text);
    EXPECT_EQ(Archive(), c.archive);
    EXPECT_EQ(int32_t(*g_start_id), c.start_id);
  }
}

TEST_F(CommandLineTest, ALongNameStopsAt127CharactersInsideItsField) {
  const uint32_t app = NewApp();
  // The whole object is filled with 0xA5, so any byte written past the name field shows up, and
  // the name can end at 127 only if a terminator was written there. The name's first byte is then
  // zeroed so that it starts out empty.
  std::memset(&App(), 0xA5, sizeof(AppObject));
  App().archive_name[0] = 0;
  AppParseCommandLine(app, GuestText("-archive " + std::string(300, 'n')));
  EXPECT_EQ(Archive(), std::string(kAppTextMaxLength, 'n'));
  EXPECT_EQ(App().unknown140[0], 0xA5) << "the byte after the field";
  EXPECT_EQ(App().quit, 0xA5);
}

// When the fallback text is empty too, the name stays empty, and the start option is still read
// from the command line.
TEST_F(CommandLineTest, WithAnEmptyDefaultTextNoArchiveIsNamed) {
  g_app_texts->default_command_line[0] = 0;
  Parse("-start 2");
  EXPECT_EQ(Archive(), "");
  EXPECT_EQ(int32_t(*g_start_id), 2);
}

}  // namespace
}  // namespace tarn::app::test
