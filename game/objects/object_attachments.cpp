#include "game/objects/object_attachments.h"


namespace tarn::objects {

// How attachments are refreshed is not known: the object and its node are left as they are.
void ObjectAttachmentsRefresh(uint32_t, uint32_t) {}

}  // namespace tarn::objects
