// The mesh code's names for the render core's mesh sets, and the mesh resource their parts draw.
#pragma once

#include "game/render/mesh_set.h"
#include "game/scene/meshgroups/mesh_resource.h"

namespace tarn::scene {

// The set's records are the render core's.
using render::MeshPart;
using render::MeshPartAddress;
using render::MeshSet;

}  // namespace tarn::scene
