// Binding a segment's node track sets to an object: model nodes and the node table's records, mesh
// parts and their parameters, the entries of the object's parts object; what each kind binds on an
// object that lacks the table, and indices past the pose frame's arrays.
#include "game/characters/playback/segment_targets.h"

#include <gtest/gtest.h>

#include <vector>

#include "bridge/guest_function.h"
#include "bridge/guest_invoke.h"
#include "bridge/module.h"
#include "game/characters/clip_playback_state.h"
#include "game/objects/game_object.h"
#include "game/render/effects/parts_object.h"
#include "game/render/mesh_set.h"
#include "game/render/node_table.h"
#include "game/render/render_object.h"
#include "game/scene/meshgroups/mesh_resource.h"
#include "game/types/vertex_stream_set.h"
#include "tests/game/characters/clip_state_fixture.h"

namespace tarn::characters {
namespace {

using Bits = objects::ObjectTypeBits;

constexpr uint8_t kPreset = 0x33;
constexpr uint32_t kPresetWord = 0x1234;
constexpr uint32_t kMeshParts = 40, kAttachments = 70;

class SegmentTargetsTest : public test::ClipStateTest {
 protected:
  void SetUp() override {
    ClipStateTest::SetUp();
    tarnbrumo_RegisterFunctions(&function_table());  // the routines are called through their registrations
  }
  // The object: a render object whose mesh set has kMeshParts parts (part i has id 0x500 + i; part
  // 2's resource carries the streams 0x70 and 0x71), a node table of nodes 0x100 to 0x102 with
  // records 0x200 to 0x202 in its second list, and a parts object of kAttachments entries (ids 0x900
  // + i).
  void Equip() {
    const uint32_t table = Zeroed(render::kNodeTableHeaderSize + 3 * uint32_t(sizeof(render::NodeRecord)));
    render::NodeTable& t = At<render::NodeTable>(table);
    t.node_count = 3;
    t.item_count = 3;
    t.items = Zeroed(3 * uint32_t(sizeof(render::NodeItem)));
    for (uint32_t i = 0; i < 3; ++i) {
      At<render::NodeRecord>(render::NodeRecordAddress(table, i)).id = 0x100 + i;
      At<render::NodeItem>(t.items + uint32_t(sizeof(render::NodeItem)) * i).id = 0x200 + i;
    }
    const uint32_t streams = Zeroed(types::kVertexStreamSetHeader + 2 * uint32_t(sizeof(types::VertexStream)));
    At<types::VertexStreamSet>(streams).stream_count = 2;
    At<types::VertexStream>(streams + types::kVertexStreamSetHeader).tag = 0x70;
    At<types::VertexStream>(streams + types::kVertexStreamSetHeader + 8).tag = 0x71;
    const uint32_t resource = Zeroed(sizeof(scene::MeshResource));
    At<scene::MeshResource>(resource).stream_set = streams;

    const uint32_t set = Zeroed(render::kMeshSetHeaderSize + kMeshParts * uint32_t(sizeof(render::MeshPart)));
    At<render::MeshSet>(set).count = uint8_t(kMeshParts);  // one level: every part is a base part
    At<render::MeshSet>(set).part_count = uint8_t(kMeshParts);
    At<render::MeshSet>(set).node_table = table;
    for (uint32_t i = 0; i < kMeshParts; ++i) At<render::MeshPart>(render::MeshPartAddress(set, i)).cached_data = 0x500 + i;
    At<render::MeshPart>(render::MeshPartAddress(set, 2)).resource = resource;
    const uint32_t render = Zeroed(sizeof(render::RenderObject));
    At<render::RenderObject>(render).mesh_set = set;

    const uint32_t parts = Zeroed(render::kPartsObjectHeaderSize + kAttachments * uint32_t(sizeof(render::PartRecord)));
    At<render::PartsObject>(parts).part_count = uint8_t(kAttachments);
    for (uint32_t i = 0; i < kAttachments; ++i) At<render::PartRecord>(render::PartsObjectPart(parts, i)).id = 0x900 + i;
    const uint32_t ext = Zeroed(sizeof(objects::ObjectExtension));
    At<objects::ObjectExtension>(ext).parts = parts;

    objects::GameObject& o = At<objects::GameObject>(object_);
    o.type = Bits::kRenderObject | Bits::kPartsObject;
    o.render = render;
    o.ext = ext;
  }

  struct Bound {
    uint8_t target;
    std::vector<uint32_t> words;
  };
  // Binds a one-set segment of kind with node id and channels, its sub-block and words preset.
  Bound Bind(uint8_t kind, uint32_t id, const std::vector<uint32_t>& channels, uint8_t flags = 0) {
    const uint32_t track = Zeroed(AnimTrackSize(uint32_t(channels.size())));
    AnimTrack& t = At<AnimTrack>(track);
    t.node_id = id;
    t.kind = kind;
    t.channel_count = uint8_t(channels.size());
    for (size_t j = 0; j < channels.size(); ++j) t.channels[j] = {channels[j], kPresetWord, 0};
    const uint32_t segment = Segment(10, {track});
    At<AnimSegment>(segment).flags = flags;
    const uint32_t sub_block = Zeroed(AnimTrackCursorSize(uint32_t(channels.size())));
    At<AnimTrackCursor>(sub_block).target = kPreset;
    const uint32_t sub_blocks = Zeroed(4);
    At<be<uint32_t>>(sub_blocks) = sub_block;
    bridge::GuestInvoke<void>(TARN_GUEST_ADDRESS(AnimSegmentBindTargets), segment, object_, sub_blocks);
    Bound b{At<AnimTrackCursor>(sub_block).target, {}};
    for (size_t j = 0; j < channels.size(); ++j) b.words.push_back(At<AnimTrack>(track).channels[j].target);
    return b;
  }
};

constexpr uint8_t kUnbound = kTrackNotBound;

TEST_F(SegmentTargetsTest, EachKindBindsByIdInItsTable) {
  Equip();
  const uint32_t p = kPresetWord;
  struct Case {
    const char* name;
    uint8_t kind;
    uint32_t id;
    std::vector<uint32_t> channels;
    uint8_t target;
    std::vector<uint32_t> words;
  } cases[] = {
      {"root", AnimTrackKind::kRoot, 0x42, {0x11}, 0, {p}},
      {"model node", AnimTrackKind::kBone, 0x102, {}, 2, {}},
      {"model node not found", AnimTrackKind::kBone, 0x103, {}, kUnbound, {}},
      {"node table record", AnimTrackKind::kNodeRecord, 0x201, {}, 1, {}},
      {"node table record not found", AnimTrackKind::kNodeRecord, 0x999, {}, kUnbound, {}},
      {"weight group: part and its parameters", AnimTrackKind::kWeightGroup, 0x502, {0x71, 0x72, 0x70}, 2,
       {1, 0xFF, 0}},
      {"weight group: part without parameters", AnimTrackKind::kWeightGroup, 0x503, {0x70}, 3, {0xFF}},
      {"weight group: no part, channels untouched", AnimTrackKind::kWeightGroup, 0x4FF, {0x70}, kUnbound, {p}},
      {"part weights: each channel's part, target untouched", AnimTrackKind::kPartWeight, 0, {0x507, 0x4FF, 0x527},
       kPreset, {7, 0xFF, 39}},
      {"attachment", AnimTrackKind::kAttachment, 0x905, {}, 5, {}},
      {"attachment not found", AnimTrackKind::kAttachment, 0x8FF, {}, kUnbound, {}},
      {"mesh part", AnimTrackKind::kPart, 0x51F, {}, 31, {}},
      {"targetless", AnimTrackKind::kTargetless, 0x100, {}, kUnbound, {}},
      {"unknown kind", 9, 0x100, {}, kUnbound, {}},
      {"kind 0", 0, 0x100, {}, kUnbound, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bound b = Bind(c.kind, c.id, c.channels);
    EXPECT_EQ(b.target, c.target);
    EXPECT_EQ(b.words, c.words);
  }
}

TEST_F(SegmentTargetsTest, IndicesPastThePoseFrameArraysStayUnbound) {
  Equip();
  // Entry 64 of the parts object and mesh parts 32 to 39 exist but have no pose frame entry.
  EXPECT_EQ(Bind(AnimTrackKind::kAttachment, 0x900 + 63, {}).target, 63);
  EXPECT_EQ(Bind(AnimTrackKind::kAttachment, 0x900 + 64, {}).target, kUnbound);
  EXPECT_EQ(Bind(AnimTrackKind::kPart, 0x500 + 32, {}).target, kUnbound);
  const Bound group = Bind(AnimTrackKind::kWeightGroup, 0x500 + 39, {0x70});
  EXPECT_EQ(group.target, 39);
}

TEST_F(SegmentTargetsTest, AnObjectWithoutTheTablesBindsOnlyTheRoot) {
  // No type bits: neither the render object's tables nor the parts object may be read.
  const uint32_t p = kPresetWord;
  EXPECT_EQ(Bind(AnimTrackKind::kRoot, 0, {}).target, 0);
  for (const uint8_t kind : {AnimTrackKind::kBone, AnimTrackKind::kNodeRecord, AnimTrackKind::kWeightGroup,
                             AnimTrackKind::kAttachment, AnimTrackKind::kPart}) {
    EXPECT_EQ(Bind(kind, 0x100, {}).target, kUnbound) << int(kind);
  }
  const Bound weights = Bind(AnimTrackKind::kPartWeight, 0, {0x500});
  EXPECT_EQ(weights.target, kUnbound);
  EXPECT_EQ(weights.words, (std::vector<uint32_t>{p}));

  Equip();
  At<objects::GameObject>(object_).type = Bits::kRenderObject;
  EXPECT_EQ(Bind(AnimTrackKind::kAttachment, 0x905, {}).target, kUnbound) << "without the parts-object bit";
  At<render::MeshSet>(At<render::RenderObject>(At<objects::GameObject>(object_).render).mesh_set).node_table = 0;
  EXPECT_EQ(Bind(AnimTrackKind::kBone, 0x100, {}).target, kUnbound) << "a mesh set without a node table";
}

TEST_F(SegmentTargetsTest, ASegmentThatBindsNothingIsLeftAlone) {
  Equip();
  const Bound root = Bind(AnimTrackKind::kRoot, 0, {0x11}, kAnimSegmentBindsNothing);
  EXPECT_EQ(root.target, kPreset);
  const Bound weights = Bind(AnimTrackKind::kPartWeight, 0, {0x507}, kAnimSegmentBindsNothing);
  EXPECT_EQ(weights.words, (std::vector<uint32_t>{kPresetWord}));
}

}  // namespace
}  // namespace tarn::characters
