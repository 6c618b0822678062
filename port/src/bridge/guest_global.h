// Game globals in guest memory. Those whose console address is known are named once per area at
// that address, inside the image:
//
//   inline constexpr tarn::bridge::GuestGlobal<orvix::be<uint32_t>> kRandomCursor{0x828F133C};
//
// Those without one are placed by one allocator in a region reserved for them, in the order of
// their names, so that every run of the program puts them at the same addresses:
//
//   tarn::bridge::PlacedGuestGlobal<EffectQueue> g_effect_queue{"effects.queue"};
//
// Placed globals get their addresses from PlaceGuestGlobals, which the program runs once guest
// memory exists and before guest code runs; until then their address is 0.
#pragma once

#include <cstdint>
#include <string_view>

#include "orvix/memory/memory.h"
#include "orvix/ppc/conventions.h"

namespace tarn::bridge {

template <typename T>
class GuestGlobal {
 public:
  consteval explicit GuestGlobal(uint32_t address) : address_(address) {
    const uint64_t end = uint64_t(address) + sizeof(T);
    if (address < orvix::ppc::kImageBase || end > uint64_t(orvix::ppc::kImageBase) + orvix::ppc::kImageSize) {
      throw "a guest global at a known address lies inside the image";
    }
  }
  constexpr uint32_t address() const { return address_; }
  T* get() const { return orvix::memory::Memory::active()->At<T>(address_); }
  T& operator*() const { return *get(); }
  T* operator->() const { return get(); }

 private:
  uint32_t address_;
};

// The region of placed globals: the first 64 KiB page after the indirect-call table, 16 MiB.
inline constexpr uint32_t kPlacedGlobalsBase = 0x83380000;
inline constexpr uint32_t kPlacedGlobalsSize = 0x01000000;
inline constexpr uint32_t kPlacedGlobalAlignment = 16;

// Registration of a placed global by name (unique in the program); the allocator writes the
// address it chose into *address.
void RegisterPlacedGlobal(std::string_view name, uint32_t size, uint32_t* address);
void UnregisterPlacedGlobal(uint32_t* address);

// Places every registered global in memory and commits the pages they need. False, with the
// offending name logged, when two globals share a name or they do not fit in the region.
bool PlaceGuestGlobals(orvix::memory::Memory& memory);

template <typename T>
class PlacedGuestGlobal {
 public:
  explicit PlacedGuestGlobal(std::string_view name) { RegisterPlacedGlobal(name, sizeof(T), &address_); }
  ~PlacedGuestGlobal() { UnregisterPlacedGlobal(&address_); }
  PlacedGuestGlobal(const PlacedGuestGlobal&) = delete;
  PlacedGuestGlobal& operator=(const PlacedGuestGlobal&) = delete;

  uint32_t address() const { return address_; }
  T* get() const { return orvix::memory::Memory::active()->At<T>(address_); }
  T& operator*() const { return *get(); }
  T* operator->() const { return get(); }

 private:
  uint32_t address_ = 0;
};

}  // namespace tarn::bridge
