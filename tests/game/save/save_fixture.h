// The save data's tests: guest memory with a kernel (the storage worker is a guest thread), a
// game folder whose user folder holds the content storage, the save manager made as start-up
// makes it, a signed-in user, the script globals and an empty world.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "game/app/world_record.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/locale.h"
#include "game/save/save_block.h"
#include "game/save/save_manager.h"
#include "game/save/save_operations.h"
#include "game/script/script_globals.h"
#include "orvix/console/content.h"
#include "orvix/console/files_testing.h"
#include "tests/game/guest_kernel_fixture.h"
#include "tests/support/game_folder.h"

namespace tarn::save::test {

namespace fs = std::filesystem;
using orvix::be;

inline constexpr uint32_t kDevice = orvix::console::kContentDeviceHardDrive;

class SaveTest : public tarn::test::GuestKernelTest {
 protected:
  void SetUp() override {
    GuestKernelTest::SetUp();
    orvix::console::ContentResetForTesting();
    core::LocaleStaticInit();  // the date and time formats
    SaveManagerCreate();
    manager_ = *g_save_manager;
    ASSERT_NE(manager_, 0u);
    *g_active_user_index = 0;
    Manager(manager_).device_id = kDevice;
    *script::g_script_globals = script::ScriptGlobalsCreate();
    world_ = core::NewLockedZeroed(sizeof(app::WorldRecord));
    *app::kCurrentWorld = world_;
    game_.Write("SaveIcon.png", std::vector<uint8_t>{0x89, 'P', 'N', 'G'});
  }
  void TearDown() override {
    orvix::console::ContentResetForTesting();
    orvix::console::SetFileWriteCallForTesting(nullptr);
    GuestKernelTest::TearDown();
  }

  template <typename T>
  T& At(uint32_t address) {
    return core::GuestRef<T>(address);
  }
  // A wide name in a heap block of its own.
  uint32_t Name(std::u16string_view text) {
    const uint32_t at = core::NewLocked(uint32_t(text.size() + 1) * 2);
    for (size_t i = 0; i <= text.size(); ++i) At<be<uint16_t>>(at + uint32_t(i) * 2) = i < text.size() ? text[i] : 0;
    return at;
  }
  SaveManager& M() { return Manager(manager_); }
  SaveListEntry& Entry(uint32_t i) { return ListEntry(manager_, i); }
  std::u16string EntryName(uint32_t i) {
    std::u16string text;
    for (uint32_t a = Entry(i).name; At<be<uint16_t>>(a) != 0; a += 2) text.push_back(At<be<uint16_t>>(a));
    return text;
  }
  uint8_t* Progress() { return memory().TranslateVirtual(*script::g_script_globals); }
  void SetWords(std::initializer_list<uint32_t> words) {
    uint32_t i = 0;
    for (uint32_t w : words) SaveWordSet(manager_, int32_t(i++), w);
  }
  std::vector<uint32_t> EntryWords(uint32_t i) {
    std::vector<uint32_t> words;
    for (uint32_t j = 0; j < Entry(i).words.capacity; ++j) words.push_back(At<be<uint32_t>>(Entry(i).words.data + j * 4));
    return words;
  }
  // Runs a polled step, once a frame, until it reports anything but 2; for at most 20 s.
  template <typename Step>
  int32_t Poll(Step step) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    int32_t result = kSaveInProgress;
    while (result == kSaveInProgress && std::chrono::steady_clock::now() < until) {
      result = step();
      if (result == kSaveInProgress) std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return result;
  }

  fs::path Package(std::string_view file) {
    return game_.path() / "user" / "content" / "user0" / "00000001" / std::string(file);
  }
  // A package holding save bytes under name, made by hand.
  void PlacePackage(std::string_view name, const std::vector<uint8_t>& bytes) {
    fs::create_directories(Package(name));
    std::ofstream(Package(name) / (std::string(name) + ".sav"), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  }
  // The save file's bytes as the writers lay them out.
  static std::vector<uint8_t> SaveBytes(std::vector<uint32_t> words, std::u16string_view name, uint32_t data_length,
                                        uint8_t fill, uint32_t version = 1) {
    std::vector<uint8_t> b = {'k', 'v', '7', 's'};
    auto word = [&](uint32_t v) {
      for (int s = 24; s >= 0; s -= 8) b.push_back(uint8_t(v >> s));
    };
    word(version);
    b.insert(b.end(), 8, 0);
    word(uint32_t(words.size()));
    for (uint32_t w : words) word(w);
    word(uint32_t(name.size() + 1) * 2);
    for (char16_t c : name) {
      b.push_back(uint8_t(c >> 8));
      b.push_back(uint8_t(c));
    }
    b.push_back(0);
    b.push_back(0);
    word(data_length);
    b.insert(b.end(), data_length, fill);
    return b;
  }

  orvix::test::GameFolder game_;
  uint32_t manager_ = 0;
  uint32_t world_ = 0;
};

}  // namespace tarn::save::test
