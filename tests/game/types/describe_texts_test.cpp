#include "game/types/describe_texts.h"

#include <string>
#include <vector>

#include "orvix/console/formatted_text.h"
#include "tests/support/describe_fixture.h"

namespace tarn::test {
namespace {

using namespace types;

// Every text of the table, formatted by the runtime library's engine with values of the kinds
// that the compile-time check derives from it, takes exactly those values.
TEST_F(DescribeTest, EveryFormatTakesTheKindsItsCallersAreCheckedAgainst) {
  const uint32_t name = GuestText("name");
  for (uint32_t i = 0; i < kDescribeTextCount; ++i) {
    const std::string_view text = kDescribeTexts[i].text;
    const FormatKinds kinds = KindsOfFormat(text);
    std::vector<uint64_t> words;
    std::vector<std::string> expected;
    for (uint32_t k = 0; k < kinds.count; ++k) {
      ASSERT_NE(kinds.kinds[k], '?') << text;
      switch (kinds.kinds[k]) {
        case 'i':
          words.push_back(ValueWord(uint32_t('a' + k % 26)));
          break;
        case 'd':
          words.push_back(ValueWord(double(k) + 0.25));
          break;
        default:
          words.push_back(ValueWord(types::GuestText{name}));
          break;
      }
    }
    char out[1024];
    const int32_t length = orvix::console::FormatText(out, sizeof(out), text, words);
    ASSERT_GE(length, 0) << text;
    // One value too few is refused by the engine instead of reading past the list.
    if (!words.empty()) {
      words.pop_back();
      EXPECT_LT(orvix::console::FormatText(out, sizeof(out), text, words), 0) << text;
    }
  }
}

}  // namespace
}  // namespace tarn::test
