// The runtime of one title: guest memory with the indirect-call table, the kernel state, the
// devices (graphics, input, audio), the title's folders and its loaded image.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "orvix/kernel/achievement_manager.h"
#include "orvix/kernel/object_ref.h"
#include "orvix/kernel/xthread.h"
#include "orvix/runtime/image_info.h"
#include "orvix/system/audio_system.h"
#include "orvix/system/graphics_system.h"
#include "orvix/system/input_system.h"

namespace orvix::memory {
class Memory;
}
namespace orvix::runtime {
class FunctionDispatcher;
class FunctionTable;
}  // namespace orvix::runtime
namespace orvix::ui {
class ImGuiDrawer;
class Window;
class WindowedAppContext;
}  // namespace orvix::ui

namespace orvix {

class Runtime;

// What Setup takes over: the graphics system (null: no GPU emulation) and the factories of the
// other devices (empty: no such device).
struct RuntimeConfig {
  std::unique_ptr<system::IGraphicsSystem> graphics_system;
  std::string gpu_plugin;
  std::function<std::unique_ptr<system::IAudioSystem>(runtime::FunctionDispatcher*)> audio_factory;
  // The argument tells whether the program has a window.
  std::function<std::unique_ptr<system::IInputSystem>(bool)> input_factory;
  std::function<void(Runtime*, kernel::KernelState*)> kernel_init;
};

class Runtime {
 public:
  Runtime(std::filesystem::path game_data_root, std::filesystem::path user_data_root,
          std::filesystem::path update_data_root, std::filesystem::path cache_root,
          std::filesystem::path metadata_root);
  // Shuts the devices down, ends the title's threads and frees guest memory.
  ~Runtime();
  // The runtime constructed last and not yet destroyed (the process's), or null; the console's
  // file calls find the game folder through it.
  static Runtime* active();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  // Guest memory, the indirect-call table filled from image_info's mappings, the kernel state and
  // the devices; a status, 0x40000000 and above failing (logged).
  uint32_t Setup(const PPCImageInfo& image_info, RuntimeConfig config);
  // Loads the title image at guest_path ("game:\Name.exe", "d:\Name.exe", names matched without
  // regard to case); a status, logged with the reason on failure.
  uint32_t LoadXexImage(std::string_view guest_path);
  // The title's main thread, created suspended at the image's entry point and marked as the main
  // thread; null (logged) when no image is loaded or the thread cannot be created.
  kernel::object_ref<kernel::XThread> PrepareModuleLaunch();

  // The host path of a title file: the "game:" and "d:" devices are the game folder. Nothing for
  // another device or a name that climbs out of the folder.
  std::optional<std::filesystem::path> ResolveGuestPath(std::string_view guest_path) const;

  const std::filesystem::path& game_data_root() const { return game_data_root_; }
  const std::filesystem::path& user_data_root() const { return user_data_root_; }
  const std::filesystem::path& update_data_root() const { return update_data_root_; }
  const std::filesystem::path& cache_root() const { return cache_root_; }
  const std::filesystem::path& metadata_root() const { return metadata_root_; }

  memory::Memory* memory() const { return memory_.get(); }
  runtime::FunctionTable* function_table() const { return function_table_.get(); }
  runtime::FunctionDispatcher* dispatcher() const { return dispatcher_.get(); }
  kernel::KernelState* kernel_state() const { return kernel_state_.get(); }
  system::IGraphicsSystem* graphics_system() const { return graphics_system_.get(); }
  system::IInputSystem* input_system() const { return input_system_.get(); }
  system::IAudioSystem* audio_system() const { return audio_system_.get(); }
  kernel::AchievementManager& achievement_manager() { return achievement_manager_; }
  const PPCImageInfo& image_info() const { return image_info_; }
  bool image_loaded() const { return entry_point_ != 0; }
  uint32_t entry_point() const { return entry_point_; }

  // The application's UI objects, for the dialogs the runtime shows; null when there are none.
  void set_app_context(ui::WindowedAppContext* app_context) { app_context_ = app_context; }
  ui::WindowedAppContext* app_context() const { return app_context_; }
  void set_window(ui::Window* window) { window_ = window; }
  ui::Window* window() const { return window_; }
  void set_imgui_drawer(ui::ImGuiDrawer* imgui_drawer) { imgui_drawer_ = imgui_drawer; }
  ui::ImGuiDrawer* imgui_drawer() const { return imgui_drawer_; }

 private:
  const std::filesystem::path game_data_root_;
  const std::filesystem::path user_data_root_;
  const std::filesystem::path update_data_root_;
  const std::filesystem::path cache_root_;
  const std::filesystem::path metadata_root_;

  PPCImageInfo image_info_{};
  uint32_t entry_point_ = 0;
  uint32_t main_stack_size_ = 0;

  std::unique_ptr<memory::Memory> memory_;
  std::unique_ptr<runtime::FunctionTable> function_table_;
  std::unique_ptr<runtime::FunctionDispatcher> dispatcher_;
  std::unique_ptr<kernel::KernelState> kernel_state_;
  std::unique_ptr<system::IGraphicsSystem> graphics_system_;
  std::unique_ptr<system::IInputSystem> input_system_;
  std::unique_ptr<system::IAudioSystem> audio_system_;
  kernel::AchievementManager achievement_manager_;

  ui::WindowedAppContext* app_context_ = nullptr;
  ui::Window* window_ = nullptr;
  ui::ImGuiDrawer* imgui_drawer_ = nullptr;
};

}  // namespace orvix
