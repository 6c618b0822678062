/*
 * Owns the parts of one running title and fixes the order in which they come and go. Setup builds
 * memory, the function table, the dispatcher and the kernel state, then the devices that use them.
 * LoadXexImage copies the title's data into guest memory and records its entry point and stack
 * size, from which PrepareModuleLaunch makes the suspended main thread. The destructor ends the
 * title's threads first and releases memory last.
 */
#include "orvix/runtime/runtime.h"

#include <atomic>
#include <chrono>
#include <fstream>
#include <vector>

#include "orvix/cvar.h"
#include "orvix/kernel/kernel_state.h"
#include "orvix/kernel/status.h"
#include "orvix/log.h"
#include "orvix/memory/memory.h"
#include "orvix/runtime/function_dispatcher.h"
#include "orvix/runtime/function_table.h"
#include "orvix/runtime/title_image.h"
#include "orvix/system/filesystem.h"

namespace orvix {
namespace {

ORVIX_FLAG(std::string, game_data_root, "", "Storage", "Folder of the title's files (the game: volume)");
ORVIX_FLAG(std::string, user_data_root, "", "Storage",
           "Folder of saves and user files; empty: the application's folder in the user's data folder");
ORVIX_FLAG(std::string, update_data_root, "", "Storage", "Folder of the title's update files");
ORVIX_FLAG(std::string, cache_root, "", "Storage", "Folder of caches; empty: cache in the user data folder");
ORVIX_FLAG(std::string, metadata_root, "", "Storage", "Folder of the title's metadata");

constexpr uint32_t kStatusObjectNameNotFound = 0xC0000034;
constexpr uint32_t kStatusInvalidImageFormat = 0xC000007B;
// How long the shutdown waits for the title's threads to end before the devices go regardless.
constexpr std::chrono::milliseconds kTitleEndBound{2000};

std::atomic<Runtime*> g_active_runtime{nullptr};

// Only the text is folded to lower case, and only for ASCII letters, so the prefix must be given
// in lower case: "GAME:" matches "game:", but no text matches the prefix "Game:".
bool StartsWithIgnoringCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    const char c = text[i] >= 'A' && text[i] <= 'Z' ? static_cast<char>(text[i] - 'A' + 'a') : text[i];
    if (c != prefix[i]) return false;
  }
  return true;
}

}  // namespace

Runtime::Runtime(std::filesystem::path game_data_root, std::filesystem::path user_data_root,
                 std::filesystem::path update_data_root, std::filesystem::path cache_root,
                 std::filesystem::path metadata_root)
    : game_data_root_(std::move(game_data_root)),
      user_data_root_(std::move(user_data_root)),
      update_data_root_(std::move(update_data_root)),
      cache_root_(std::move(cache_root)),
      metadata_root_(std::move(metadata_root)) {
  // The newest runtime becomes the active one, and is visible through active() before Setup has
  // made any of its parts.
  g_active_runtime.store(this, std::memory_order_release);
}

Runtime* Runtime::active() { return g_active_runtime.load(std::memory_order_acquire); }

Runtime::~Runtime() {
  Runtime* self = this;
  // Withdraws the pointer only if it still names this runtime; one constructed later stays active.
  g_active_runtime.compare_exchange_strong(self, nullptr);
  // The title's threads end first: a late one would still write the GPU's registers. Then the
  // devices' threads go: they call into the kernel state and guest memory.
  if (kernel_state_) kernel_state_->EndTitleAndWait(kTitleEndBound);
  if (graphics_system_) graphics_system_->Shutdown();
  graphics_system_.reset();
  // The kernel state holds a plain pointer to the input system, so it is cleared before the object
  // goes.
  if (kernel_state_) kernel_state_->set_input_system(nullptr);
  input_system_.reset();
  audio_system_.reset();
  // From here the order reverses Setup: the kernel state, dispatcher and function table were all
  // given the memory and must be gone before it is.
  kernel_state_.reset();
  dispatcher_.reset();
  function_table_.reset();
  memory_.reset();
}

// Works once per Runtime. A failed attempt leaves memory_ set, so a second call is refused even
// then; what was already built stays until the destructor runs.
uint32_t Runtime::Setup(const PPCImageInfo& image_info, RuntimeConfig config) {
  if (memory_) {
    ORVIX_LOG_ERROR(log::core(), "Runtime: Setup was called twice");
    return kernel::kStatusUnsuccessful;
  }
  image_info_ = image_info;
  memory_ = std::make_unique<memory::Memory>();
  if (!memory_->Initialize()) return kernel::kStatusNoMemory;
  function_table_ = std::make_unique<runtime::FunctionTable>();
  if (!function_table_->Initialize(*memory_, image_info_)) return kernel::kStatusNoMemory;
  // Must come before Seal: afterwards the slots are read-only, and new functions resolve only
  // through the slower map.
  if (image_info_.func_mappings) function_table_->RegisterMappings(image_info_.func_mappings);
  if (!function_table_->Seal()) return kernel::kStatusUnsuccessful;
  dispatcher_ = std::make_unique<runtime::FunctionDispatcher>(memory_.get());
  kernel_state_ = std::make_unique<kernel::KernelState>(memory_.get());

  graphics_system_ = std::move(config.graphics_system);
  // Graphics may be absent, but a system that is supplied must set up successfully or Setup fails.
  // Audio and input are more lenient: a factory that returns null costs only a warning.
  if (graphics_system_) {
    const uint32_t status = graphics_system_->SetupGuestGpu(dispatcher_.get(), kernel_state_.get());
    if (kernel::StatusFailed(status)) {
      ORVIX_LOG_ERROR(log::core(), "Runtime: the graphics system's guest GPU set-up failed: {:08X}", status);
      return status;
    }
  }
  if (config.audio_factory) {
    audio_system_ = config.audio_factory(dispatcher_.get());
    if (!audio_system_) ORVIX_LOG_WARN(log::core(), "Runtime: no audio system; the title runs without sound");
  }
  if (config.input_factory) {
    // The factory is told whether a window is set at this moment; one attached later does not
    // change that answer.
    input_system_ = config.input_factory(window_ != nullptr);
    if (!input_system_) ORVIX_LOG_WARN(log::core(), "Runtime: no input system; the title reads no input");
    kernel_state_->set_input_system(input_system_.get());
  }
  // Runs last, so the hook finds memory, the sealed function table, the dispatcher and the devices
  // in place.
  if (config.kernel_init) config.kernel_init(this, kernel_state_.get());
  return kernel::kStatusSuccess;
}

// Both "game:" and "d:" name the game folder; any other prefix gives no path. Leading separators
// of either kind are dropped, so "D:\media\a.bin" is looked up as "media\a.bin" under
// game_data_root_.
std::optional<std::filesystem::path> Runtime::ResolveGuestPath(std::string_view guest_path) const {
  std::string_view relative;
  if (StartsWithIgnoringCase(guest_path, "game:")) {
    relative = guest_path.substr(5);
  } else if (StartsWithIgnoringCase(guest_path, "d:")) {
    relative = guest_path.substr(2);
  } else {
    return std::nullopt;
  }
  while (!relative.empty() && (relative.front() == '\\' || relative.front() == '/')) relative.remove_prefix(1);
  return filesystem::ResolveCaseInsensitive(game_data_root_, relative);
}

// Needs Setup first and accepts one image. The checks run from cheap to costly, and the entry
// point, stack size and title id are recorded only after the data is in guest memory, so a failed
// load leaves them as they were.
uint32_t Runtime::LoadXexImage(std::string_view guest_path) {
  if (!memory_) {
    ORVIX_LOG_ERROR(log::core(), "Runtime: LoadXexImage before Setup");
    return kernel::kStatusUnsuccessful;
  }
  if (image_loaded()) {
    ORVIX_LOG_ERROR(log::core(), "Runtime: a title image is loaded already; {} is not loaded", guest_path);
    return kernel::kStatusUnsuccessful;
  }
  const std::optional<std::filesystem::path> path = ResolveGuestPath(guest_path);
  if (!path) {
    ORVIX_LOG_ERROR(log::core(), "Title image {}: not a file of the game folder", guest_path);
    return kStatusObjectNameNotFound;
  }
  std::error_code error;
  // The error_code overload reports a missing or unreadable file through error instead of
  // throwing.
  const uintmax_t file_size = std::filesystem::file_size(*path, error);
  if (error) {
    ORVIX_LOG_ERROR(log::core(), "Title image {}: {}", path->string(), error.message());
    return kStatusObjectNameNotFound;
  }
  // Never read more than an image can be.
  if (file_size > sizeof(runtime::TitleImageHeader) + uintmax_t{image_info_.image_size}) {
    ORVIX_LOG_ERROR(log::core(), "Title image {}: {} bytes, more than a {:X}-byte image holds", path->string(),
                    file_size, image_info_.image_size);
    return kStatusInvalidImageFormat;
  }
  std::vector<uint8_t> file(static_cast<size_t>(file_size));
  std::ifstream stream(*path, std::ios::binary);
  // Asks for exactly the size measured above, so a file that could not be opened or has shrunk
  // since fails here. An empty file passes and is left to ParseTitleImage.
  if (!stream.read(reinterpret_cast<char*>(file.data()), static_cast<std::streamsize>(file.size()))) {
    ORVIX_LOG_ERROR(log::core(), "Title image {}: cannot read it", path->string());
    return kStatusObjectNameNotFound;
  }
  runtime::TitleImage image;
  std::string reason;
  if (!runtime::ParseTitleImage(file, image_info_, &image, &reason)) {
    ORVIX_LOG_ERROR(log::core(), "Title image {}: {}", path->string(), reason);
    return kStatusInvalidImageFormat;
  }
  // The range has to be committed before the copy below writes to it.
  if (!memory_->Commit(image.image_base, image.image_size)) {
    ORVIX_LOG_ERROR(log::core(), "Title image {}: cannot commit {:08X}+{:X}", path->string(), image.image_base,
                    image.image_size);
    return kernel::kStatusNoMemory;
  }
  // An empty vector may have a null data(), which memcpy does not accept even for zero bytes.
  if (!image.data.empty()) {
    std::memcpy(memory_->TranslateVirtual(image.image_base), image.data.data(), image.data.size());
  }
  entry_point_ = image.entry_point;
  main_stack_size_ = image.stack_size;
  kernel_state_->set_title_id(image.title_id);
  ORVIX_LOG_INFO(log::core(), "Loaded {}: title {:08X}, entry {:08X}, {} bytes of data", path->string(),
                 image.title_id, image.entry_point, image.data.size());
  return kernel::kStatusSuccess;
}

// Returns the main thread without starting it, or an empty reference if no image is loaded or
// creation fails; running it is up to the caller.
kernel::object_ref<kernel::XThread> Runtime::PrepareModuleLaunch() {
  if (!image_loaded() || !kernel_state_) {
    ORVIX_LOG_ERROR(log::core(), "Runtime: no title image is loaded to launch");
    return {};
  }
  kernel::XThread::CreationParams params;
  params.start_address = entry_point_;
  params.stack_size = main_stack_size_;
  // Suspended, so that the main-thread mark and the name are in place before any guest code runs.
  params.creation_flags = kernel::XThread::kCreateSuspended;
  uint32_t status = kernel::kStatusSuccess;
  kernel::object_ref<kernel::XThread> thread(kernel_state_->CreateThread(params, &status));
  if (!thread) {
    ORVIX_LOG_ERROR(log::core(), "Runtime: the main thread could not be created: {:08X}", status);
    return {};
  }
  thread->set_main_thread(true);
  thread->set_name("Main XThread");
  return thread;
}

}  // namespace orvix
