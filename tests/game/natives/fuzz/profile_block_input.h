// Any bytes as the profile's answers to NativeReadProfileBlock: bytes 0 to 3 the size query's
// answer, 4 to 7 the size it reports, 8 to 11 the second call's answer (big-endian words), 12 and
// 13 a mask of the words (bit i: the word at 4 i of the result) that the stand-in turns into
// addresses inside the result buffer by adding its address; the rest is the result's bytes. Every
// read pushes exactly 20 bytes and sets the extra word: the five default words and 0xFFFF, or
// words that the result's first setting holds inside the result.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "game/core/guest_ref.h"
#include "game/natives/profile_settings_natives.h"
#include "game/script/script_vm.h"
#include "orvix/console/user_services.h"
#include "orvix/memory/memory.h"
#include "tests/support/data_archive_environment.h"

namespace tarn::test {

inline constexpr size_t kProfileBlockHeader = 14;
inline constexpr size_t kProfileBlockSizeLimit = kProfileBlockHeader + orvix::console::kProfileReadMaxBytes + 64;
inline constexpr uint32_t kProfileBlockRelocatableWords = 16;

inline uint32_t ProfileInputWord(const uint8_t* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// The VM at vm has a value stack of at least 20 free bytes.
inline void ProfileBlockCheck(const uint8_t* data, size_t size, uint32_t vm) {
  using orvix::be;
  namespace console = orvix::console;
  if (size < kProfileBlockHeader || size > kProfileBlockSizeLimit) return;
  console::ScriptedProfileRead read;
  read.first = ProfileInputWord(data);
  read.size = ProfileInputWord(data + 4);
  read.second = ProfileInputWord(data + 8);
  const uint32_t mask = uint32_t(data[12]) << 8 | data[13];
  for (uint32_t i = 0; i < kProfileBlockRelocatableWords; ++i) {
    if ((mask >> i & 1) != 0) read.relocations.push_back(4 * i);
  }
  read.bytes.assign(data + kProfileBlockHeader, data + size);
  console::UserProfileReadForTesting(read);
  script::ScriptVm& v = core::GuestRef<script::ScriptVm>(vm);
  const uint32_t top = v.stack_top;
  if (natives::NativeReadProfileBlock(0) != 20 || v.stack_top != top + 20) std::abort();
  v.stack_top = top;
  const uint32_t extra = *natives::g_profile_extra_word;
  bool defaults = extra == natives::kProfileNoData;
  for (uint32_t i = 0; i < natives::kProfileScriptWords; ++i) {
    defaults = defaults && core::GuestRef<be<uint32_t>>(top + 4 * i) == natives::kProfileNoData;
  }
  if (defaults) return;
  // Not the defaults: the words came from the answer's bytes, so they appear there in order (a
  // word that overlaps a relocated one matches anything).
  // The result buffer as the stand-in left it: the bytes, zeros behind them.
  std::vector<uint8_t> b = read.bytes;
  if (b.size() < read.size) b.resize(read.size, 0);
  auto relocated = [&](size_t at) {
    for (uint32_t r : read.relocations) {
      if (at < size_t(r) + 4 && size_t(r) < at + 4) return true;
    }
    return false;
  };
  auto matches = [&](size_t at, uint32_t value) { return relocated(at) || ProfileInputWord(&b[at]) == value; };
  bool found = false;
  for (size_t at = 0; !found && at + 24 <= b.size(); ++at) {
    found = matches(at + 20, extra);
    for (uint32_t i = 0; found && i < natives::kProfileScriptWords; ++i) {
      found = matches(at + 4 * i, core::GuestRef<be<uint32_t>>(top + 4 * i));
    }
  }
  if (!found) std::abort();
}

// The value stack's block, and a VM naming it.
inline void ProfileBlockInputRun(const uint8_t* data, size_t size) {
  DataArchiveEnvironment env;
  const uint32_t singleton_page = script::kGameSingleton.address() & ~0xFFFFu;
  if (!env.memory().Commit(singleton_page, 0x10000)) std::abort();
  const uint32_t vm = env.GuestString(std::string(sizeof(script::ScriptVm), '\0'));
  const uint32_t stack = env.GuestString(std::string(64, '\0'));
  script::ScriptVm& v = core::GuestRef<script::ScriptVm>(vm);
  v.stack_base = stack;
  v.stack_top = stack;
  v.stack_end = stack + 64;
  *script::kGameSingleton = vm;
  orvix::console::UserResetForTesting();
  ProfileBlockCheck(data, size, vm);
  orvix::console::UserResetForTesting();
  *script::kGameSingleton = 0;
}

}  // namespace tarn::test
