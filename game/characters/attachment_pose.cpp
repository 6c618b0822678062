/*
 * Writes the attachment samples of frame A into the elements of the game object's parts table.
 * Position and scale are copied straight from the sample, but rotation needs a second table, the
 * template reached through the parts object's holder, which supplies the unrotated direction.
 * Elements and template elements are paired by index. Objects without a parts table are left
 * alone.
 */
#include "game/characters/attachment_pose.h"

#include <algorithm>

#include "bridge/guest_function.h"
#include "game/characters/character_eval_record.h"
#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/math/quat.h"
#include "game/objects/game_object.h"
#include "game/render/effects/parts_object.h"
#include "game/render/resources/font_load.h"
#include "orvix/log.h"

namespace tarn::characters {

using core::GuestRef;

namespace {

constexpr uint32_t kAttachmentBits = objects::ObjectTypeBits::kPartsObject | objects::ObjectTypeBits::kExtension;

// The object's element table, 0 when it has none.
uint32_t AttachmentTableOf(uint32_t object) {
  if (object == 0) return 0;
  const objects::GameObject& g = GuestRef<objects::GameObject>(object);
  // Both type bits and a non-null extension are needed before the parts field may be read.
  if ((g.type & kAttachmentBits) != kAttachmentBits || g.ext == 0) return 0;
  return GuestRef<objects::ObjectExtension>(g.ext).parts;
}

// The table whose elements hold the rest values, 0 when there is none.
uint32_t TemplateTableOf(uint32_t table) {
  const uint32_t holder = GuestRef<render::PartsObject>(table).holder;
  return holder != 0 ? uint32_t(GuestRef<render::PartsObjectHolder>(holder).object) : 0u;
}

void CopyVec3(orvix::be<float> (&to)[3], const math::Vec3& from) {
  to[0] = from.x;
  to[1] = from.y;
  to[2] = from.z;
}

}  // namespace

void AttachmentsPoseApply(uint32_t record, uint32_t /*inverse_root*/, uint32_t /*mode*/) {
  const CharacterEvalRecord& e = GuestRef<CharacterEvalRecord>(record);
  const uint32_t table = AttachmentTableOf(e.game_object);
  if (table == 0) return;
  const PoseFrame& frame = e.frame_a;
  // Mesh data: no more elements than the frame has samples.
  const uint32_t count = std::min<uint32_t>(GuestRef<render::PartsObject>(table).part_count, kPoseAttachmentCount);
  const uint32_t rest = TemplateTableOf(table);
  // With no template the count is 0, so each element with a rotation takes the logged branch and
  // keeps its direction.
  const uint32_t rest_count = rest != 0 ? uint32_t(GuestRef<render::PartsObject>(rest).part_count) : 0u;
  for (uint32_t i = 0; i < count; ++i) {
    const AttachmentSample& a = frame.attachments[i];
    const uint32_t element = render::PartsObjectPart(table, i);
    if (a.switched_on == 0) {
      // An element the frame leaves off gets no pose. Its switch is touched only when the clip
      // byte is set; otherwise it stays as it was. The second argument is the state: 0 here, 1 at
      // the end of the loop.
      if (frame.clip_byte != 0) render::BatchRecordRemove(element, 0);
      continue;
    }
    render::PartRecord& x = GuestRef<render::PartRecord>(element);
    // Each channel is tested by itself, and one the frame did not sample keeps the element's
    // earlier value.
    if (a.has_translation != 0) CopyVec3(x.offset, a.translation);
    if (a.has_rotation != 0) {
      if (i < rest_count) {
        const render::PartRecord& r = GuestRef<render::PartRecord>(render::PartsObjectPart(rest, i));
        // The turn starts from the template's direction and not from the element's current one, so
        // it does not accumulate: a 90 degree rotation held for two steps gives 90 degrees both
        // times, not 180.
        math::Vec3 v{r.direction[0], r.direction[1], r.direction[2]};
        math::QuatRotateVector3(&a.rotation, &v);
        CopyVec3(x.direction, v);
      } else {
        // Without its rest vector the element keeps its orientation rather than turning it twice.
        ORVIX_LOG_REPEATED_ERROR(core::CoreLog(), "AttachmentsPoseApply: element {} of {:08X} has no template element",
                                 i, table);
      }
    }
    if (a.has_scale != 0) CopyVec3(x.third, a.scale);
    // Switched on after the channels are written, so the element already has this frame's pose.
    if (frame.clip_byte != 0) render::BatchRecordRemove(element, 1);
  }
}
TARN_GUEST_FUNCTION(AttachmentsPoseApply);

}  // namespace tarn::characters
