// Reads of the entry being loaded, at the object registry's two cursors: the byte cursor over the
// entry's little-endian data and the id cursor over the 32-bit ids it refers to. Every read is
// bounded by the entry's block: one that would pass its end reads 0, moves nothing and marks the
// stream failed, so that a loader can refuse a damaged record. A copy of a stream reads ahead
// without moving the registry's cursors: only Commit writes them back.
#pragma once

#include <cstdint>

namespace tarn::core {

class LoadStream {
 public:
  // Over the block that RegistryBlockFetch opened last in the directory dir, from where its
  // cursors stand now.
  static LoadStream Open(uint32_t dir);

  uint8_t U8();
  uint16_t Le16();
  uint32_t Le32();
  // The next id (all ones when none).
  uint32_t Id();
  // Copies n bytes of data into guest memory at dst (nothing when they are not there).
  void CopyBytes(uint32_t dst, uint32_t n);
  void Skip(uint32_t n);

  bool ok() const { return ok_; }
  uint32_t bytes_left() const { return byte_end_ - byte_cursor_; }
  uint32_t ids_left() const { return (id_end_ - id_cursor_) / 4; }
  // Writes the cursors back into the directory.
  void Commit() const;

 private:
  bool Take(uint32_t n, uint32_t* at);

  uint32_t dir_ = 0;
  uint32_t byte_cursor_ = 0;
  uint32_t byte_end_ = 0;
  uint32_t id_cursor_ = 0;
  uint32_t id_end_ = 0;
  bool ok_ = true;
};

}  // namespace tarn::core
