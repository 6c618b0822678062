/*
 * Keeps one process-wide ordered map from container and 16-byte key to a guest heap entry that
 * holds the object. SdfxFileLoad adds entries, ContainerFindEntry looks them up and
 * ContainerDirectoryClear frees those of one container, each under the map's mutex. Pairs compare
 * by container first, so one container's entries lie side by side in key order, which both the
 * positions and the clearing rely on.
 */
#include "game/render/resources/container_directory.h"

#include <array>
#include <cstring>
#include <map>
#include <mutex>
#include <utility>

#include "game/core/guest_ref.h"
#include "game/core/least_form_calls.h"
#include "orvix/console/heaps.h"

namespace tarn::render {
namespace {

using Key = std::array<uint8_t, kContainerKeySize>;

struct Directory {
  std::mutex mutex;
  std::map<std::pair<uint32_t, Key>, uint32_t> entries;  // (container, key) -> entry
};

Directory& Entries() {
  static Directory* directory = new Directory;  // guest threads may look up while the process exits
  return *directory;
}

Key ReadKey(uint32_t key) {
  Key k{};
  std::memcpy(k.data(), &core::GuestRef<uint8_t>(key), k.size());
  return k;
}

}  // namespace

uint32_t ContainerFindEntry(uint32_t container, uint32_t key, uint32_t index_out) {
  core::LeastFormCallRecord("ContainerFindEntry", container, key, index_out);
  Directory& d = Entries();
  std::lock_guard lock(d.mutex);
  const auto at = d.entries.lower_bound({container, ReadKey(key)});
  if (index_out != 0) {
    // The position counts within this container alone: with keys A and C stored, a search for B
    // writes 1 and returns 0.
    const auto first = d.entries.lower_bound({container, Key{}});
    core::GuestRef<orvix::be<uint16_t>>(index_out) = uint16_t(std::distance(first, at));
  }
  return at != d.entries.end() && at->first == std::pair{container, ReadKey(key)} ? at->second : 0;
}

void SdfxFileLoad(uint32_t container, uint32_t key, uint32_t object, uint32_t flag) {
  core::LeastFormCallRecord("SdfxFileLoad", container, object, flag);
  Directory& d = Entries();
  std::lock_guard lock(d.mutex);
  const std::pair<uint32_t, Key> k{container, ReadKey(key)};
  const auto found = d.entries.find(k);
  if (found != d.entries.end()) {
    ContainerEntry& e = core::GuestRef<ContainerEntry>(found->second);
    // An entry whose object is 0 is filled in place and keeps its heap block.
    if (e.object == 0u) e.object = object;
    return;
  }
  const uint32_t entry = orvix::console::GuestMalloc(sizeof(ContainerEntry));
  if (entry == 0) return;
  ContainerEntry& e = core::GuestRef<ContainerEntry>(entry);
  std::memcpy(e.key, k.second.data(), kContainerKeySize);
  e.object = object;
  d.entries.emplace(k, entry);
}

void ContainerDirectoryClear(uint32_t container) {
  Directory& d = Entries();
  std::lock_guard lock(d.mutex);
  for (auto it = d.entries.lower_bound({container, Key{}}); it != d.entries.end() && it->first.first == container;) {
    orvix::console::GuestFree(it->second);
    // erase hands back the next entry, since an erased iterator can no longer be advanced.
    it = d.entries.erase(it);
  }
}

}  // namespace tarn::render
