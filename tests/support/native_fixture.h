// The natives' test fixture: a game singleton whose script VM names the current object, and calls
// of natives through the VM's native-call path, arguments placed by their signature code.
#pragma once

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <ostream>
#include <vector>

#include "bridge/module.h"
#include "game/app/world.h"
#include "game/app/world_record.h"
#include "game/math/types.h"
#include "game/script/native_call.h"
#include "game/script/script_vm.h"
#include "tests/support/native_call.h"
#include "orvix/console/virtual_memory.h"
#include "tests/support/game_object_fixture.h"

namespace tarn::test {

class NativeTest : public GameObjectTest {
 protected:
  static constexpr uint32_t kSingletonPage = script::kGameSingleton.address() & ~0xFFFFu;
  static constexpr uint32_t kWorldPage = app::kCurrentWorld.address() & ~0xFFFFu;

  void SetUp() override {
    GameObjectTest::SetUp();
    tarnbrumo_RegisterFunctions(&function_table());
    CommitOrFail(kSingletonPage, 0x10000);
    CommitOrFail(kWorldPage, 0x10000);  // no world until a test sets one
    *app::kCurrentWorld = 0;
    vm_ = NewZeroed(sizeof(script::ScriptVm));
    *script::kGameSingleton = vm_;
    current_ = NewObject(objects::ObjectTypeBits::kPlaced);
    SetCurrent(current_);
  }
  void SetCurrent(uint32_t object) { At<script::ScriptVm>(vm_).target_object = object; }

  uint32_t Call(uint32_t routine, std::vector<NativeArg> args, bool float_result = false) {
    return CallNative(routine, args, float_result);
  }
  float CallFloat(uint32_t routine, std::vector<NativeArg> args = {}) {
    return std::bit_cast<float>(Call(routine, std::move(args), true));
  }

  // A zeroed guest Vec3 holding v.
  uint32_t NewVec(math::Vec3f v) {
    const uint32_t address = NewZeroed(sizeof(math::Vec3));
    math::Store(At<math::Vec3>(address), v);
    return address;
  }
  math::Vec3f Vec(uint32_t address) { return math::Load(At<math::Vec3>(address)); }

  // Leaves the game heap no room until ReleaseHeap (or the end of the test).
  void ExhaustHeap() {
    ReserveFreeSpace(orvix::console::kUserRangeStart, orvix::console::kUserRangeEnd);
    for (uint32_t size = 0x100000; size >= 16; size /= 2) {
      for (uint32_t block; (block = core::NewLocked(size)) != 0;) filler_.push_back(block);
    }
  }
  void ReleaseHeap() {
    if (filler_.empty()) return;
    for (uint32_t block : filler_) core::HeapFreeLocked(block);
    filler_.clear();
    UnblockFreeSpace();
  }
  void TearDown() override {
    ReleaseHeap();
    GameObjectTest::TearDown();
  }

  uint32_t vm_ = 0;
  uint32_t current_ = 0;

 private:
  std::vector<uint32_t> filler_;
};

// NativeTest with a zeroed world record in place as the current world.
class WorldNativeTest : public NativeTest {
 protected:
  void SetUp() override {
    NativeTest::SetUp();
    world_ = NewZeroed(sizeof(app::WorldRecord));
    *app::kCurrentWorld = world_;
  }
  void TearDown() override {
    *app::kCurrentWorld = 0;
    NativeTest::TearDown();
  }
  app::WorldRecord& World() { return At<app::WorldRecord>(world_); }

  uint32_t world_ = 0;
};

}  // namespace tarn::test

namespace tarn::math {

inline bool operator==(const Vec3f& a, const Vec3f& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }
inline std::ostream& operator<<(std::ostream& os, const Vec3f& v) {
  return os << "(" << v.x << ", " << v.y << ", " << v.z << ")";
}

}  // namespace tarn::math
