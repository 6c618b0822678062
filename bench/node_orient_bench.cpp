// One orientation tick of 512 characters with four requests each (the pool's 2,048) through
// NodeOrientPass, against the same matrix arithmetic per request in a plain host loop: the node's
// pose from its skinning matrix, the orthonormalisation, the axis select, the callback's write, the
// scatter and the new skinning matrix. Both sides' skinning matrices after one tick from the
// identity are compared before timing; both sides are timed in one run.
#include <benchmark/benchmark.h>

#include <array>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "bridge/guest_function.h"
#include "game/characters/playback/anim_record.h"
#include "game/characters/playback/node_orient.h"
#include "game/core/guest_ref.h"
#include "game/math/matrix_axes.h"
#include "game/natives/node_orient_natives.h"
#include "game/objects/game_object.h"
#include "game/render/mesh_set.h"
#include "game/render/node_table.h"
#include "game/render/pose_record.h"
#include "game/render/render_object.h"
#include "support/guest_blocks.h"
#include "support/ratio.h"
#include "tests/support/guest_program.h"

namespace tarn::characters {

// Moves the working matrix to the request's point.
void BenchOrientCallback(uint32_t request, uint32_t working, uint32_t, uint32_t) {
  // Only the xyz of row 3 change; m[3][3] and the three axis rows stay as the pass handed them
  // over. HostTick copies exactly this write, so a change here needs the same change there.
  const NodeOrientRequest& r = core::GuestRef<NodeOrientRequest>(request);
  math::Matrix44& w = core::GuestRef<math::Matrix44>(working);
  w.m[3][0] = r.vector1.x;
  w.m[3][1] = r.vector1.y;
  w.m[3][2] = r.vector1.z;
}
TARN_GUEST_FUNCTION(BenchOrientCallback);

}  // namespace tarn::characters

namespace {

using namespace tarn::characters;
using tarn::core::GuestRef;
using tarn::math::Mat4f;

constexpr uint32_t kCharacters = kNodeOrientCharacterCapacity;
constexpr uint32_t kRequestsEach = kNodeOrientRequestCapacity / kNodeOrientCharacterCapacity;
// Requests go to nodes 0, 2, 4 and 6, so a character needs at least seven nodes; more requests
// each would need more nodes.
constexpr uint8_t kNodes = 8;

// Holds only what differs from request to request. The variant, space and axis code are the same
// for all of them, and HostTick has them built into its arithmetic.
struct HostRequest {
  uint32_t character;
  uint8_t node;
  float point[3];
};

// Holds the same scene twice: in guest memory for the pass and in host vectors for the plain loop.
// `program` stands first because the blocks are allocated through it, so it must be built before
// them and destroyed after the other members.
struct Setup {
  tarn::test::GuestProgram program{"node orientation bench"};
  uint32_t set = 0;
  std::vector<uint32_t> objects;
  std::vector<std::array<uint16_t, 2>> lists;  // each character's head and tail
  // The host side: per character its nodes' bind, inverse bind and skinning matrices.
  std::vector<Mat4f> bind, inverse_bind, skin;
  std::vector<uint32_t> skinning_blocks;  // each character's skinning matrices
  std::vector<HostRequest> host_requests;

  uint32_t Zeroed(uint32_t size, const char* what) { return orvix::bench::GuestZeroed(program, size, what); }

  // Must be called with index 0, 1, 2 and so on: the host vectors grow by push_back and are later
  // read at character * kNodes + node.
  uint32_t Character(uint32_t index) {
    const uint32_t table =
        Zeroed(tarn::render::kNodeTableHeaderSize + kNodes * uint32_t(sizeof(tarn::render::NodeRecord)), "a skeleton");
    GuestRef<tarn::render::NodeTable>(table).node_count = kNodes;
    const uint32_t skinning = Zeroed(kNodes * 64, "the skinning matrices");
    skinning_blocks.push_back(skinning);
    for (uint8_t i = 0; i < kNodes; ++i) {
      tarn::render::NodeRecord& n = GuestRef<tarn::render::NodeRecord>(tarn::render::NodeRecordAddress(table, i));
      // The nodes form one chain: node 3's parent is node 2, and node 0 holds 0xFF instead of an
      // index.
      n.node_bytes[tarn::render::kNodeParentByte] = i == 0 ? 0xFF : uint8_t(i - 1);
      Mat4f b = tarn::math::kIdentity, ib = tarn::math::kIdentity;
      // Translations sit in row 3. Node 2 is bound at x = 2 and its inverse moves by -2, so bind
      // times inverse bind is the identity.
      b[3] = {float(i), 0, 0, 1};
      ib[3] = {-float(i), 0, 0, 1};
      tarn::math::Store(n.bind_matrix, b);
      tarn::math::Store(n.inverse_bind, ib);
      tarn::math::Store(GuestRef<tarn::math::Matrix44>(skinning + 64u * i), tarn::math::kIdentity);
      bind.push_back(b);
      inverse_bind.push_back(ib);
      skin.push_back(tarn::math::kIdentity);
    }
    const uint32_t mesh_set = Zeroed(tarn::render::kMeshSetHeaderSize, "a mesh set");
    GuestRef<tarn::render::MeshSet>(mesh_set).node_table = table;
    const uint32_t pose = Zeroed(sizeof(tarn::render::PoseRecord), "a pose");
    GuestRef<tarn::render::PoseRecord>(pose).node_matrices = skinning;
    const uint32_t render = Zeroed(sizeof(tarn::render::RenderObject), "a render object");
    GuestRef<tarn::render::RenderObject>(render).mesh_set = mesh_set;
    GuestRef<tarn::render::RenderObject>(render).pose = pose;
    const uint32_t anim = Zeroed(sizeof(AnimRecord), "an animation record");
    // Both ends are set to the end mark before the first install, so that the list starts empty
    // rather than at whatever index zeroed memory would mean.
    GuestRef<AnimRecord>(anim).orientation_head = kNodeOrientEnd;
    GuestRef<AnimRecord>(anim).orientation_tail = kNodeOrientEnd;
    const uint32_t object = Zeroed(sizeof(tarn::objects::GameObject), "a character");
    tarn::objects::GameObject& o = GuestRef<tarn::objects::GameObject>(object);
    o.type = tarn::objects::ObjectTypeBits::kAnimation | tarn::objects::ObjectTypeBits::kRenderObject;
    o.anim = anim;
    o.render = render;
    o.flags11 = tarn::objects::ObjectFlags11Bits::kInWorld;
    const uint32_t request = Zeroed(sizeof(NodeOrientRequest), "a request");
    NodeOrientRequest& q = GuestRef<NodeOrientRequest>(request);
    for (uint32_t k = 0; k < kRequestsEach; ++k) {
      q.variant = NodeOrientVariant::kAimKeepZ;
      // Four different nodes, 0, 2, 4 and 6: no request of a character reads a skinning matrix
      // that another has just written, so the host loop need not follow the list's order.
      q.node = uint8_t(2 * k);
      q.space = NodeOrientSpace::kObject;
      q.callback = TARN_GUEST_ADDRESS(BenchOrientCallback);
      // Tied to the `order` array in HostTick: the digits 2, 3, 1, each less one, are its rows 1,
      // 2, 0. Change both together.
      q.axis_code = 0x0231;
      // Character 9's request 3 gets the point (2, 3, 1), since 9 % 7 is 2.
      const float point[3] = {float(index % 7), float(k), 1.0f};
      q.vector1 = {point[0], point[1], point[2]};
      tarn::natives::NodeOrientInstall(anim, object, request, 0.0f);
      host_requests.push_back({index, q.node, {point[0], point[1], point[2]}});
    }
    // Read after all the installs, when head and tail span the whole list; Tick puts these values
    // back.
    const AnimRecord& r = GuestRef<AnimRecord>(anim);
    lists.push_back({uint16_t(r.orientation_head), uint16_t(r.orientation_tail)});
    return object;
  }

  Setup() {
    // The set has to exist and be published in the global before any character is built, because
    // NodeOrientInstall is not passed a set.
    set = NodeOrientSetCreate();
    if (set == 0) program.Fail("no orientation set");
    *g_node_orient_set = set;
    for (uint32_t i = 0; i < kCharacters; ++i) objects.push_back(Character(i));
    // 512 characters times 4 requests must fill the pool exactly. With fewer installed, the host
    // loop would do more requests than the pass and the ratio would mean nothing.
    if (GuestRef<NodeOrientSet>(set).request_count != kNodeOrientRequestCapacity) program.Fail("requests refused");
  }

  // The pass empties the lists and leaves the pool: each tick links them again.
  void Tick() {
    for (uint32_t i = 0; i < kCharacters; ++i) {
      AnimRecord& r = GuestRef<AnimRecord>(GuestRef<tarn::objects::GameObject>(objects[i]).anim);
      r.orientation_head = lists[i][0];
      r.orientation_tail = lists[i][1];
      NodeOrientPass(set, objects[i], 0);
    }
  }

  // Row vectors: in a * b, a's transform is applied first.
  static Mat4f Multiply(const Mat4f& a, const Mat4f& b) {
    Mat4f out{};
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 4; ++j)
        out[i][j] = a[i][0] * b[0][j] + a[i][1] * b[1][j] + a[i][2] * b[2][j] + a[i][3] * b[3][j];
    return out;
  }
  static Mat4f Transpose(const Mat4f& a) {
    Mat4f out;
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 4; ++j) out[i][j] = a[j][i];
    return out;
  }
  // Scales xyz and leaves the fourth component alone. The length must not be zero, or the division
  // gives NaN.
  static void Normalize(std::array<float, 4>& v) {
    const float s = 1.0f / std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    for (int c = 0; c < 3; ++c) v[c] *= s;
  }
  // Rows rebuilt around row 1, as the pass does.
  static void Orthonormalize(Mat4f& m) {
    // Row 1 keeps its direction, row 2 becomes row 0 x row 1, and row 0 becomes row 1 x row 2,
    // already of unit length. Rows (1,1,0) and (0,2,0) give (1,0,0), (0,1,0) and (0,0,1). Row 0 is
    // overwritten last because row 2 is computed from it.
    Normalize(m[1]);
    const auto& y = m[1];
    std::array<float, 4> z = {m[0][1] * y[2] - m[0][2] * y[1], m[0][2] * y[0] - m[0][0] * y[2],
                              m[0][0] * y[1] - m[0][1] * y[0], 0};
    Normalize(z);
    m[2] = {z[0], z[1], z[2], m[2][3]};
    m[0] = {y[1] * z[2] - y[2] * z[1], y[2] * z[0] - y[0] * z[2], y[0] * z[1] - y[1] * z[0], m[0][3]};
  }

  void HostTick() {
    for (const HostRequest& q : host_requests) {
      const size_t at = size_t(q.character) * kNodes + q.node;
      // Skinning matrices are kept transposed, hence the Transpose on reading here and on writing
      // below. From the identity this yields the bind pose itself.
      Mat4f object = Multiply(bind[at], Transpose(skin[at]));
      Orthonormalize(object);
      Mat4f working = object;
      const int order[3] = {1, 2, 0};  // 0x0231
      for (int k = 0; k < 3; ++k) working[k] = object[order[k]];
      for (int c = 0; c < 3; ++c) working[3][c] = q.point[c];
      // The inverse of the select above: working row 0 goes back to object row 1, row 1 to row 2
      // and row 2 to row 0.
      for (int k = 0; k < 3; ++k) object[order[k]] = working[k];
      object[3] = working[3];
      // Character 9, node 2, point (2, 1, 1): the inverse bind takes 2 off x, leaving the
      // translation (0, 1, 1). The next tick's bind product restores the same pose, so repeated
      // ticks settle instead of drifting.
      skin[at] = Transpose(Multiply(inverse_bind[at], object));
    }
  }
};

Setup& Shared() { return orvix::bench::SharedSetup<Setup>(); }

// Both sides' skinning matrices back to the identity, one tick of each, and the largest difference
// between them relative to the entry's size (at least 1).
double TickDisagreement(Setup& s) {
  // The benchmarks may have run each side a different number of times before this, so both must
  // restart from the same matrices.
  for (uint32_t c = 0; c < kCharacters; ++c) {
    for (uint32_t i = 0; i < kNodes; ++i) {
      tarn::math::Store(GuestRef<tarn::math::Matrix44>(s.skinning_blocks[c] + 64u * i), tarn::math::kIdentity);
      s.skin[size_t(c) * kNodes + i] = tarn::math::kIdentity;
    }
  }
  s.Tick();
  s.HostTick();
  double largest = 0;
  for (uint32_t c = 0; c < kCharacters; ++c) {
    // Takes in the odd nodes too. No request names them, so the host's stay the identity and a
    // stray write by the pass would show.
    for (uint32_t i = 0; i < kNodes; ++i) {
      const Mat4f g = tarn::math::Load(GuestRef<tarn::math::Matrix44>(s.skinning_blocks[c] + 64u * i));
      const Mat4f& h = s.skin[size_t(c) * kNodes + i];
      for (int r = 0; r < 4; ++r)
        for (int k = 0; k < 4; ++k) {
          // An expected 6 against 6.00003 counts as about 5e-6; for entries below 1 the plain
          // difference counts, which avoids dividing by zero.
          largest = std::max(largest, std::fabs(double(g[r][k]) - double(h[r][k])) / std::max(1.0, std::fabs(double(h[r][k]))));
        }
    }
  }
  return largest;
}

void BM_NodeOrientTick(benchmark::State& state) {
  Setup& s = Shared();
  for (auto _ : state) {
    s.Tick();
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_NodeOrientTick);

void BM_HostMatrixLoop(benchmark::State& state) {
  Setup& s = Shared();
  for (auto _ : state) {
    s.HostTick();
    benchmark::DoNotOptimize(s.skin.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_HostMatrixLoop);

void Report() {
  Setup& s = Shared();
  // Comes before the timing, as a ratio between sides that compute different results would say
  // nothing.
  orvix::bench::RequireAgreement("node orientation bench", "the skinning matrices after one tick", TickDisagreement(s),
                                 1e-5);
  // Rounds of about a millisecond on each side.
  const auto host_tick = [&] {
    s.HostTick();
    benchmark::DoNotOptimize(s.skin.data());
  };
  const orvix::bench::PerCallMedians timed =
      orvix::bench::AlternatedSecondsPerCall([&] { s.Tick(); }, 5, host_tick, 22);
  // In the order the callables were passed: the pass first, then the host loop. Both are times per
  // call, so the unequal 5 and 22 calls do not skew the ratio.
  const double tick = timed.first, floor = timed.second;
  char work[96];
  std::snprintf(work, sizeof(work), "one orientation tick of %u characters, %u requests each", kCharacters,
                kRequestsEach);
  orvix::bench::PrintAgainstFloor(work, tick, kCharacters * kRequestsEach, "request",
                                  "the same matrix arithmetic in a host loop", floor);
  // regression bound: no goal was set
  orvix::bench::ReportBound("animation: orientation tick of 512 x 4 requests / host matrix loop", tick / floor,
                            orvix::bench::Goal::kAtMost, 6.2);
}

}  // namespace

int main(int argc, char** argv) { return orvix::bench::RunThenReport(argc, argv, &Report); }
