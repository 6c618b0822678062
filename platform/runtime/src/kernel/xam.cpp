/*
 * Stores the launch path, flags and data that one title leaves for the next reader, under the
 * module's mutex, and counts the system dialogs now showing. The getters return copies, so a
 * caller keeps its value when a setter runs meanwhile.
 */
#include "orvix/kernel/xam.h"

#include <atomic>

#include "orvix/cvar.h"

namespace orvix::kernel {
namespace {

ORVIX_FLAG(int32_t, user_language, 1, "XConfig",
           "The console's language that the title reads: 1 English, 3 German, 4 French, 5 Spanish, 6 Italian");

}  // namespace

std::string XamModule::launch_path() const {
  std::lock_guard lock(mutex_);
  return launch_path_;
}

void XamModule::set_launch_path(std::string path) {
  std::lock_guard lock(mutex_);
  launch_path_ = std::move(path);
}

uint32_t XamModule::launch_flags() const {
  std::lock_guard lock(mutex_);
  return launch_flags_;
}

void XamModule::set_launch_flags(uint32_t flags) {
  std::lock_guard lock(mutex_);
  launch_flags_ = flags;
}

bool XamModule::has_launch_data() const {
  std::lock_guard lock(mutex_);
  return has_launch_data_;
}

std::vector<uint8_t> XamModule::launch_data() const {
  std::lock_guard lock(mutex_);
  return launch_data_;
}

// The flag and the bytes change under one lock. The flag is kept apart from the bytes, so that
// launch data that is present but empty differs from none.
void XamModule::SetLaunchData(bool has_launch_data, std::vector<uint8_t> data) {
  std::lock_guard lock(mutex_);
  has_launch_data_ = has_launch_data;
  launch_data_ = std::move(data);
}

}  // namespace orvix::kernel

namespace orvix::kernel::xam {
namespace {

// A count rather than a flag, since scopes may overlap: with two open, closing one leaves 1 and
// the UI still counts as active.
std::atomic<int> system_dialogs_showing{0};

}  // namespace

bool vnXamIsUIActive() { return system_dialogs_showing.load(std::memory_order_acquire) > 0; }

SystemDialogScope::SystemDialogScope() { system_dialogs_showing.fetch_add(1, std::memory_order_acq_rel); }

SystemDialogScope::~SystemDialogScope() { system_dialogs_showing.fetch_sub(1, std::memory_order_acq_rel); }

}  // namespace orvix::kernel::xam
