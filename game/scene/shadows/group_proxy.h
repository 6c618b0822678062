// A group's proxy: for the length of a shadow pass one member object carries the group's own
// model, matrix and bounds, so that drawing it draws the whole group.
#pragma once

#include <cstdint>

namespace tarn::scene {

// Makes object (a RenderObject) group's proxy, its references saved in the group. A group that
// never takes a proxy only marks one active and keeps whatever proxy it has. Returns the group's
// proxy.
uint32_t GroupProxyBegin(uint32_t group, uint32_t object);
// Gives the proxy its own references back.
void GroupProxyEnd(uint32_t group);

}  // namespace tarn::scene
