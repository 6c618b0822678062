// Weak stand-ins of the routines declared in game/app/pending_world_routines.h, until their own
// definitions are part of the program: each records its call and does nothing else.
#include "game/app/pending_world_routines.h"

#include <cstring>

#include "game/app/world_controller.h"
#include "game/core/guest_ref.h"
#include "game/core/least_form_calls.h"

namespace tarn::app {
namespace {

// The controller's words and bytes by offset, as the full record will name them.
constexpr uint32_t kPlaceholderWords[] = {0, 8, 12, 16, 32};
constexpr uint32_t kStartWorldIdOffset = 8;
constexpr uint32_t kOptionWordOffset = 20;
constexpr uint32_t kSwitchRequestedOffset = 301;
constexpr uint32_t kTablesFlagOffset = 321;
constexpr uint32_t kSoundDescriptionOffset = 328;

orvix::be<uint32_t>& Word(uint32_t controller, uint32_t offset) {
  return core::GuestRef<orvix::be<uint32_t>>(controller + offset);
}
uint8_t& Byte(uint32_t controller, uint32_t offset) { return core::GuestRef<uint8_t>(controller + offset); }

}  // namespace

[[gnu::weak]] void WorldControllerPlaceholderInit(uint32_t controller) {
  std::memset(&core::GuestRef<WorldController>(controller), 0, sizeof(WorldController));
  for (uint32_t offset : kPlaceholderWords) Word(controller, offset) = 0xFFFFFFFF;
  Byte(controller, kTablesFlagOffset) = 1;
}
[[gnu::weak]] uint8_t WorldControllerSwitchRequested(uint32_t controller) {
  return Byte(controller, kSwitchRequestedOffset);
}
[[gnu::weak]] uint32_t WorldControllerStartWorldId(uint32_t controller) {
  return Word(controller, kStartWorldIdOffset);
}
[[gnu::weak]] uint32_t WorldControllerOptionWord(uint32_t controller) { return Word(controller, kOptionWordOffset); }
[[gnu::weak]] uint32_t WorldControllerSoundDescription(uint32_t controller) {
  return Word(controller, kSoundDescriptionOffset);
}
[[gnu::weak]] void WorldControllerTablesFlagClear(uint32_t controller) { Byte(controller, kTablesFlagOffset) = 0; }

[[gnu::weak]] void EngineStartup() { core::LeastFormCallRecord("EngineStartup", 0); }
[[gnu::weak]] void GameFrame(uint32_t controller) { core::LeastFormCallRecord("GameFrame", controller); }
[[gnu::weak]] void WorldDestroy(uint32_t world, uint32_t table, uint8_t final) {
  core::LeastFormCallRecord("WorldDestroy", world, table, final);
}
[[gnu::weak]] void WorldControllerDestroy(uint32_t controller) {
  core::LeastFormCallRecord("WorldControllerDestroy", controller);
}
[[gnu::weak]] void WorldControllerGcRoots(uint32_t controller) {
  core::LeastFormCallRecord("WorldControllerGcRoots", controller);
}

}  // namespace tarn::app

namespace tarn::objects {

[[gnu::weak]] void GameFrameUpdate(uint32_t world, uint32_t record, uint32_t mode) {
  core::LeastFormCallRecord("GameFrameUpdate", world, record, mode);
}

}  // namespace tarn::objects
