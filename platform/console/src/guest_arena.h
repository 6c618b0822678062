// A thread-safe allocator of 16-byte aligned blocks in guest memory, with its index kept on the
// host: the console libraries' heaps. It takes its space in chunks of committed guest memory and
// never gives a chunk back.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>

namespace orvix::console {

class GuestArena {
 public:
  GuestArena(std::string name, uint32_t chunk_size) : name_(std::move(name)), chunk_size_(chunk_size) {}
  GuestArena(const GuestArena&) = delete;
  GuestArena& operator=(const GuestArena&) = delete;

  // A block of at least size bytes (size 0 gets a block too), or 0 when guest memory has no room.
  uint32_t Allocate(uint32_t size);
  // False when address is not a live block of this arena.
  bool Free(uint32_t address);
  // Bytes of a live block, 0 for anything else.
  uint32_t BlockSize(uint32_t address) const;
  // Bytes of all live blocks.
  uint64_t UsedBytes() const;

 private:
  static constexpr uint32_t kAlignment = 16;

  bool AddChunkLocked(uint64_t at_least);
  void InsertFreeLocked(uint32_t address, uint32_t size);
  void EraseFreeLocked(std::map<uint32_t, uint32_t>::iterator it);
  // Moves the free block at it to [address, address + size), which lies between the same
  // neighbours, reusing its index nodes: no allocation.
  void MoveFreeLocked(std::map<uint32_t, uint32_t>::iterator it, uint32_t address, uint32_t size);

  const std::string name_;
  const uint32_t chunk_size_;
  mutable std::mutex mutex_;
  std::map<uint32_t, uint32_t> free_;                   // address -> size
  std::set<std::pair<uint32_t, uint32_t>> free_sizes_;  // (size, address), for best fit
  std::unordered_map<uint32_t, uint32_t> used_;         // address -> size
};

}  // namespace orvix::console
