// Keeping a body in step with its object: the build of a body still without slots and the
// recreation of its joints on request.
#pragma once

#include <cstdint>

namespace tarn::physics {

// Without a definition nothing. A built body marked PhysicsBodyFlags::kJointsPending gets every
// joint record of its current variant replaced (the old ones given back to the pool, a failed
// creation leaving its slot 0) and loses the mark; a body without any slot array is built from its
// current variant (a mark it carries waits for a later call).
void BodyEnsureBuilt(uint32_t body, uint32_t object);

}  // namespace tarn::physics
