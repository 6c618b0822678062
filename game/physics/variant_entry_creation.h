// Creation of a variant's records from its entries: one actor record per ActorDescriptor, one shape
// record per ShapeDescriptorEntry and one joint record per JointDescriptor (body_definitions.h).
// The caller stores the results in the body's slot arrays and writes the entry index into them.
//
// Actor settings, poses and masses go through the command list; joint settings call the kit at
// once, so joints are made where the scene is not being stepped.
#pragma once

#include <cstdint>

namespace tarn::physics {

// Game-data constants, by role (the damping scale, the zero and the unit are body_definitions.h's
// and physics_command_dispatch.h's).
inline constexpr float kActorMassConstant = 1.0f;         // the four values of the first command 26
inline constexpr float kJointFrameLengthLimit = 1.0e-6f;  // a frame row shorter than this is degenerate

// A record of the actor pool with a bare kit actor placed at the object's world matrix, owned by
// object, its settings posted from entry. 0 when the pool has no free slot (nothing posted). slots
// is not read.
uint32_t ActorEntryCreateActor(uint32_t slots, uint32_t entry, uint32_t object);

// A shape record on the variant's actor that entry names (an index not below actor_count is
// rewritten to 0 in the entry when the variant has actors; none when it has no actors), of the
// mesh form with its placement relative to the actor when the entry's kMesh flag is set. 0 when
// no shape could be made.
uint32_t VariantShapeCreate(uint32_t slots, uint32_t entry, uint32_t object, uint8_t actor_count);

// A joint record between the variant's two actors that entry names (none for an index not below
// actor_count), placed from the object's node and the first actor's pose and set up from the
// entry. 0 for a kind above JointDescriptorKind::kFixed or a full element pool (no setter runs).
// A degenerate frame row has the default frame written back into the entry.
uint32_t JointEntryCreateJoint(uint32_t slots, uint32_t entry, uint32_t object, uint8_t actor_count);

}  // namespace tarn::physics
