// A fresh kit over fresh guest memory for each test, with a guest thread whose context report
// routines run on, and helpers for scenes, actors, report objects and steps.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "orvix/memory/byte_order.h"
#include "orvix/physics/kit.h"
#include "orvix/ppc/conventions.h"
#include "orvix/runtime/function_table.h"
#include "orvix/runtime/thread_state.h"
#include "tests/support/guest_memory_fixture.h"

namespace orvix::physics {

// Sets up guest memory, a function table, a bound guest thread and a reset kit, in that order,
// since each step relies on earlier ones. Report lets a test receive the kit's callbacks: it keeps
// a host function in a static slot and builds a guest object whose class table holds that slot's
// address. A guest call to the address reaches the matching Trampoline, which runs the host
// function and returns its result in r3. Place hands out arena memory front to back, and nothing
// is given back during a test.
class KitTest : public test::GuestMemoryTest {
 protected:
  static constexpr uint32_t kArena = 0x40000000;
  static constexpr uint32_t kArenaSize = 0x40000;
  static constexpr uint32_t kStackLimit = 0x7E000000;
  static constexpr uint32_t kStackSize = 0x10000;
  // The slots start right after the image's code range, so they cannot collide with a guest
  // function's address.
  static constexpr uint32_t kRoutineBase = ppc::kCodeBase + ppc::kCodeSize;  // synthetic slots
  // Report's routine number must be below this; it sizes both the handler array and the set of
  // trampolines.
  static constexpr int kRoutines = 4;
  static constexpr float kStep = 1.0f / 60.0f;

  void SetUp() override {
    GuestMemoryTest::SetUp();
    CommitOrFail(kArena, kArenaSize);
    CommitOrFail(kStackLimit, kStackSize);
    const PPCImageInfo image{ppc::kCodeBase, ppc::kCodeSize, ppc::kImageBase, ppc::kImageSize, nullptr, 0, nullptr};
    ASSERT_TRUE(table_.Initialize(memory(), image));
    RegisterRoutines(std::make_integer_sequence<int, kRoutines>{});
    thread_ = std::make_unique<runtime::ThreadState>(memory(), 1, kStackLimit, kStackSize);
    runtime::ThreadState::Bind(thread_.get());
    // The singleton is fetched after the reset so that sdk_ belongs to the fresh kit.
    KitReset();
    sdk_ = KitSdkGetSingleton();
  }
  void TearDown() override {
    KitReset();
    // Unbound before thread_ is destroyed with the fixture, which would leave a dangling pointer.
    runtime::ThreadState::Bind(nullptr);
    // The handlers are static and may capture a test's locals, so they must not survive into the
    // next test.
    for (auto& h : Handlers()) h = nullptr;
  }

  // A report object whose class table's slot 0 calls handler with the guest context.
  uint32_t Report(int routine, std::function<uint32_t(PPCContext&)> handler) {
    // Reusing a routine number replaces the handler for earlier report objects too, as they share
    // the slot's address.
    Handlers()[routine] = std::move(handler);
    const uint32_t table = Place(std::vector<uint32_t>{kRoutineBase + 4u * uint32_t(routine), 0, 0});
    return Place(std::vector<uint32_t>{table});
  }
  // Big-endian words in the arena, each call after the last.
  uint32_t Place(const std::vector<uint32_t>& words) {
    const uint32_t at = kArena + used_;
    for (size_t i = 0; i < words.size(); ++i) *memory().At<be<uint32_t>>(at + 4 * uint32_t(i)) = words[i];
    // Rounds up to 16 bytes to keep every block aligned: three words take 12 bytes and advance by
    // 16, five take 20 and advance by 32.
    used_ += (uint32_t(words.size()) * 4 + 15) & ~15u;
    return at;
  }
  uint32_t PlaceFloats(const std::vector<float>& values) {
    std::vector<uint32_t> words;
    for (float v : values) {
      uint32_t w;
      // Copies the bit pattern; a plain conversion would turn 1.5 into 1.
      std::memcpy(&w, &v, 4);
      words.push_back(w);
    }
    return Place(words);
  }
  uint32_t Word(uint32_t address) { return *memory().At<be<uint32_t>>(address); }
  float Float(uint32_t address) { return *memory().At<be<float>>(address); }

  uint32_t NewScene(KitVec3 gravity = {0, 0, -9.81f}) {
    KitSceneDesc desc;
    desc.gravity = gravity;
    return KitSdkCreateScene(sdk_, desc);
  }
  static KitShapeDesc BoxDesc(KitVec3 half) {
    KitShapeDesc d;
    d.type = KitShapeType::kBox;
    d.dimensions = half;
    return d;
  }
  static KitShapeDesc SphereDesc(float radius) {
    KitShapeDesc d;
    d.type = KitShapeType::kSphere;
    d.radius = radius;
    return d;
  }
  static KitPose At(KitVec3 p) {
    KitPose pose;
    pose.position = p;
    return pose;
  }
  // The ground: a static plane z = 0.
  uint32_t Ground(uint32_t scene, KitGroupsMask mask = {}) {
    KitShapeDesc plane;
    plane.type = KitShapeType::kPlane;
    plane.groups_mask = mask;
    KitActorDesc desc;
    desc.shapes = {plane};
    return KitSceneCreateActor(scene, desc);
  }
  uint32_t StaticActor(uint32_t scene, KitVec3 position, const KitShapeDesc& shape) {
    KitActorDesc desc;
    desc.global_pose = At(position);
    desc.shapes = {shape};
    return KitSceneCreateActor(scene, desc);
  }
  uint32_t DynamicActor(uint32_t scene, KitVec3 position, const KitShapeDesc& shape, float mass = 1) {
    KitActorDesc desc;
    desc.global_pose = At(position);
    desc.shapes = {shape};
    // The body is what makes the actor dynamic, and it must exist before its mass can be set.
    desc.body = KitBodyDesc{};
    desc.body->mass = mass;
    return KitSceneCreateActor(scene, desc);
  }
  void Step(uint32_t scene, int frames) {
    for (int i = 0; i < frames; ++i) {
      KitSceneSimulate(scene, kStep);
      // Waits for each step's results before the next begins. A failure here leaves only this
      // helper, and the calling test carries on.
      ASSERT_TRUE(KitSceneFetchResults(scene, kKitRigidBodyFinished, true));
    }
  }

  uint32_t sdk_ = 0;

 private:
  // Static because the trampolines are plain functions with no fixture to reach through.
  static std::array<std::function<uint32_t(PPCContext&)>, kRoutines>& Handlers() {
    static std::array<std::function<uint32_t(PPCContext&)>, kRoutines> handlers;
    return handlers;
  }
  // The index is part of the type, so each slot gets its own plain function pointer, which a
  // capturing lambda could not provide.
  template <int I>
  static void Trampoline(PPCContext& ctx, uint8_t*) {
    // A slot without a handler returns 0, since calling an empty std::function would throw.
    const uint32_t result = Handlers()[I] ? Handlers()[I](ctx) : 0;
    ctx.r3.u64 = result;
  }
  template <int... I>
  void RegisterRoutines(std::integer_sequence<int, I...>) {
    (table_.RegisterFunction(kRoutineBase + 4 * I, &Trampoline<I>), ...);
  }

  runtime::FunctionTable table_;
  std::unique_ptr<runtime::ThreadState> thread_;
  uint32_t used_ = 0;
};

}  // namespace orvix::physics
