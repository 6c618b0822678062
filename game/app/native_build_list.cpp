/*
 * Builds one table that gives native ids their routine name and call shape, and answers lookups by
 * id and by name. The id runs, the named records and the rows included from the .inc file are
 * constants, and compile-time checks compare them with the listed blocks, so a missing, doubled or
 * stray id stops the build. Call shapes are computed from each routine's C++ type. On the first
 * lookup the constants are merged into one vector sorted by id, with an index by id and a list of
 * pointers sorted by name, which later calls only read.
 */
#include "game/app/native_build_list.h"

#include <algorithm>
#include <array>
#include <tuple>
#include <type_traits>
#include <vector>

#include "game/app/native_declarations.h"
#include "game/script/script_vm.h"
#include "orvix/console/title_routines.h"

namespace tarn::app {
namespace {

using script::NativeResultKind;

// Both ends of a block are inclusive: 53 is listed, 54 is not, and {308, 308} is a single id. An
// id added here also needs a record in a run, kNamed or the bound rows, and the expected totals
// checked below must follow.
constexpr NativeIdBlock kBlocks[] = {
    {10, 53},     {55, 66},     {80, 86},     {88, 98},     {110, 118},   {120, 235},   {237, 306},   {308, 308},
    {310, 321},   {323, 348},   {350, 480},   {482, 482},   {484, 485},   {488, 502},   {505, 539},   {550, 551},
    {554, 602},   {611, 612},   {614, 614},   {621, 624},   {650, 656},   {660, 663},   {680, 687},   {700, 707},
    {710, 715},   {721, 725},   {727, 727},   {731, 733},   {741, 748},   {750, 782},   {785, 796},   {800, 814},
    {850, 866},   {869, 870},   {900, 913},   {920, 970},   {1000, 1047}, {1050, 1055}, {1070, 1083}, {1085, 1138},
    {1150, 1161}, {1180, 1210}, {1220, 1250}, {1270, 1275}, {1278, 1284}, {1300, 1302}, {1304, 1308}, {1310, 1315},
    {1330, 1332}, {1350, 1362}, {1364, 1380}, {1400, 1431}, {1450, 1504}, {1510, 1539}, {1550, 1586}, {1600, 1609},
    {1680, 1684}, {1750, 1771}, {1800, 1912}, {1914, 1925}, {1980, 1994}, {2002, 2019}, {2021, 2029}, {2050, 2055},
    {2057, 2094}, {2200, 2206}, {2220, 2224}, {2226, 2239}, {2250, 2291}, {2300, 2369}, {2375, 2461}, {2465, 2465},
    {2467, 2519}, {2550, 2553}, {2570, 2570}, {2572, 2589}, {2600, 2611}, {2651, 2670}, {2700, 2723}, {2750, 2764},
    {2796, 2799},
};
static_assert(std::size(kBlocks) == kBuildListBlockCount);

// Each run is first id, last id (inclusive) and step. A step of 2 lets two tables share a range:
// {444, 450, 2} takes 444, 446, 448 and 450 here, while {445, 451, 2} in kReturnFloatConstIds
// takes the odd ids between and after them.
constexpr NativeIdRun kEmptyFunctionIds[] = {
    {10, 12, 1},     {15, 19, 1},     {23, 23, 1},     {25, 26, 1},     {30, 31, 1},     {36, 37, 1},
    {323, 323, 1},   {395, 400, 1},   {402, 404, 1},   {406, 407, 1},   {444, 450, 2},   {454, 454, 1},
    {458, 458, 1},   {534, 534, 1},   {597, 597, 1},   {661, 662, 1},   {683, 683, 1},   {685, 685, 1},
    {700, 700, 1},   {721, 721, 1},   {746, 746, 1},   {757, 757, 1},   {759, 759, 1},   {795, 795, 1},
    {866, 866, 1},   {924, 924, 1},   {928, 928, 1},   {931, 932, 1},   {938, 945, 1},   {948, 950, 1},
    {952, 952, 1},   {955, 957, 1},   {962, 962, 1},   {1001, 1035, 2}, {1037, 1041, 1}, {1043, 1043, 1},
    {1074, 1074, 1}, {1079, 1079, 1}, {1092, 1092, 1}, {1101, 1101, 1}, {1107, 1108, 1}, {1112, 1112, 1},
    {1118, 1122, 2}, {1127, 1127, 1}, {1131, 1131, 1}, {1153, 1154, 1}, {1279, 1279, 1}, {1539, 1539, 1},
    {1581, 1581, 1}, {1751, 1751, 1}, {1800, 1800, 1}, {1802, 1802, 1}, {1839, 1839, 1}, {1842, 1842, 1},
    {1890, 1893, 1}, {1896, 1896, 1}, {2061, 2063, 1}, {2233, 2233, 1}, {2315, 2315, 1}, {2327, 2328, 1},
    {2334, 2334, 1}, {2341, 2343, 1}, {2502, 2511, 1}, {2515, 2515, 1}, {2518, 2519, 1}, {2551, 2551, 1},
    {2553, 2553, 1}, {2578, 2578, 1}, {2582, 2586, 2}, {2763, 2763, 1},
};
constexpr NativeIdRun kReturnZeroIds[] = {
    {32, 32, 1},     {280, 281, 1},   {401, 401, 1},   {459, 459, 1},   {467, 468, 1},   {745, 745, 1},
    {861, 861, 1},   {926, 926, 1},   {1000, 1020, 2}, {1044, 1044, 1}, {1047, 1047, 1}, {1110, 1111, 1},
    {1113, 1115, 1}, {1119, 1119, 1}, {1121, 1121, 1}, {1801, 1801, 1}, {2500, 2501, 1}, {2513, 2514, 1},
    {2516, 2517, 1}, {2550, 2550, 1}, {2552, 2552, 1}, {2579, 2579, 1}, {2585, 2585, 1}, {2587, 2587, 1},
};
constexpr NativeIdRun kReturnOneIds[] = {{947, 947, 1}, {2512, 2512, 1}, {2712, 2712, 1}, {2799, 2799, 1}};
constexpr NativeIdRun kReturnMinusOneIds[] = {{21, 21, 1}, {497, 497, 1}, {2600, 2600, 1}};
constexpr NativeIdRun kReturnFloatConstIds[] = {{405, 405, 1},   {445, 451, 2},   {701, 701, 1},
                                                {1022, 1036, 2}, {1042, 1042, 1}, {1078, 1078, 1}};

// The call shape of a routine, from its C++ type: a float or double parameter is a float word, any
// other an integer word; the result's width gives the kind the node reduces it to.
template <typename R>
constexpr NativeResultKind ResultKindOf() {
  if constexpr (std::is_void_v<R>) {
    return NativeResultKind::kInt;  // r3 as the routine left it: a script does not push it
  } else if constexpr (std::is_enum_v<R>) {
    // An enum is reduced as its underlying type, so an enum over uint8_t gives kByte.
    return ResultKindOf<std::underlying_type_t<R>>();
  } else if constexpr (std::is_same_v<R, bool>) {
    // bool has to be tested before the size checks, since a one-byte bool would otherwise come out
    // as kByte.
    return NativeResultKind::kBool;
  } else if constexpr (std::is_floating_point_v<R>) {
    return NativeResultKind::kFloat;
  } else if constexpr (sizeof(R) == 1) {
    return NativeResultKind::kByte;
  } else if constexpr (sizeof(R) == 2) {
    return NativeResultKind::kHalf;
  } else {
    // Pointers land here too and give kWord, because is_signed is false for them.
    return std::is_signed_v<R> ? NativeResultKind::kInt : NativeResultKind::kWord;
  }
}

template <typename... A>
constexpr bool FloatsAfterIntegers() {
  // The trailing false keeps the array from having zero length when there are no parameters; the
  // loop stops before reading it.
  constexpr bool kIsFloat[] = {std::is_floating_point_v<A>..., false};
  for (size_t i = 1; i < sizeof...(A); ++i) {
    // A float directly followed by an integer is the only pattern refused, so all integers, all
    // floats, or integers and then floats pass.
    if (kIsFloat[i - 1] && !kIsFloat[i]) return false;
  }
  return true;
}

// Past six words, the wide code: its integers first, then its floats.
template <typename R, typename... A>
constexpr NativeCallShape ShapeOf(R (*)(A...)) {
  // The closing 0u gives the fold a value for a routine without parameters.
  constexpr uint32_t kFloats = ((std::is_floating_point_v<A> ? 1u : 0u) + ... + 0u);
  if constexpr (sizeof...(A) <= script::kMaxNativeArgs) {
    // The mask has one bit per parameter, the first parameter in the highest bit and 1 for a
    // float.
    uint32_t mask = 0;
    ((mask = (mask << 1) | (std::is_floating_point_v<A> ? 1u : 0u)), ...);
    // Each argument count has its own range of codes, so the code alone tells both count and mask:
    // no arguments give 126, one gives 124 or 125, two give 120 to 123, and six give 0 to 63. For
    // example (int, float, int) has mask 010, so 128 - 16 + 2 = 114.
    return {uint8_t(128 - (2u << sizeof...(A)) + mask), ResultKindOf<R>()};
  } else {
    constexpr uint32_t kIntegers = sizeof...(A) - kFloats;
    static_assert(sizeof...(A) <= script::kMaxWideNativeArgs && kIntegers <= script::kMaxWideIntegerArgs,
                  "a native takes at most ten argument words, eight of them integers");
    // The signature word carries only the two counts, so the order of the parameters has to be
    // implied by this rule.
    static_assert(FloatsAfterIntegers<A...>(), "a native of more than six words takes its floats after its integers");
    return {uint8_t(script::kWideCode), ResultKindOf<R>(), uint16_t(script::WideSignatureWord(kIntegers, kFloats))};
  }
}

// A native whose float stands at a script position whose own integer register it does not read
// takes that float as a trailing parameter (the float arrives in f1 either way): its script shape
// is its integer words, with the float at that position in place of the unread one.
template <auto routine>
constexpr int kFloatAtUnreadPosition = -1;
// The value is the zero-based script position of the float. A specialisation must be declared
// before the bound rows below use NativeShape on that routine.
template <>
constexpr int kFloatAtUnreadPosition<&natives::NativeNodeAimTwoAxes> = 4;
template <>
constexpr int kFloatAtUnreadPosition<&natives::NativeNodeAimTwoAxesOrtho> = 4;
template <>
constexpr int kFloatAtUnreadPosition<&natives::NativeNodeAimKeepZ> = 3;
template <>
constexpr int kFloatAtUnreadPosition<&natives::NativeNodeAimLevel> = 3;
template <>
constexpr int kFloatAtUnreadPosition<&natives::NativeNodeTurnAboutZ> = 3;

template <typename R, typename... A>
constexpr NativeCallShape ShapeWithFloatAt(R (*)(A...), int position) {
  // The trailing float is not a word of its own: it replaces the unread integer, so the script
  // passes one word fewer than the C++ parameter list has.
  constexpr uint32_t words = sizeof...(A) - 1;
  static_assert(words <= script::kMaxNativeArgs, "a native takes at most six argument words");
  static_assert(std::is_floating_point_v<std::tuple_element_t<words, std::tuple<A...>>>,
                "the float of an unread position is the routine's last parameter");
  // Position 0 is the highest mask bit, as in ShapeOf. A routine with five integer words and the
  // float at position 3 gets 128 - 64 + 2 = 66. A position not below words makes the shift count
  // wrap, which a constant expression rejects.
  return {uint8_t(128 - (2u << words) + (1u << (words - 1 - uint32_t(position)))), ResultKindOf<R>()};
}

// The routine is a template argument rather than a function parameter because the float position
// is looked up by the routine's identity, not by its type; two routines of the same type can have
// different shapes.
template <auto routine>
constexpr NativeCallShape NativeShape() {
  if constexpr (kFloatAtUnreadPosition<routine> >= 0) {
    return ShapeWithFloatAt(routine, kFloatAtUnreadPosition<routine>);
  } else {
    return ShapeOf(routine);
  }
}

// The name and the shape come from the same token, so they cannot drift apart. The comma is part
// of the expansion, so rows in the included file need no separator.
#define TARN_NATIVE(id, routine) NativeBuildRecord{id, #routine, NativeShape<&natives::routine>()},

constexpr NativeBuildRecord kBoundRows[] = {
#include "game/app/native_build_rows.inc"
};

#undef TARN_NATIVE

// The routines that the list itself names.
constexpr NativeBuildRecord kEmptyFunction{0, "GuestEmptyFunction", ShapeOf(&orvix::console::GuestEmptyFunction)};
// The id 0 in these five records is a placeholder that AppendRuns overwrites with each id of a
// run.
constexpr NativeBuildRecord kReturnZero{0, "GuestReturnZero", ShapeOf(&orvix::console::GuestReturnZero)};
constexpr NativeBuildRecord kReturnOne{0, "GuestReturnOne", ShapeOf(&orvix::console::GuestReturnOne)};
constexpr NativeBuildRecord kReturnMinusOne{0, "GuestReturnMinusOne", ShapeOf(&orvix::console::GuestReturnMinusOne)};
constexpr NativeBuildRecord kReturnFloatConst{0, "GuestReturnFloatConst",
                                              ShapeOf(&orvix::console::GuestReturnFloatConst)};
// These rows call ShapeOf directly, so a float position declared through kFloatAtUnreadPosition
// would have no effect on them.
constexpr NativeBuildRecord kNamed[] = {
    {kNativeRequestHandOverId, "NativeRequestHandOver", ShapeOf(&natives::NativeRequestHandOver)},
    {kNativeConsoleLanguageId, "GetConsoleLanguageCached", ShapeOf(&core::GetConsoleLanguageCached)},
    {kNativeSystemMessageThreadStartId, "SystemMessageThreadStart", ShapeOf(&natives::SystemMessageThreadStart)},
};

constexpr std::array<bool, script::kNativeCount> ListedIds() {
  std::array<bool, script::kNativeCount> listed{};
  for (const NativeIdBlock& b : kBlocks) {
    // Runs in constant evaluation, so a block reaching past kNativeCount fails to compile instead
    // of writing outside the array.
    for (uint32_t id = b.first; id <= b.last; ++id) listed[id] = true;
  }
  return listed;
}
constexpr std::array<bool, script::kNativeCount> kListed = ListedIds();

constexpr bool InPortBlock(uint32_t id) { return id >= kPortIdBlock.first && id <= kPortIdBlock.last; }
constexpr bool PortBlockIsUnlisted() {
  for (uint32_t id = kPortIdBlock.first; id <= kPortIdBlock.last; ++id) {
    if (kListed[id]) return false;
  }
  return true;
}
static_assert(PortBlockIsUnlisted(), "the port's block lies between the listed blocks");

constexpr uint32_t CountListed() {
  uint32_t n = 0;
  for (const bool listed : kListed) n += listed ? 1 : 0;
  return n;
}
static_assert(CountListed() == kBuildListIdCount);

template <size_t N>
constexpr uint32_t CountRunIds(const NativeIdRun (&runs)[N]) {
  uint32_t n = 0;
  // The division rounds down, which matches a loop that stops at or before last: {1001, 1035, 2}
  // gives 34 / 2 + 1 = 18 ids.
  for (const NativeIdRun& r : runs) n += (r.last - r.first) / r.step + 1;
  return n;
}
static_assert(CountRunIds(kEmptyFunctionIds) == 148 && CountRunIds(kReturnZeroIds) == 42 &&
              CountRunIds(kReturnOneIds) == 4 && CountRunIds(kReturnMinusOneIds) == 3 &&
              CountRunIds(kReturnFloatConstIds) == 16);
static_assert(CountRunIds(kEmptyFunctionIds) + CountRunIds(kReturnZeroIds) + CountRunIds(kReturnOneIds) +
                  CountRunIds(kReturnMinusOneIds) + CountRunIds(kReturnFloatConstIds) ==
              kTrivialNativeIdCount);

// Counts uses instead of setting a flag, so that an id carried by two tables shows up as 2.
template <size_t N>
constexpr void MarkRuns(std::array<uint8_t, script::kNativeCount>& uses, const NativeIdRun (&runs)[N]) {
  for (const NativeIdRun& r : runs) {
    for (uint32_t id = r.first; id <= r.last; id += r.step) ++uses[id];
  }
}

// Every listed id is carried exactly once, the port's ids at most once, and no other id.
constexpr bool EachListedIdOnce() {
  std::array<uint8_t, script::kNativeCount> uses{};
  MarkRuns(uses, kEmptyFunctionIds);
  MarkRuns(uses, kReturnZeroIds);
  MarkRuns(uses, kReturnOneIds);
  MarkRuns(uses, kReturnMinusOneIds);
  MarkRuns(uses, kReturnFloatConstIds);
  for (const NativeBuildRecord& r : kNamed) ++uses[r.id];
  for (const NativeBuildRecord& r : kBoundRows) {
    // Tested before the id is used as an index, so an id that is too large makes the check return
    // false.
    if (r.id >= script::kNativeCount) return false;
    ++uses[r.id];
  }
  for (uint32_t id = 0; id < script::kNativeCount; ++id) {
    // Port ids are judged first because they are not listed: the general rule would demand zero
    // uses of them, while here one use is allowed.
    if (InPortBlock(id) ? uses[id] > 1 : uses[id] != (kListed[id] ? 1 : 0)) return false;
  }
  return true;
}
static_assert(EachListedIdOnce(), "the build list carries each listed id once, a port id at most once, no other id");

// The port's ids are given in order from the block's first, so that the next native takes the next.
constexpr bool PortIdsInOrder() {
  // Rows outside the port's block are skipped, so port rows may stand anywhere among the others as
  // long as their own order is ascending. A repeated or skipped id differs from next and fails.
  // Adding a port native means giving it the next id and raising kPortNativeCount by one.
  uint32_t next = kPortIdBlock.first;
  for (const NativeBuildRecord& r : kBoundRows) {
    if (!InPortBlock(r.id)) continue;
    if (r.id != next) return false;
    ++next;
  }
  return next - kPortIdBlock.first == kPortNativeCount;
}
static_assert(PortIdsInOrder(), "the port's ids run from the block's first without a gap");
// This total is also the capacity MakeBuildList reserves, so filling by_id never reallocates.
static_assert(std::size(kBoundRows) + std::size(kNamed) + kTrivialNativeIdCount ==
              kBuildListIdCount + kPortNativeCount);

template <size_t N>
void AppendRuns(std::vector<NativeBuildRecord>& out, const NativeIdRun (&runs)[N], const NativeBuildRecord& routine) {
  for (const NativeIdRun& r : runs) {
    for (uint32_t id = r.first; id <= r.last; id += r.step) {
      NativeBuildRecord record = routine;
      record.id = uint16_t(id);
      out.push_back(record);
    }
  }
}

// by_name points into the heap buffer of by_id, so the list may be moved but not copied: a copy's
// by_name would still point into the source. index_of_id holds positions in by_id, with -1 for an
// id without a record.
struct BuildList {
  std::vector<NativeBuildRecord> by_id;
  std::vector<const NativeBuildRecord*> by_name;  // lowest id first among equal names
  std::array<int16_t, script::kNativeCount> index_of_id;
};

BuildList MakeBuildList() {
  BuildList list;
  list.by_id.reserve(kBuildListIdCount + kPortNativeCount);
  AppendRuns(list.by_id, kEmptyFunctionIds, kEmptyFunction);
  AppendRuns(list.by_id, kReturnZeroIds, kReturnZero);
  AppendRuns(list.by_id, kReturnOneIds, kReturnOne);
  AppendRuns(list.by_id, kReturnMinusOneIds, kReturnMinusOne);
  AppendRuns(list.by_id, kReturnFloatConstIds, kReturnFloatConst);
  list.by_id.insert(list.by_id.end(), std::begin(kNamed), std::end(kNamed));
  list.by_id.insert(list.by_id.end(), std::begin(kBoundRows), std::end(kBoundRows));
  // An unstable sort is enough here, because EachListedIdOnce has proved that no two records share
  // an id.
  std::sort(list.by_id.begin(), list.by_id.end(),
            [](const NativeBuildRecord& a, const NativeBuildRecord& b) { return a.id < b.id; });
  list.index_of_id.fill(-1);
  // Positions and pointers are taken only after the sort; taken earlier, they would name the wrong
  // records.
  for (size_t i = 0; i < list.by_id.size(); ++i) {
    list.index_of_id[list.by_id[i].id] = int16_t(i);
    list.by_name.push_back(&list.by_id[i]);
  }
  // Many ids share a routine name, and by_name enters this sort in id order. Stability keeps that
  // order among equal names, so a search for GuestEmptyFunction finds id 10.
  std::stable_sort(
      list.by_name.begin(), list.by_name.end(),
      [](const NativeBuildRecord* a, const NativeBuildRecord* b) { return a->routine_name < b->routine_name; });
  return list;
}

const BuildList& TheBuildList() {
  // Built on the first call, with initialisation that the language makes thread-safe, and const
  // afterwards. The spans and pointers handed out below therefore stay valid until static
  // destruction.
  static const BuildList list = MakeBuildList();
  return list;
}
}  // namespace

std::span<const NativeIdBlock> NativeIdBlocks() { return kBlocks; }

// False for the port's ids even when they have a record; NativeIdOfPort answers for those. The
// size test comes first to keep the array access in range.
bool NativeIdListed(uint32_t id) { return id < kListed.size() && kListed[id]; }

// True only for the port ids already given out, not for the unused rest of the block.
bool NativeIdOfPort(uint32_t id) { return InPortBlock(id) && id < kPortIdBlock.first + kPortNativeCount; }

std::span<const NativeBuildRecord> NativeBuildList() { return TheBuildList().by_id; }

// Returns null both for an id outside the table and for one that no record carries.
const NativeBuildRecord* NativeBuildRecordOf(uint32_t id) {
  if (id >= script::kNativeCount) return nullptr;
  const int16_t index = TheBuildList().index_of_id[id];
  return index < 0 ? nullptr : &TheBuildList().by_id[size_t(index)];
}

// A binary search that relies on by_name being sorted with the same comparison. lower_bound gives
// the first name not less than the one sought, which may be the end or a different name, so both
// are checked before returning; no match gives null.
const NativeBuildRecord* FindNativeByName(std::string_view routine_name) {
  const auto& by_name = TheBuildList().by_name;
  const auto it = std::lower_bound(by_name.begin(), by_name.end(), routine_name,
                                   [](const NativeBuildRecord* r, std::string_view n) { return r->routine_name < n; });
  return it != by_name.end() && (*it)->routine_name == routine_name ? *it : nullptr;
}

}  // namespace tarn::app
