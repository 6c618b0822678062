// Contact sends: at the end of each message delivery pass, every pending contact of the objects
// of the world's lists 8 to 15 becomes a send on its channel to that one object, with the other
// object's first data block as the channel's first parameter.
#pragma once

#include <cstddef>
#include <cstdint>

#include "orvix/memory/byte_order.h"

namespace tarn::script {

using orvix::be;

inline constexpr uint32_t kFirstContactList = 8;
inline constexpr uint32_t kContactListEnd = 16;

// What a contact item holds for the sends; the object code keeps more behind it.
struct ContactItem {
  be<uint32_t> channel;
  be<uint32_t> other;  // the game object met
};
static_assert(sizeof(ContactItem) == 8);

// Sends the object's pending contacts and empties its contact list. The argument is not read.
void MessageObjectVisit(uint32_t object, uint32_t unused);
// MessageObjectVisit for every live object of the world's lists 8 to 15, in order.
void ContactSendsVisitWorld();

}  // namespace tarn::script
