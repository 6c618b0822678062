// Setting a list of nodes at once: a listed node turned and placed in object, world or parent
// space, its unlisted descendants following only with the subtree flag, scales restored or
// dropped, and listed nodes that are past the skeleton or of another kind left alone.
#include "game/characters/playback/node_orient_list.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "bridge/guest_function.h"
#include "bridge/module.h"
#include "game/characters/playback/anim_record.h"
#include "game/characters/playback/node_orient.h"
#include "game/characters/playback/node_orient_callbacks.h"
#include "game/math/matrix_axes.h"
#include "game/math/matrix_product.h"
#include "game/objects/game_object.h"
#include "tests/support/shape_list_fixture.h"

namespace tarn::characters {
namespace {

using math::Mat4f;
using test::ExpectMatrix;
using test::Translation;

// The quarter turn about Z at (x, y, z).
Mat4f Turned(float x, float y, float z) { return {{{0, 1, 0, 0}, {-1, 0, 0, 0}, {0, 0, 1, 0}, {x, y, z, 1}}}; }
// Mat4f is the form the tests calculate with; Matrix44 is the stored form that the math routines
// and node records take by address.
math::Matrix44 M(const Mat4f& m) {
  math::Matrix44 out;
  math::Store(out, m);
  return out;
}

class NodeOrientListTest : public test::ShapeListTest {
 protected:
  // Nodes 0 → 1 → 2 one unit apart up Y; 0 and 1 take directions (kind 8), 2 does not.
  void SetUp() override {
    ShapeListTest::SetUp();
    tarnbrumo_RegisterFunctions(&function_table());
    render_ = NewPosedRender({Translation(0, 0, 0), Translation(0, 1, 0), Translation(0, 2, 0)},
                             {Translation(0, 0, 0), Translation(0, 0, 0), Translation(0, 0, 0)});
    // 0xFF marks node 0 as having no parent.
    const uint8_t parents[3] = {0xFF, 0, 1}, kinds[3] = {8, 8, 0};
    for (uint8_t n = 0; n < 3; ++n) {
      Node(n).node_bytes[0] = parents[n];
      Node(n).node_bytes[1] = kinds[n];
      // The bind pose of node n stands at (0, n, 0), so its inverse moves by -n along Y. SetObject
      // and NodeObject agree only while the two matrices are inverses.
      Node(n).inverse_bind = M(Translation(0, -float(n), 0));
    }
    // The object stands at x = 100, which is why the world case asks for 105 to arrive at 5 in
    // object space.
    character_ = NewFramed(kFramed | objects::ObjectTypeBits::kAnimation, Translation(100, 0, 0), render_);
    Object(character_).anim = NewZeroed(sizeof(AnimRecord));
    set_ = NewZeroed(sizeof(NodeOrientSet));
    request_ = NewZeroed(sizeof(NodeOrientRequest));
    // One request block serves as the template for each listed node; a test changes the aim by
    // replacing only its callback.
    At<NodeOrientRequest>(request_).callback = NodeOrientCallbackAddress(NodeOrientVariant::kTurnAboutZ);
  }
  render::NodeRecord& Node(uint8_t n) {
    const uint32_t table = At<render::MeshSet>(At<render::RenderObject>(render_).mesh_set).node_table;
    return At<render::NodeRecord>(render::NodeRecordAddress(table, n));
  }
  math::Matrix44& Skin(uint8_t n) {
    const uint32_t pose = At<render::RenderObject>(render_).pose;
    return At<math::Matrix44>(At<render::PoseRecord>(pose).node_matrices + n * render::kPoseMatrixSize);
  }
  // The node's object-space matrix: bind × transpose(skinning).
  math::Matrix44 NodeObject(uint8_t n) {
    math::Matrix44 t, out;
    math::Matrix44Transpose(&t, &Skin(n));
    math::Matrix44Multiply(&out, &Node(n).bind_matrix, &t);
    return out;
  }
  // The inverse of NodeObject: skinning = transpose(inverse bind × object). Reading it back
  // multiplies by the bind matrix, which cancels the inverse bind.
  void SetObject(uint8_t n, const Mat4f& m) {
    const math::Matrix44 object = M(m);
    math::Matrix44 posed;
    math::Matrix44Multiply(&posed, &Node(n).inverse_bind, &object);
    math::Matrix44Transpose(&Skin(n), &posed);
  }

  // The code defaults to the one that keeps the axes in place, so only the case about bad codes
  // has to name one.
  struct Listed {
    uint8_t node;
    math::Vec3f direction, position;
    uint16_t code = math::kAxisCodeKeep;
  };
  void Apply(const std::vector<Listed>& list, uint8_t space, bool subtree, bool keep_normalised = false) {
    const uint32_t n = uint32_t(list.size());
    // Each array gets one spare element, so an empty list still passes real addresses. The strides
    // are 1 byte for a node, 2 for a code and 12 for a vector.
    const uint32_t nodes = NewZeroed(n + 1), codes = NewZeroed(2 * n + 2);
    const uint32_t directions = NewZeroed(12 * n + 12), positions = NewZeroed(12 * n + 12);
    for (uint32_t j = 0; j < n; ++j) {
      At<uint8_t>(nodes + j) = list[j].node;
      At<be<uint16_t>>(codes + 2 * j) = list[j].code;
      math::Store(At<math::Vec3>(directions + 12 * j), list[j].direction);
      math::Store(At<math::Vec3>(positions + 12 * j), list[j].position);
    }
    NodeOrientApplyList(set_, character_, uint8_t(n), nodes, codes, directions, positions, space, subtree,
                        keep_normalised, request_);
  }

  uint32_t render_ = 0, character_ = 0, set_ = 0, request_ = 0;
};

TEST_F(NodeOrientListTest, ListedNodeTurnsAndMovesInEachSpace) {
  struct Case {
    const char* name;
    uint8_t space;
    math::Vec3f direction, position;
    Mat4f node0;  // before
    Mat4f want1;
  };
  // The direction aims row Y, so (-1, 0, 0) gives the quarter turn in each case. World subtracts
  // the object's 100 from 105; parent adds node 0's 10 to 5 and arrives at 15.
  const Case cases[] = {
      {"object", NodeOrientSpace::kObject, {-1, 0, 0}, {5, 0, 0}, Translation(0, 0, 0), Turned(5, 0, 0)},
      {"three is object", 3, {-1, 0, 0}, {5, 0, 0}, Translation(0, 0, 0), Turned(5, 0, 0)},
      {"world", NodeOrientSpace::kWorld, {-1, 0, 0}, {105, 0, 0}, Translation(0, 0, 0), Turned(5, 0, 0)},
      // In the parent's space: placed at (5, 0, 0) from node 0, which stands at (10, 0, 0).
      {"parent", NodeOrientSpace::kParent, {-1, 0, 0}, {5, 0, 0}, Translation(10, 0, 0), Turned(15, 0, 0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // An earlier case leaves nodes 0 and 1 moved, so the three poses are set again before each
    // call.
    SetObject(0, c.node0);
    SetObject(1, Translation(0, 1, 0));
    SetObject(2, Translation(0, 2, 0));
    Apply({Listed{1, c.direction, c.position}}, c.space, false);
    ExpectMatrix(NodeObject(0), c.node0, 1e-5f);
    ExpectMatrix(NodeObject(1), c.want1, 1e-5f);
    ExpectMatrix(NodeObject(2), Translation(0, 2, 0), 1e-5f);  // no subtree: the child stays
  }
}

TEST_F(NodeOrientListTest, SubtreeFollowsAndListedNodesRunInOrder) {
  // Node 2 starts at (0, 1, 0) relative to node 1. The turn carries that offset to (-1, 0, 0),
  // which puts the child at 5 - 1 = 4; the parent, node 0, stays.
  Apply({Listed{1, {-1, 0, 0}, {5, 0, 0}}}, NodeOrientSpace::kObject, true);
  ExpectMatrix(NodeObject(1), Turned(5, 0, 0), 1e-5f);
  ExpectMatrix(NodeObject(2), Turned(4, 0, 0), 1e-5f);  // one unit along node 1's Y, now −X
  ExpectMatrix(NodeObject(0), Translation(0, 0, 0), 1e-5f);

  // Listed twice: the second run starts from the first one's result.
  At<NodeOrientRequest>(request_).callback = NodeOrientCallbackAddress(NodeOrientVariant::kAimKeepZ);
  // The last entry decides the final frame: Y back along +Y at (0, 0, 7). The child must follow
  // through both runs, ending one unit up at (0, 1, 7).
  Apply({Listed{1, {1, 0, 0}, {0, 0, 0}}, Listed{1, {0, 1, 0}, {0, 0, 7}}}, NodeOrientSpace::kObject, true);
  ExpectMatrix(NodeObject(1), Translation(0, 0, 7), 1e-5f);
  ExpectMatrix(NodeObject(2), Translation(0, 1, 7), 1e-5f);
}

TEST_F(NodeOrientListTest, ScalesAreRestoredUnlessKeptNormalised) {
  const Mat4f scaled = {{{2, 0, 0, 0}, {0, 3, 0, 0}, {0, 0, 1, 0}, {1, 2, 3, 1}}};
  SetObject(2, scaled);
  // Even an empty list passes over the skeleton. The row lengths 2, 3 and 1 come back afterwards,
  // unless the normalised form is asked for; then only the position (1, 2, 3) remains beside unit
  // axes.
  Apply({}, NodeOrientSpace::kObject, false);
  ExpectMatrix(NodeObject(2), scaled, 1e-5f);
  Apply({}, NodeOrientSpace::kObject, false, true);
  ExpectMatrix(NodeObject(2), Translation(1, 2, 3), 1e-5f);
}

TEST_F(NodeOrientListTest, RefusedNodesAndDirectionsLeaveEveryMatrixUnchanged) {
  struct Case {
    const char* name;
    Listed listed;
  };
  const Case cases[] = {
      {"past the skeleton", {7, {-1, 0, 0}, {5, 0, 0}}},
      {"not a directed kind", {2, {-1, 0, 0}, {5, 0, 0}}},
      {"zero direction", {1, {0, 0, 0}, {5, 0, 0}}},
      {"direction not finite", {1, {NAN, 0, 0}, {5, 0, 0}}},
      {"position not finite", {1, {-1, 0, 0}, {INFINITY, 0, 0}}},
      {"axis code with unused bits", {1, {-1, 0, 0}, {5, 0, 0}, 0x0823}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The subtree flag is on, so a refusal must also keep descendants still. A bad position
    // refuses the whole entry: its valid direction must not turn the node either.
    Apply({c.listed}, NodeOrientSpace::kObject, true);
    // Since no case may change a matrix, the cases share one skeleton without a reset, and a
    // change made by one would also show in those after it.
    for (uint8_t n = 0; n < 3; ++n) ExpectMatrix(NodeObject(n), Translation(0, float(n), 0), 1e-6f);
  }
}

}  // namespace
}  // namespace tarn::characters
