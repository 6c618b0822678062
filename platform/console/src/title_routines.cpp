/*
 * Serves a title's requests for its command line, for fixed-value stubs, for the choice of movie
 * sound routine and for launching another title. A launch ends in XamLoaderLaunchTitle, which
 * leaves path, flags and launch data with the system module and then ends the running title. The
 * command line is copied into the guest heap once per ConsoleState, told apart by serial.
 */
#include "orvix/console/title_routines.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console_log.h"
#include "console_state.h"
#include "orvix/console/errors.h"
#include "orvix/console/formatted_text.h"
#include "orvix/console/heaps.h"
#include "orvix/console/notifications.h"
#include "orvix/cvar.h"
#include "orvix/kernel/kernel_state.h"
#include "orvix/kernel/xam.h"
#include "orvix/memory/memory.h"

namespace orvix::console {
namespace {

ORVIX_FLAG(std::string, title_command_line, "", "Console",
           "The command line that the title reads at its start; empty for none");

constexpr uint32_t kLaunchDataMax = 0x400;  // what XamLoaderSetLaunchData keeps at most
// The system programs' names in the launch path, matched exactly.
constexpr std::string_view kSystemMenuPath = "system:\\menu";
constexpr std::string_view kSystemSettingsPath = "system:\\settings";

// The guest is given this address and may keep it, so the copy is not freed here. A differing
// serial marks an address from an earlier state's heap, which must not be handed out again.
struct CommandLineCopy {
  std::mutex mutex;
  uint64_t serial = 0;  // of the ConsoleState whose heap holds the copy; 0 for none
  uint32_t address = 0;
};
CommandLineCopy& TitleCommandLine() {
  static CommandLineCopy copy;
  return copy;
}

std::atomic<uint32_t> movie_sound_output{0};

// The text at address, when every byte up to its terminator is readable guest memory and it has
// at most max characters.
std::optional<std::string> ReadBoundedGuestText(uint32_t address, uint32_t max) {
  // One character more than allowed is asked for, so that a text that is too long shows by its
  // length and is refused, not cut to fit.
  std::optional<std::string> text = ReadGuestText(address, max + 1);
  if (text && text->size() > max) return std::nullopt;
  return text;
}

kernel::XamModule* Xam() {
  kernel::KernelState* state = system::kernel_state();
  if (!state) return nullptr;
  // The kernel state keeps its modules for its whole life; the reference only needs to last the call.
  return dynamic_cast<kernel::XamModule*>(state->GetKernelModule(kernel::XamModule::kName).get());
}

}  // namespace

uint32_t GuestGetCommandLine() {
  const std::string text = title_command_line.get();
  ConsoleState* state = ConsoleState::Get();
  if (text.empty() || !state) return 0;
  CommandLineCopy& copy = TitleCommandLine();
  // Held through the allocation too, so two threads asking at once get the same copy.
  std::lock_guard lock(copy.mutex);
  // Once a copy exists, a later change of the flag does not reach this process.
  if (copy.serial == state->serial()) return copy.address;
  const uint32_t size = uint32_t(text.size()) + 1;
  const uint32_t address = GuestMalloc(size);
  // The serial is not recorded on this path, so the next call tries the allocation again.
  if (address == 0) {
    ORVIX_LOG_ERROR(LogCategory(), "GuestGetCommandLine: no {} bytes for the command line", size);
    return 0;
  }
  uint8_t* host = state->memory().TranslateVirtual(address);
  for (size_t i = 0; i < text.size(); ++i) host[i] = uint8_t(text[i]);
  host[text.size()] = 0;
  copy.serial = state->serial();
  copy.address = address;
  return address;
}

void GuestEmptyFunction() {}
uint32_t GuestReturnZero() { return 0; }
uint32_t GuestReturnOne() { return 1; }
int32_t GuestReturnMinusOne() { return -1; }
float GuestReturnFloatConst() { return kGuestFloatConst; }

uint32_t MovieSoundOutputSelect(uint32_t routine, uint32_t) {
  // Pairs with the acquire load in MovieSoundOutputRoutine.
  movie_sound_output.store(routine, std::memory_order_release);
  return 1;
}

uint32_t MovieSoundOutputRoutine() { return movie_sound_output.load(std::memory_order_acquire); }

void GuestLaunchImage(uint32_t path, uint32_t flags) {
  const std::optional<std::string> text = ReadBoundedGuestText(path, kLaunchPathMax);
  // An unreadable or overlong path also falls through to XamLoaderLaunchTitle, which reads it
  // again and logs the refusal.
  if (text && (*text == kSystemMenuPath || *text == kSystemSettingsPath)) {
    // The system programs are launched by flag, with an empty path.
    const uint32_t flag = *text == kSystemMenuPath ? kLaunchSystemMenu : kLaunchSystemSettings;
    // The loader needs a guest address, and the path's own terminator serves as an empty text.
    // With "system:\menu", 12 characters long, at 0x82001000 that is 0x8200100C.
    const uint32_t empty = path + uint32_t(text->size());  // the terminator
    return XamLoaderLaunchTitle(empty, flags | flag);
  }
  XamLoaderLaunchTitle(path, flags);
}

void XamLoaderLaunchTitle(uint32_t path, uint32_t flags) {
  const std::optional<std::string> text = ReadBoundedGuestText(path, kLaunchPathMax);
  if (!text) {
    ORVIX_LOG_ERROR(LogCategory(), "XamLoaderLaunchTitle: the path at {:#010x} is not a text of at most {} characters",
                    path, kLaunchPathMax);
    return;
  }
  kernel::XamModule* xam = Xam();
  if (!xam) {
    ORVIX_LOG_ERROR(LogCategory(), "XamLoaderLaunchTitle: no system module to take {}", *text);
    return;
  }
  std::vector<uint8_t> data(kLaunchDataMax);
  // Capped again at the buffer's size, so that the resize below can only shrink the vector,
  // whatever size the read reports.
  const uint32_t size = std::min<uint32_t>(LaunchDataRead(data.data(), kLaunchDataMax), kLaunchDataMax);
  data.resize(size);
  // All three are set before the title is ended, because the code after a successful end cannot be
  // relied on to run on this thread.
  xam->set_launch_path(*text);
  xam->set_launch_flags(flags);
  xam->SetLaunchData(size != 0, std::move(data));
  // The log uses size because data has been moved from by now.
  ORVIX_LOG_INFO(LogCategory(),
                 "XamLoaderLaunchTitle: \"{}\" (flags {:#x}, {} bytes of launch data) starts when the title ends",
                 *text, flags, size);
  // The kernel state is known to exist here, since Xam() found its module through it.
  if (!system::kernel_state()->EndTitleFromCallingThread()) {
    ORVIX_LOG_ERROR(LogCategory(), "XamLoaderLaunchTitle: called on a thread that is not the title's; it goes on");
  }
}

}  // namespace orvix::console
