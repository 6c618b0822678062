/*
 * Wraps the unread rest of the open block in a mesh stream, committing the load cursor only after
 * the bytes have been taken and found to lie in guest memory.
 */
#include "game/physics/mesh_read_stream.h"

#include "game/core/guest_ref.h"
#include "game/core/load_stream.h"
#include "orvix/memory/memory.h"

namespace tarn::physics {

std::optional<MeshReadStream> MeshReadStream::OverOpenBlock() {
  core::LoadStream in = core::LoadStream::Open();
  const uint32_t size = in.bytes_left();
  uint32_t at = 0;
  if (!in.Bytes(size, &at, "cooked mesh stream")) return std::nullopt;
  if (size != 0 && !core::GuestReadable(at, size)) return std::nullopt;
  const orvix::memory::Memory* memory = orvix::memory::Memory::active();
  in.Commit();
  return MeshReadStream({memory->TranslateVirtual(at), size});
}

}  // namespace tarn::physics
