// The load stream: what a loader reads of the block that RegistryBlockFetch took last, at the
// object directory's two cursors: the byte cursor (IdRegistry::block_cursor) over the block's
// little-endian, packed fields and the id cursor (IdRegistry::word_table) over the 32-bit ids
// that lie before them. The bytes end where the block ends (payload start + block remainder), the
// ids where the bytes begin; nothing reads past either.
//
// A field that does not fit reads as 0, moves the byte cursor to the end of the block and fails
// the stream, logged once per block; so does a count of elements that the rest of the block
// cannot hold. An id that is not there reads as all ones and fails the stream. A loader that
// reads a failed stream gets zeros and can refuse the record by ok().
//
// A stream works on copies of the cursors: the loader writes them back with Commit, so a copy of
// a stream reads ahead without moving anything.
//
// A block whose payload is packed is read on from its unpacked bytes (ContinueOver), bounded the
// same way; the directory's cursor then never points into those bytes, which the loader frees.
#pragma once

#include <cstdint>

namespace tarn::core {

class LoadStream {
 public:
  // Over the block that RegistryBlockFetch opened last in the directory dir, from where its
  // cursors stand now.
  static LoadStream Open(uint32_t dir);
  // The same over the object directory (*g_object_directory).
  static LoadStream Open();

  uint8_t U8();
  uint16_t U16();
  uint32_t U32();
  float F32();
  // The same fields stored big-endian, for the readers whose data is.
  uint16_t U16Be();
  uint32_t U32Be();
  uint64_t U64Be();
  float F32Be();
  double F64Be();
  // The next id (all ones when none).
  uint32_t Id();
  // Copies n bytes of data into guest memory at dst (nothing when they are not there).
  void CopyBytes(uint32_t dst, uint32_t n);
  void Skip(uint32_t n);
  // Passes over the next n bytes and gives their guest address at *at, for a reader that converts
  // them in place; false (nothing passed, *at untouched) when they are not there.
  bool Bytes(uint32_t n, uint32_t* at, const char* what) { return Take(n, at, what); }

  // Reads go on over the size bytes at buffer (the rest of the block, unpacked elsewhere) and no
  // longer over the block's own bytes, which count as read. False (the stream failed, logged) when
  // the range wraps the address space.
  bool ContinueOver(uint32_t buffer, uint32_t size);
  bool continued() const { return continued_; }

  // Ends the stream: the byte cursor moves to the end of the block, logged with what.
  void End(const char* what);
  // Whether count elements of element_size bytes fit in what remains. When they do not, the
  // stream is ended (logged with what) and the result is false.
  bool Holds(uint64_t count, uint32_t element_size, const char* what);

  bool ok() const { return ok_; }
  uint32_t bytes_left() const { return byte_end_ - byte_cursor_; }
  // The guest address of the next byte, for data handed on whole (bytes_left() of it).
  uint32_t cursor() const { return byte_cursor_; }
  uint32_t ids_left() const { return (id_end_ - id_cursor_) / 4; }
  // Writes the cursors back into the directory; after ContinueOver the byte cursor stands at the
  // end of the block.
  void Commit() const;

 private:
  bool Take(uint32_t n, uint32_t* at, const char* what);
  // The next n bytes (at most 8) as one big-endian number; 0 when they are not there.
  uint64_t BigEndian(uint32_t n);
  // Fails the stream and moves the byte cursor to the end; wanted is 0 when the caller ends it
  // because of what it read.
  void Fail(uint64_t wanted, const char* what);

  uint32_t dir_ = 0;
  uint32_t byte_cursor_ = 0;
  uint32_t byte_end_ = 0;
  uint32_t id_cursor_ = 0;
  uint32_t id_end_ = 0;
  uint32_t block_end_ = 0;  // of the block's own bytes, which ContinueOver leaves
  bool continued_ = false;
  bool ok_ = true;
};

}  // namespace tarn::core
