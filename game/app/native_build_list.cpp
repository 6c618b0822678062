#include "game/app/native_build_list.h"

#include <array>
#include <vector>

#include "bridge/guest_function.h"
#include "game/core/locale.h"
#include "game/script/native_bindings.h"
#include "game/script/script_vm.h"
#include "orvix/console/title_routines.h"

namespace orvix::console {
TARN_GUEST_FUNCTION(GuestEmptyFunction);
TARN_GUEST_FUNCTION(GuestReturnZero);
TARN_GUEST_FUNCTION(GuestReturnOne);
TARN_GUEST_FUNCTION(GuestReturnMinusOne);
TARN_GUEST_FUNCTION(GuestReturnFloatConst);
}  // namespace orvix::console

namespace tarn::app {
namespace {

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

constexpr std::array<bool, script::kNativeCount> ListedIds() {
  std::array<bool, script::kNativeCount> listed{};
  for (const NativeIdBlock& b : kBlocks) {
    for (uint32_t id = b.first; id <= b.last; ++id) listed[id] = true;
  }
  return listed;
}
constexpr std::array<bool, script::kNativeCount> kListed = ListedIds();

constexpr uint32_t CountListed() {
  uint32_t n = 0;
  for (const bool listed : kListed) n += listed ? 1 : 0;
  return n;
}
static_assert(CountListed() == kBuildListIdCount);

template <size_t N>
constexpr uint32_t CountRunIds(const NativeIdRun (&runs)[N]) {
  uint32_t n = 0;
  for (const NativeIdRun& r : runs) n += (r.last - r.first) / r.step + 1;
  return n;
}
static_assert(CountRunIds(kEmptyFunctionIds) == 148 && CountRunIds(kReturnZeroIds) == 42 &&
              CountRunIds(kReturnOneIds) == 4 && CountRunIds(kReturnMinusOneIds) == 3 &&
              CountRunIds(kReturnFloatConstIds) == 16);
static_assert(CountRunIds(kEmptyFunctionIds) + CountRunIds(kReturnZeroIds) + CountRunIds(kReturnOneIds) +
                  CountRunIds(kReturnMinusOneIds) + CountRunIds(kReturnFloatConstIds) ==
              kTrivialNativeIdCount);

template <size_t N>
void AppendRuns(std::vector<script::NativeBinding>& out, const NativeIdRun (&runs)[N], uint32_t (*routine)()) {
  for (const NativeIdRun& r : runs) {
    for (uint32_t id = r.first; id <= r.last; id += r.step) out.push_back({uint16_t(id), routine});
  }
}

std::vector<script::NativeBinding> ListBindings() {
  std::vector<script::NativeBinding> bindings;
  AppendRuns(bindings, kEmptyFunctionIds, [] { return TARN_GUEST_ADDRESS(GuestEmptyFunction); });
  AppendRuns(bindings, kReturnZeroIds, [] { return TARN_GUEST_ADDRESS(GuestReturnZero); });
  AppendRuns(bindings, kReturnOneIds, [] { return TARN_GUEST_ADDRESS(GuestReturnOne); });
  AppendRuns(bindings, kReturnMinusOneIds, [] { return TARN_GUEST_ADDRESS(GuestReturnMinusOne); });
  AppendRuns(bindings, kReturnFloatConstIds, [] { return TARN_GUEST_ADDRESS(GuestReturnFloatConst); });
  bindings.push_back({kNativeConsoleLanguageId, [] { return TARN_GUEST_ADDRESS(GetConsoleLanguageCached); }});
  return bindings;
}

const std::vector<script::NativeBinding> kListBindings = ListBindings();
const script::NativeBinder kListBinder{kListBindings};

}  // namespace

std::span<const NativeIdBlock> NativeIdBlocks() { return kBlocks; }

bool NativeIdListed(uint32_t id) { return id < kListed.size() && kListed[id]; }

}  // namespace tarn::app
