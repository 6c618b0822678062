// The console's system-software module "xam.xex": the loader's launch state, which one program of
// the disc hands to the next, and whether a system dialog is showing.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "orvix/kernel/kernel_module.h"

namespace orvix::kernel {

class XamModule final : public KernelModule {
 public:
  static constexpr std::string_view kName = "xam.xex";

  XamModule() : KernelModule(std::string(kName)) {}

  // The disc executable the title asked the loader to start next, as it wrote the path ("game:\"
  // and the name); empty while it asked for none.
  std::string launch_path() const;
  void set_launch_path(std::string path);
  uint32_t launch_flags() const;
  void set_launch_flags(uint32_t flags);
  bool has_launch_data() const;
  std::vector<uint8_t> launch_data() const;
  // The title's launch data, or the data a previous program of the disc handed over.
  void SetLaunchData(bool has_launch_data, std::vector<uint8_t> data);

 private:
  mutable std::mutex mutex_;
  std::string launch_path_;
  uint32_t launch_flags_ = 0;
  bool has_launch_data_ = false;
  std::vector<uint8_t> launch_data_;
};

}  // namespace orvix::kernel

namespace orvix::kernel::xam {

// True while a system dialog of the console (a message box, the on-screen keyboard) is showing;
// any thread.
bool vnXamIsUIActive();

// A system dialog shows while one of these lives.
class SystemDialogScope {
 public:
  SystemDialogScope();
  ~SystemDialogScope();
  SystemDialogScope(const SystemDialogScope&) = delete;
  SystemDialogScope& operator=(const SystemDialogScope&) = delete;
};

}  // namespace orvix::kernel::xam
