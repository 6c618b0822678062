#include "game/objects/creation/entry_load_0dec.h"

#include "bridge/guest_function.h"

namespace tarn::objects {

// The entries of this tag load nothing known: the node is left as it is and the answer is 0.
uint32_t EntryLoad0DEC(uint32_t, uint32_t) { return 0; }
TARN_GUEST_FUNCTION(EntryLoad0DEC);

}  // namespace tarn::objects
