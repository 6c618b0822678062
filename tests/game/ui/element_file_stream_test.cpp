// The framework's file stream: a path that cannot be opened leaves it closed, buffers are written
// whole as one item, a closed stream writes nothing and closes nothing, a second open closes the
// first file, and destruction closes an open file once.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "game/core/guest_ref.h"
#include "game/ui/element_calls.h"
#include "game/ui/element_file_stream.h"
#include "orvix/console/heaps.h"
#include "tests/support/element_tree.h"
#include "tests/support/game_folder.h"

namespace tarn::ui {
namespace {

using core::GuestRef;

class ElementFileStreamTest : public test::ElementTreeTest {
 protected:
  void SetUp() override {
    ElementTreeTest::SetUp();
    if (HasFatalFailure()) return;
    ElementFileStreamStaticInit();
  }
  uint32_t Text(const std::string& text) {
    const uint32_t t = orvix::console::GuestMalloc(uint32_t(text.size()) + 1);
    for (size_t i = 0; i <= text.size(); ++i) GuestRef<char>(t + uint32_t(i)) = text.c_str()[i];
    return t;
  }
  static std::string FileText(const std::filesystem::path& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  }
  static uint32_t Open(uint32_t s, uint32_t path) { return ElementCallSlot<uint32_t>(s, kFileStreamSlotOpen, path); }
  static uint32_t Write(uint32_t s, uint32_t buffer, uint32_t n) {
    return ElementCallSlot<uint32_t>(s, kFileStreamSlotWrite, buffer, n);
  }
};

TEST_F(ElementFileStreamTest, WritesWholeBuffersAndClosesItsFileOnce) {
  orvix::test::GameFolder folder;
  const uint32_t stream = ElementFileStreamCreate();
  ASSERT_NE(stream, 0u);
  EXPECT_EQ(GuestRef<ElementFileStream>(stream).file, 0u);
  EXPECT_EQ(Write(stream, Text("lost"), 4), 0u) << "a closed stream writes nothing";
  ElementCallSlot(stream, kFileStreamSlotClose);  // and closes nothing
  EXPECT_EQ(Open(stream, Text("game:\\nowhere.txt")), 0u) << "title files are not written";
  EXPECT_EQ(GuestRef<ElementFileStream>(stream).file, 0u);

  ASSERT_EQ(Open(stream, Text("logs\\first.txt")), 1u);
  EXPECT_EQ(Write(stream, Text("abc"), 3), 1u) << "one item of the buffer's size";
  ASSERT_EQ(Open(stream, Text("logs\\second.txt")), 1u) << "a second open closes the first file";
  EXPECT_EQ(Write(stream, Text("xy"), 2), 1u);
  EXPECT_EQ(FileText(folder.path() / "user" / "logs" / "first.txt"), "abc");
  ElementCallSlot(stream, kFileStreamSlotClose);
  EXPECT_EQ(GuestRef<ElementFileStream>(stream).file, 0u);
  EXPECT_EQ(FileText(folder.path() / "user" / "logs" / "second.txt"), "xy");

  ASSERT_EQ(Open(stream, Text("logs\\third.txt")), 1u);
  EXPECT_EQ(Write(stream, Text("z"), 1), 1u);
  ElementCallSlot(stream, kFileStreamSlotDelete, 1u);  // destruction closes the open file
  EXPECT_EQ(FileText(folder.path() / "user" / "logs" / "third.txt"), "z");
}

}  // namespace
}  // namespace tarn::ui
