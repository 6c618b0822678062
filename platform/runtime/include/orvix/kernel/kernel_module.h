// A module of the console's system software that the kernel state holds by name ("xam.xex"), as
// titles find them. Modules are never signalled.
#pragma once

#include <string>
#include <string_view>

#include "orvix/kernel/xobject.h"

namespace orvix::kernel {

class KernelModule : public XObject {
 public:
  const std::string& name() const { return name_; }

 protected:
  explicit KernelModule(std::string name) : name_(std::move(name)) {}
  bool IsSignaledLocked() const override { return false; }

 private:
  const std::string name_;
};

}  // namespace orvix::kernel
