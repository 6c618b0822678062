/*
 * Keeps a red-black tree of nodes linked by guest addresses; keys are not looked at, so the caller
 * picks the parent and side for a new node. The header is laid out to be read as a node too: its
 * parent word is the root, its left and right words are the first and last nodes, and its address
 * is the end position. Linking and erasing keep those words and the count in step, while the
 * rotations get the root word's address so that they can replace the root. No routine here locks
 * the tree, so callers must keep changes and walks apart.
 */
#include "game/sound/api_a/sound_tree.h"

#include "game/core/guest_ref.h"
#include "game/sound/sound_engine_globals.h"
#include "orvix/log.h"

namespace tarn::sound {

namespace {

using core::GuestRef;

// A red-black tree that fits in guest memory is far shallower; a walk past this is a loop in a
// corrupted tree and stops there.
constexpr uint32_t kSoundTreePathLimit = 128;

SoundTreeNode& N(uint32_t node) { return GuestRef<SoundTreeNode>(node); }
be<uint32_t>& Word(uint32_t slot) { return GuestRef<be<uint32_t>>(slot); }

// A missing child counts as black, which lets the rebalancing test uncles and nephews without a
// null check.
bool Red(uint32_t node) { return node != 0 && N(node).colour == kSoundRed; }

// Counts the steps of one walk; false once it has gone on too long (reported once).
class PathBound {
 public:
  explicit PathBound(const char* what) : what_(what) {}
  // The 128th step still passes and the 129th ends the walk, which then returns the node it has
  // reached.
  bool Step() {
    if (++steps_ <= kSoundTreePathLimit) return true;
    ORVIX_LOG_ERROR(orvix::log::core(), "sound tree: {} passed {} steps; the tree loops", what_, kSoundTreePathLimit);
    return false;
  }

 private:
  const char* what_;
  uint32_t steps_ = 0;
};

// The parent's link to child takes replacement (the root word when child is the root).
void ReplaceChild(uint32_t child, uint32_t replacement, uint32_t root_slot) {
  // Only the downward link changes; the caller sets the replacement's parent. The root is tested
  // first because its parent is the header, whose left and right words are the ends of the order
  // and not child links.
  be<uint32_t>& root = Word(root_slot);
  const uint32_t parent = N(child).parent;
  if (root == child) {
    root = replacement;
  } else if (N(parent).left == child) {
    N(parent).left = replacement;
  } else {
    N(parent).right = replacement;
  }
}

uint32_t LeftOf(uint32_t node) { return node != 0 ? uint32_t(N(node).left) : 0; }
uint32_t RightOf(uint32_t node) { return node != 0 ? uint32_t(N(node).right) : 0; }

}  // namespace

// An empty tree has both ends at the header, so a walk from the first node is at its end at once.
void SoundTreeHeaderInit(uint32_t header) {
  SoundTreeHeader& h = GuestRef<SoundTreeHeader>(header);
  h.leftmost = header;
  h.rightmost = header;
  h.root = 0;
  h.colour = kSoundRed;
  h.count = 0;
}

uint32_t SoundTreeMinimum(uint32_t node) {
  if (node == 0) {
    ORVIX_LOG_DEBUG(orvix::log::core(), "sound tree: minimum of no node");
    return 0;
  }
  PathBound bound("minimum");
  while (N(node).left != 0 && bound.Step()) node = N(node).left;
  return node;
}

uint32_t SoundTreeMaximum(uint32_t node) {
  if (node == 0) {
    ORVIX_LOG_DEBUG(orvix::log::core(), "sound tree: maximum of no node");
    return 0;
  }
  PathBound bound("maximum");
  while (N(node).right != 0 && bound.Step()) node = N(node).right;
  return node;
}

uint32_t SoundTreeNext(uint32_t node) {
  if (node == 0) {
    ORVIX_LOG_DEBUG(orvix::log::core(), "sound tree: successor of no node");
    return 0;
  }
  if (N(node).right != 0) return SoundTreeMinimum(N(node).right);
  uint32_t x = node;
  uint32_t y = N(x).parent;
  PathBound bound("successor");
  // Climbs until it leaves a left subtree. With root 10, its left child 5 and 7 to the right of 5,
  // the walk from 7 passes 5 and returns 10. From the last node it returns the header.
  while (x == N(y).right && bound.Step()) {
    x = y;
    y = N(y).parent;
  }
  // At the root with no right child, y is the header and its right word is x: x is the header.
  return N(x).right == y ? x : y;
}

uint32_t SoundTreePrev(uint32_t node) {
  if (node == 0) {
    ORVIX_LOG_DEBUG(orvix::log::core(), "sound tree: predecessor of no node");
    return 0;
  }
  SoundTreeNode& n = N(node);
  // Only the header is red with itself as its grandparent; an empty header has no parent.
  if (n.colour == kSoundRed && (n.parent == 0 || N(n.parent).parent == node)) {
    // Stepping back from the end position gives the last node; an empty header gives itself.
    return n.parent == 0 ? node : uint32_t(n.right);
  }
  if (n.left != 0) return SoundTreeMaximum(n.left);
  uint32_t x = node;
  uint32_t y = n.parent;
  PathBound bound("predecessor");
  while (x == N(y).left && bound.Step()) {
    x = y;
    y = N(y).parent;
  }
  return y;
}

// x must have a right child. If x is 10, its right child 20 and that node's left child 15, then 20
// moves up, 10 becomes its left child and 15 the right child of 10. The order of nodes is
// unchanged, so the first and last words stay valid.
void SoundTreeRotateLeft(uint32_t x, uint32_t root_slot) {
  const uint32_t y = N(x).right;
  N(x).right = N(y).left;
  if (N(y).left != 0) N(N(y).left).parent = x;
  // Must run before x gets its new parent, since it finds the link to change through x's old one.
  ReplaceChild(x, y, root_slot);
  N(y).parent = N(x).parent;
  N(y).left = x;
  N(x).parent = y;
}

// The mirror image: x must have a left child, which moves up into its place.
void SoundTreeRotateRight(uint32_t x, uint32_t root_slot) {
  const uint32_t y = N(x).left;
  N(x).left = N(y).right;
  if (N(y).right != 0) N(N(y).right).parent = x;
  ReplaceChild(x, y, root_slot);
  N(y).parent = N(x).parent;
  N(y).right = x;
  N(x).parent = y;
}

void SoundTreeInsertRebalance(uint32_t node, uint32_t root_slot) {
  uint32_t x = node;
  N(x).colour = kSoundRed;
  PathBound bound("insertion");
  while (x != Word(root_slot) && Red(N(x).parent) && bound.Step()) {
    const uint32_t p = N(x).parent;
    // A red parent cannot be the root, which is black, so the grandparent is a real node and not
    // the header.
    const uint32_t g = N(p).parent;
    if (p == N(g).left) {
      const uint32_t u = N(g).right;
      // With a red uncle, recolouring keeps the black counts and moves a possible red pair two
      // levels up, where the loop tests it again.
      if (Red(u)) {
        N(p).colour = kSoundBlack;
        N(u).colour = kSoundBlack;
        N(g).colour = kSoundRed;
        x = g;
        continue;
      }
      // An inner child is first turned into an outer one. x is then the old parent, so its parent
      // has to be read again below instead of using p.
      if (x == N(p).right) {
        x = p;
        SoundTreeRotateLeft(x, root_slot);
      }
      N(N(x).parent).colour = kSoundBlack;
      N(g).colour = kSoundRed;
      SoundTreeRotateRight(g, root_slot);
    } else {
      // Mirror case. Linking 10, 20 and 30 in rising order gets here with x = 30 and no uncle: 20
      // turns black, 10 red, and the left rotation makes 20 the root.
      const uint32_t u = N(g).left;
      if (Red(u)) {
        N(p).colour = kSoundBlack;
        N(u).colour = kSoundBlack;
        N(g).colour = kSoundRed;
        x = g;
        continue;
      }
      if (x == N(p).left) {
        x = p;
        SoundTreeRotateRight(x, root_slot);
      }
      N(N(x).parent).colour = kSoundBlack;
      N(g).colour = kSoundRed;
      SoundTreeRotateLeft(g, root_slot);
    }
  }
  // SoundTreePrev depends on this: the root is also its own grandparent through the header, and
  // only its black colour tells the two apart.
  N(Word(root_slot)).colour = kSoundBlack;
}

void SoundTreeUnlinkRebalance(uint32_t z, uint32_t root_slot, uint32_t leftmost_slot, uint32_t rightmost_slot) {
  be<uint32_t>& root = Word(root_slot);
  uint32_t y = z;
  uint32_t x = 0;
  if (N(z).left == 0) {
    x = N(z).right;
  } else if (N(z).right == 0) {
    x = N(z).left;
  } else {
    y = SoundTreeMinimum(N(z).right);
    x = N(y).right;
  }
  // x may be 0 and then has no parent word to read, so its parent is tracked separately.
  uint32_t x_parent = 0;
  uint32_t removed_colour = 0;
  if (y != z) {
    // The successor y takes z's place and colour.
    N(N(z).left).parent = y;
    N(y).left = N(z).left;
    // A successor deeper in the right subtree first leaves its child to its old parent and then
    // takes over z's right subtree. A direct right child keeps its own right side.
    if (y != N(z).right) {
      x_parent = N(y).parent;
      if (x != 0) N(x).parent = N(y).parent;
      N(N(y).parent).left = x;
      N(y).right = N(z).right;
      N(N(z).right).parent = y;
    } else {
      x_parent = y;
    }
    ReplaceChild(z, y, root_slot);
    N(y).parent = N(z).parent;
    // The swap keeps the colours at z's old place, so the colour lost to the tree is the one the
    // successor had.
    const uint32_t colour = N(y).colour;
    N(y).colour = N(z).colour;
    N(z).colour = colour;
    removed_colour = colour;
  } else {
    x_parent = N(z).parent;
    if (x != 0) N(x).parent = N(z).parent;
    ReplaceChild(z, x, root_slot);
    be<uint32_t>& leftmost = Word(leftmost_slot);
    be<uint32_t>& rightmost = Word(rightmost_slot);
    // Only a node with a missing child can be first or last, so the two-child branch leaves these
    // words alone. Removing the only node sets both to its parent, the header, which is the empty
    // state again.
    if (leftmost == z) leftmost = N(z).right == 0 ? uint32_t(N(z).parent) : SoundTreeMinimum(x);
    if (rightmost == z) rightmost = N(z).left == 0 ? uint32_t(N(z).parent) : SoundTreeMaximum(x);
    removed_colour = N(z).colour;
  }
  // Removing a red node changes no path's black count, so nothing needs repair.
  if (removed_colour == kSoundBlack) {
    PathBound bound("removal");
    // Paths through x are one black node short. A red x ends the loop and is painted black below;
    // when the last node goes, x and the root are both 0 and the loop is skipped.
    while (x != root && !Red(x) && bound.Step()) {
      if (x == N(x_parent).left) {
        uint32_t w = N(x_parent).right;
        // Rotating a red sibling up gives x a black sibling, which the cases below need.
        if (Red(w)) {
          N(w).colour = kSoundBlack;
          N(x_parent).colour = kSoundRed;
          SoundTreeRotateLeft(x_parent, root_slot);
          w = N(x_parent).right;
        }
        // Turning the sibling red evens out both sides but leaves the whole subtree one black
        // short, so the repair moves to the parent.
        if (!Red(LeftOf(w)) && !Red(RightOf(w))) {
          N(w).colour = kSoundRed;
          x = x_parent;
          x_parent = N(x_parent).parent;
          continue;
        }
        // Only the near nephew is red: this rotation puts a red node on the far side for the final
        // step.
        if (!Red(RightOf(w))) {
          if (N(w).left != 0) N(N(w).left).colour = kSoundBlack;
          N(w).colour = kSoundRed;
          SoundTreeRotateRight(w, root_slot);
          w = N(x_parent).right;
        }
        // The sibling takes the parent's colour and place, which adds the missing black on x's
        // side and ends the repair.
        N(w).colour = N(x_parent).colour;
        N(x_parent).colour = kSoundBlack;
        if (N(w).right != 0) N(N(w).right).colour = kSoundBlack;
        SoundTreeRotateLeft(x_parent, root_slot);
        break;
      }
      // The same cases with left and right exchanged, for x as a right child.
      uint32_t w = N(x_parent).left;
      if (Red(w)) {
        N(w).colour = kSoundBlack;
        N(x_parent).colour = kSoundRed;
        SoundTreeRotateRight(x_parent, root_slot);
        w = N(x_parent).left;
      }
      if (!Red(LeftOf(w)) && !Red(RightOf(w))) {
        N(w).colour = kSoundRed;
        x = x_parent;
        x_parent = N(x_parent).parent;
        continue;
      }
      if (!Red(LeftOf(w))) {
        if (N(w).right != 0) N(N(w).right).colour = kSoundBlack;
        N(w).colour = kSoundRed;
        SoundTreeRotateLeft(w, root_slot);
        w = N(x_parent).left;
      }
      N(w).colour = N(x_parent).colour;
      N(x_parent).colour = kSoundBlack;
      if (N(w).left != 0) N(N(w).left).colour = kSoundBlack;
      SoundTreeRotateRight(x_parent, root_slot);
      break;
    }
  }
  if (x != 0) N(x).colour = kSoundBlack;
}

// The chosen side of parent must be empty, as its link is overwritten. Passing the header as
// parent is for the first node only: it resets the root and both ends, and left is ignored.
void SoundTreeLink(uint32_t header, uint32_t parent, uint32_t node, bool left) {
  SoundTreeHeader& h = GuestRef<SoundTreeHeader>(header);
  SoundTreeNode& n = N(node);
  n.left = 0;
  n.right = 0;
  n.parent = parent;
  if (parent == header) {
    h.root = node;
    h.leftmost = node;
    h.rightmost = node;
  } else if (left) {
    N(parent).left = node;
    if (h.leftmost == parent) h.leftmost = node;
  } else {
    N(parent).right = node;
    if (h.rightmost == parent) h.rightmost = node;
  }
  // The rebalancing climbs through parent links, so the node must be fully linked first.
  SoundTreeInsertRebalance(node, SoundTreeRootSlot(header));
  h.count = h.count + 1;
}

// The end position is ignored. The node is freed here, so a caller walking the tree must fetch the
// next node before erasing this one.
void SoundTreeEraseNode(uint32_t header, uint32_t node) {
  if (node == header) return;
  SoundTreeUnlinkRebalance(node, SoundTreeRootSlot(header), SoundTreeLeftmostSlot(header),
                           SoundTreeRightmostSlot(header));
  SoundHeapFree(node);
  SoundTreeHeader& h = GuestRef<SoundTreeHeader>(header);
  h.count = h.count - 1;
}

}  // namespace tarn::sound
