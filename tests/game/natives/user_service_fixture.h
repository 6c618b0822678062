// The tests of the console user-service natives: the native fixture with a game folder whose user folder holds the profile store, the string
// cell pool, a script value stack, and the user services as they start (user 0 signed in).
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "game/core/guest_ref.h"
#include "game/script/string_cell_pool.h"
#include "orvix/console/content.h"
#include "orvix/console/user_services.h"
#include "tests/support/game_folder.h"
#include "tests/support/native_fixture.h"

namespace tarn::natives::test {

using orvix::be;

class UserServiceNativeTest : public tarn::test::NativeTest {
 protected:
  static constexpr uint32_t kValueStackBytes = 256;

  void SetUp() override {
    NativeTest::SetUp();
    orvix::console::UserResetForTesting();
    orvix::console::ContentResetForTesting();
    *script::g_string_cell_pool = script::StringCellPoolCreate();
    ASSERT_NE(*script::g_string_cell_pool, 0u);
    stack_ = NewZeroed(kValueStackBytes);
    script::ScriptVm& v = At<script::ScriptVm>(vm_);
    v.stack_base = stack_;
    v.stack_top = stack_;
    v.stack_end = stack_ + kValueStackBytes;
  }
  void TearDown() override {
    orvix::console::UserResetForTesting();
    orvix::console::ContentResetForTesting();
    NativeTest::TearDown();
  }

  uint32_t StackTop() { return At<script::ScriptVm>(vm_).stack_top; }
  uint32_t Word(uint32_t address) { return At<be<uint32_t>>(address); }

  uint32_t Narrow(const std::string& s) {
    const uint32_t a = NewZeroed(uint32_t(s.size() + 1));
    std::memcpy(&At<char>(a), s.data(), s.size());
    return a;
  }
  uint32_t Wide(const std::u16string& s) {
    const uint32_t a = NewZeroed(uint32_t(2 * (s.size() + 1)));
    for (size_t i = 0; i < s.size(); ++i) (&At<be<uint16_t>>(a))[i] = uint16_t(s[i]);
    return a;
  }
  uint32_t TempNarrow(const std::string& s) {
    const uint32_t a = script::StringTempAlloc(int32_t(s.size()));
    if (a == 0) {
      ADD_FAILURE() << "no cells for \"" << s << "\"";
      return 0;
    }
    std::memcpy(&At<char>(a), s.c_str(), s.size() + 1);
    return a;
  }
  std::string ReadNarrow(uint32_t a) { return std::string(&At<char>(a)); }
  std::u16string ReadWide(uint32_t a) {
    std::u16string s;
    for (const be<uint16_t>* p = &At<be<uint16_t>>(a); *p != 0; ++p) s.push_back(char16_t(uint16_t(*p)));
    return s;
  }
  // Leaves the string cell pool without a free cell.
  void FillCells() {
    while (script::StringTempAlloc(0) != 0) {
    }
  }

  orvix::test::GameFolder game_;
  uint32_t stack_ = 0;
};

}  // namespace tarn::natives::test
