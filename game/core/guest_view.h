// GuestRef for a loop over many records: the base of guest memory read once. A loop that stores
// through guest records would otherwise read it again for every access, since those stores could
// be taken to change it.
#pragma once

#include <cstdint>

#include "orvix/memory/memory.h"

namespace tarn::core {

class GuestView {
 public:
  GuestView() : base_(orvix::memory::Memory::active()->virtual_membase()) {}
  template <typename T>
  T& At(uint32_t address) const {
    return *reinterpret_cast<T*>(orvix::memory::Translate(base_, address));
  }

 private:
  uint8_t* base_;
};

}  // namespace tarn::core
