/*
 * Compares two path nodes by exact position and by owner, with owner 0 matching every owner.
 */
#include "game/sound/apib/path_node_equals.h"

#include "game/core/guest_ref.h"
#include "game/sound/ambient/path_node.h"

namespace tarn::sound {

uint32_t PathNodeEquals(uint32_t a, uint32_t b) {
  const PathNode& p = core::GuestRef<PathNode>(a);
  const PathNode& q = core::GuestRef<PathNode>(b);
  if (!(p.x == q.x) || !(p.y == q.y)) return 0;
  const uint32_t po = p.owner;
  const uint32_t qo = q.owner;
  // Not transitive: owner 0 equals 5 and 7, yet 5 and 7 differ.
  return po == qo || po == 0 || qo == 0 ? 1 : 0;
}

}  // namespace tarn::sound
