// The tour world of the sample title, run as the program runs it: the title's option chooses the
// world, the start-up reads the archive, the class loaders make the tour object's script, and the
// frames' script ticks call the natives through the native-call nodes and the native table. The
// results record says which ids the tour called and checked, and which checks held; the last
// group's hand-over ends the title, and what that leaves is read once the game's thread is gone.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <iterator>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "game/app/app_entry.h"
#include "game/app/app_object.h"
#include "game/app/frame_counters.h"
#include "game/app/native_build_list.h"
#include "game/core/guest_ref.h"
#include "game/natives/native_tour_results.h"
#include "game/render/frame_hooks.h"
#include "game/render/renderer.h"
#include "game/script/native_call.h"
#include "game/sound/sound_front_end.h"
#include "game/sound/sound_object_emitters.h"
#include "game/sound/sound_request_records.h"
#include "orvix/console/user_services.h"
#include "orvix/kernel/status.h"
#include "tests/game/app/game_main_thread.h"
#include "tests/support/fixed_frame_step.h"
#include "tools/data_archive/sample_archive.h"
#include "tools/data_archive/sample_save_icon.h"
#include "tools/data_archive/sample_texts.h"
#include "tools/data_archive/tour_more_groups.h"
#include "tools/data_archive/tour_world.h"
#include "tools/sound_data/sample_sound_data.h"

namespace tarn::app::test {
namespace {

// The ids the tour checks so far, by area.
const std::set<uint32_t>& TouredIds() {
  static const std::set<uint32_t> ids = {
      // The current object's flags: type word, flag byte, state flags, the object itself.
      13, 14, 20, 22, 24, 27, 28, 29, 33, 34, 35, 38, 39, 40, 1045, 2344,
      // The transform and the bounds: position, matrix, axes, turns, scale, box, flag byte 11.
      41, 42, 43, 44, 45, 46, 56, 57, 58, 59, 60, 62, 112, 113, 117, 123, 126, 127, 133, 134, 135, 136, 137, 138,
      143, 147, 148, 149,
      // Scalar float functions, comparisons, rounding, interpolation and conversions.
      227, 228, 229, 230, 231, 232, 233, 234, 235, 237, 238, 239, 240, 241, 242, 243, 244, 245, 246, 247, 248, 249,
      250, 251, 252, 253, 254, 255, 256, 257, 258, 259, 260, 261, 262, 263, 264, 265, 266, 1901,
      // Integer functions.
      267, 268, 269, 270, 271, 272, 273, 274, 275, 276, 277, 278, 279, 282,
      // Vector arithmetic.
      290, 291, 292, 293, 294, 295, 296, 297, 298, 299, 300, 301, 302, 303, 304, 305, 306, 308, 310, 311, 312,
      // Angles, lines, planes, matrices, rotations, curves, roots, rays, random draws, window averages.
      283, 284, 285, 286, 313, 314, 315, 316, 317, 318, 319, 320, 321, 324, 325, 326, 327, 328, 333, 334, 335, 336,
      337, 338, 339, 340, 341, 342, 346, 347, 351, 352, 353, 354, 355, 359, 360, 361, 363,
      // The view, the script entry, the registry id, the object's axes, more matrices and averages.
      151, 152, 166, 167, 171, 172, 173, 174, 176, 177, 178, 179, 180, 181, 182, 183, 209, 211, 213, 214, 216, 217,
      287, 288, 289, 329, 330, 343, 344, 345, 348, 350, 356, 357, 358,
      // The body object: gravity, damping, mass, an actor flag, the actor's kind, the zero vector.
      379, 380, 424, 430, 431, 439, 442, 443, 452, 453, 457, 460,
      // The scene's defaults and steps, the body's gravity, actors, shapes, joints, mass and an actor scalar.
      381, 472, 479, 480, 482, 488, 524, 554, 555, 556, 557, 558, 561, 562, 563, 564, 680, 742, 743,
      // Raw array sorts, the shared constant, a square outline.
      161, 162, 165, 364, 365, 367, 369, 371,
      // The object's orientation and matrix set from scripts; its render object's level and mesh.
      114, 115, 118, 120, 139, 140, 144, 145, 146,
      // The object's scale rows.
      462, 463, 464, 465, 466, 469, 470, 471,
      // The game clock.
      1187, 1188, 1190,
      // Script texts.
      1758, 1759, 1760, 1761, 1762, 1763, 1764, 1765, 1766, 1767, 1768, 1769, 1770, 1771, 1803, 1804, 1805, 1806,
      1807, 1808, 1809, 1810, 1811, 1812, 1813, 1814, 1815, 1816, 1817, 1818, 1819, 1820,
      // The start's save in the save list, and the save service's fixed values.
      158, 159, 2086, 2087, 2090, 2094, 2204, 2220, 2226, 2227, 2228,
      // Script globals, signal payloads, the sound engine's scale, the sound manager's values and flags.
      1235, 1246, 1248, 1249, 1250, 1270, 1271, 1272, 1359, 1360, 1361, 1362, 1364, 1365, 1366, 1372, 1373,
      1374,
      // The sample movie: open, info, level, play, frames, stop.
      2029, 2051, 2054, 2057, 2060, 2064, 2066, 2067,
      // The scripts' flag words of an object named by address, and its link mask.
      2481, 2641, 2642, 2643, 2644, 2645, 2646,
      // The script memory block and the keyed values.
      2068, 2069, 2070, 2071, 2073, 2074, 2075, 2076, 2077, 2078, 2079, 2080, 2081, 2082, 2311, 2312, 2313,
      // From id 1200 on: script arrays; plane vectors and a timer; a signal's definition and parameters.
      2253, 2254, 2256, 2257, 2258, 2259, 2261, 2262, 2263, 2264, 2265, 2267, 2268, 2269, 2271, 2273,
      2715, 2716, 2717, 2718, 2719, 2720, 2721,
      2314, 2316, 2317, 2318, 2319, 2320, 2321, 2322, 2329, 2330, 2331, 2332, 2333, 2335, 2336, 2337, 2338, 2340, 2345,
      // The texture-slot settings; the world colour record.
      2604, 2605, 2606, 2607, 2608, 2609, 2610, 2611, 2651, 2652,
      1490, 1491, 1492, 1493, 1494, 1495, 1496, 1497, 1498, 1499,
      // The user services, an award on its thread and the profile block; the world's object slots.
      2663, 2664, 2701, 2665, 2666, 2667, 2668, 2669, 2670, 2702, 2703, 2705, 2709, 2711, 2713, 2714,
      1474, 1475, 1476,
      // The request object's layers: posted, bound, read back, ended and cleared.
      2409, 2410, 2411, 2412, 2413, 2414, 2415, 2416, 2417, 2418, 2419, 2420, 2421, 2422, 2423,
      2424, 2425, 2426, 2427, 2428, 2429, 2430, 2431, 2432, 2433, 2434, 2435, 2436, 2437, 2438,
      2439, 2440, 2441, 2442, 2443, 2444, 2445, 2446, 2447, 2448, 2449, 2450,
      // The request object's messages: staged, posted, delivered to its handlers, cancelled.
      1840, 1841, 1843, 1844, 1845, 1846, 1847, 2339, 1848, 1849, 1850, 1851, 1852, 1853, 1854, 1855, 1856,
      1857, 1858, 1859, 1860, 1861, 1862, 1863, 1864, 1865, 1866, 1867, 1868, 1869, 1870, 1871, 1872, 1873,
      // The request object's signal: subscribed, raised to all, to a list and to an array, handled.
      2323, 2324, 2325, 2326, 2346, 2347,
      // The sound values under a key on the object and the manager.
      1207, 1233, 1244, 1245, 1247,
      // The save list cleared and refreshed; the save texts; the service's empty positions.
      2083, 2084, 2085, 2088, 2089, 2091, 2092, 2221, 2222, 2223, 2224, 2229, 2230, 2231, 2232, 2235, 2236, 2237,
      // The loaded and current world, the registry; a scan of the placed objects.
      1454, 1455, 1456, 1457, 1459, 1460, 1483, 1484, 1486, 1487, 1488, 1489,
      // The tour object's mesh set: its part, element and bounds.
      1380, 1400, 1401, 1402, 1403, 1404, 1405,
      // The frame's system events and code lists, the code latch, a countdown; ids absent from layers.
      2612, 2613, 2614, 2615, 2616, 2617, 2618, 2619, 2797, 2798, 2629, 2627, 2628,
      // The node readers on an object without nodes.
      1425, 1426, 1427, 1428, 1429, 1430, 1431,
      // A vector of the script memory, a count's text, the sound data's name, an area mask, the
      // console's language.
      2072, 2238, 2239, 2482, 2483, 1370,
      // The agent object: its group words, its script words, a route asked for and found.
      2451, 2452, 2453, 2454, 2455, 2456, 2457, 2458, 2459, 2460, 2461, 2465, 2467, 2468, 2469, 2471, 2474,
      // The areas around the agent.
      2475, 2476, 2477, 2478, 2479, 2575,
      // The interface page: found by number, its screen and caption by code, the caption's rectangle; no events.
      1989, 1990, 1991, 1992, 1993, 1994, 2024, 2025, 2026, 2027, 2028,
      // The group natives on an object in no group.
      1312, 1313, 1314, 1315, 1330, 1331, 1332, 1350, 1351, 1352, 1353, 1354,
      // A plain object's answers to natives on parts it lacks; the save device present.
      2620, 2621, 2622, 2623, 2624, 2625, 2626, 2761, 2762, 2764, 2796, 1461, 1463, 1465, 1467, 1477, 1478, 2704,
      // The sphere and cone queries over the tour object.
      2722, 2723,
      // A message thread's wait; its acting object's searches and collections.
      2755, 2754, 2756, 2757, 2758, 2759, 2760,
      // The world's areas by their flags; the agent's path steps.
      2484, 2486,
      // A second movie's states, and its stop alone.
      2055, 2065,
      // The first view's aspect; a member past the views.
      1538, 1550, 1551,
  };
  return ids;
}

// The ids from kTourTrivialFirstId on that a shared trivial routine carries: named, the routine's
// ids; the constant ones are checked, the empty routine's only called.
std::vector<uint32_t> TrivialIds(std::string_view routine) {
  std::vector<uint32_t> ids;
  for (const NativeBuildRecord& r : NativeBuildList()) {
    if (r.id >= tools::tour::kTourTrivialFirstId && r.routine_name == routine) ids.push_back(r.id);
  }
  return ids;
}

// The ids below 1200 beside those of TouredIds: the shared trivial routines that answer a constant,
// and those listed here by area.
std::set<uint32_t> TouredIdsBelow1200() {
  std::set<uint32_t> ids = {
      // The body object's actors by slot and by pool index, its shapes' filters and descriptors, its joint.
      425, 426, 433, 491, 493, 494, 495, 496, 498, 499, 500, 501, 502, 505, 506, 507, 515, 521, 522, 525, 526, 527,
      529, 530, 531, 565, 566, 569, 572, 590, 591, 592,
      // A kinematic actor's pose, position and rows by slot and by pool index; the whole body kinematic.
      382, 384, 410, 411, 412, 434, 440, 441, 574, 575, 576, 577,
      // Forces, torques, impulses and velocities from rest, seen in the next step; the stop.
      392, 393, 394, 413, 414, 415, 416, 417, 418, 419, 420, 421, 422, 423, 427, 435, 436, 437, 438, 484, 485, 578,
      579, 580, 581, 582, 583, 584, 585, 586, 596, 599,
      // The scene's step settings, the controllers' switch, the report mode; shapes by pool index, new
      // pool shapes and actors, masses from volumes.
      473, 475, 476, 478, 511, 513, 514, 559, 560, 573, 587, 588, 602, 614, 621, 623, 624, 650, 651, 652, 653, 654,
      681, 686, 687,
      // The body object's controller.
      703, 706, 707, 711, 713, 714, 715, 722, 723,
      // The first input device: its controls' kinds and values at rest, its flags.
      191, 192, 193, 194, 195, 196, 198, 199, 200, 201, 202,
      // A view slot made, sized, flagged, given an area and removed; a render layer with depth.
      1116, 1117, 1123, 1124, 1125, 1126, 1128, 1129, 1130, 1133, 1138, 1150, 1151, 1155, 1156,
      // Rays and a sphere against the ground, moving spheres, the state bit 9, the constant 255.
      951, 953, 961, 965, 967, 1086, 1087, 1088, 1089, 1106,
      // The body object's shape list.
      1097, 1098, 1099, 1100, 1103, 1104, 1105,
      // Sleep and waking, a box's size, the total mass; the joint released.
      390, 432, 455, 509, 512, 523, 593, 594,
      // The mass centre moved and set at the actor's place; a mass by pool index.
      567, 568, 589,
      // Curves laid out in the script's data.
      375, 376, 377,
      // The tour object's one entry enabled with all, those after it and those but it.
      168, 169, 170,
      // The first view's camera; the joint's axis.
      1134, 516,
      // Points and an object in the tour object's bounds.
      937, 946,
      // The oriented parts a plain bounds box does not hold; no child.
      47, 48, 49, 50, 51, 52, 53, 55, 61, 331, 332,
      // The animated tour object's holder: its chain, tag, flags, speed and period.
      744, 747, 748, 751, 752, 753, 754, 755, 756, 758, 760, 762, 763,
      // The character parameter block: scalars, fills, bones one by one, by chain and by subtree.
      859, 862, 863, 864, 865, 869, 870, 900, 901, 902, 903, 904, 905, 906, 907, 908, 909, 912, 913,
      // The animated tour object's playback: played, paired, blended, queued; its slot, frame, times,
      // weights and parameters; new keys and links; the item lists; root motion; a second bank.
      750, 767, 768, 771, 772, 773, 774, 775, 776, 777, 778, 779, 780, 782, 785, 786, 787, 788, 789, 790, 791, 792,
      794, 796, 800, 801, 802, 803, 804, 806, 807, 808, 809, 810, 812, 814, 850, 851, 853, 854, 855, 856, 857, 858,
      // The touch record, fresh, its flags and scripts' vector set, and taken off.
      969, 970, 1046, 1051, 1052, 1053, 1054, 1055, 1070, 1076, 1077, 1080, 1081, 1082, 1083, 1085,
      // The overlap cursors' words and steps, and the scan, over an object without linked objects.
      910, 911, 920, 921, 922, 923, 925, 927, 929, 930, 933, 934, 935, 936,
      // A pool joint made, its anchor set and read back, released; a record of no joint.
      532, 551, 656, 660, 663,
      // A square outline given as script arrays.
      366, 368, 370, 372,
      // A path through two objects: its ends, its segment's length, moved, released.
      223, 224, 225, 226, 378,
      // The slot object's distance and direction, the bounds on the screen, the idle command list.
      121, 122, 124, 125, 684,
      // The body object's linked state: a velocity and a length posted and read back.
      154, 155, 156, 157,
      // Another object's transform copied; the bounds brought up to date at once; a fixed-format layer.
      141, 142, 1152,
      // The reference list and the contact search on an object of neither.
      1090, 1091, 1093, 1094, 1095, 1096,
      // The body object's shapes found by variant and by point.
      1102, 1109,
      // Script arrays sorted in place; a text's cells released by the second argument.
      163, 164, 160,
      // A view bound to the tour object, the world's words, the clock's and renderer's values, a pixel.
      212, 218, 220, 221, 1137, 1189, 1192,
      // The view following the tour object; its probe's place and its mesh's extent.
      80, 111, 116,
      // Entries the tour object cannot add, adds none of, finds none of.
      186, 187, 188,
      // A point on the first view's screen; the sound buses' and channels' levels.
      1136, 1194, 1195,
      // The body's collision, an actor selected and detached; its contacts.
      386, 408, 409, 477,
      // A capsule controller's stand test and state word.
      731, 733,
  };
  for (const NativeBuildRecord& r : NativeBuildList()) {
    if (tools::tour::TourConstantId(r.id)) ids.insert(r.id);
  }
  return ids;
}

// More ids from 1200 on, by area.
const std::set<uint32_t>& TouredIdsFrom1200() {
  static const std::set<uint32_t> ids = {
      // The render object's flag word, held byte, level mark, a part's level, private copies.
      1375, 1376, 1377, 1379, 1406, 1410, 1411,
      // The world controller's entries of an id it does not hold.
      1415, 1416, 1417, 1418, 1419, 1420, 1421, 1422, 1423, 1424,
      // The world's six colours.
      1832, 1833,
      // The light record's natives on an object without one.
      1822, 1823, 1824, 1825, 1826, 1827, 1828, 1829, 1830, 1831,
      // The +12 record's setters on an object without one; the world's option and state bits.
      1462, 1464, 1466, 1471, 1472,
      // No listener: no state request or binding; the object's sound level.
      1274, 1281, 1209, 1210,
      // The interface items' flag bit and draw mode, a list's selected row.
      1900, 1902, 1903, 1904, 1909, 1986,
      // An object query list of none and its copy, walked and released.
      2385, 2386, 2387, 2388, 2389, 2390, 2391,
      // The parameter entries' natives on the no-entry handle.
      2283, 2284, 2285, 2286, 2287, 2288, 2289, 2290, 2291, 2300, 2301, 2302, 2303, 2304, 2305, 2306, 2307, 2308,
      2309, 2310,
      // An empty parts object given for the group: its byte, no parts, the part natives past its count.
      1584, 1585, 1586, 1600, 1601, 1602, 1603, 1604, 1605, 1606, 1607, 1608, 1756, 1757,
      // A circle of the obstacle map: a disc pushed out of it, a segment's detour points.
      2580, 2581, 2583,
      // A signal with data words sent to the tour object and taken.
      1367, 1368, 1369, 1371,
      // The view test from a plain state; no group's end near the tour object.
      2752, 2753, 1356,
      // The effect object's tree: idle, updated, live.
      1559, 1577, 1579, 1580,
      // The part's engine object copied; layer texture commands refused.
      1504, 1513,
      // The movie requests of an id without a movie.
      2050, 2052, 2053, 2058, 2059,
      // The world's scalar, apart from the colour record; the first-view flag, apart from the state bit.
      1470, 1473,
      // A sound started from an emitter list of the tour object's own, stopped by its handle.
      1206,
      // The tour object's own emitter, stopped by its index.
      1228,
      // A level set of the tour object's own, requested, applied again and ended.
      1300, 1301, 1302, 1305,
      // The sound-set object's emitter given a set and a level, apart from the object's own level.
      1310, 1311,
  };
  return ids;
}

// The later groups' ids below 1200, by area.
const std::set<uint32_t>& LaterIdsBelow1200() {
  static const std::set<uint32_t> ids = {
      // The ray queries that push their hit records; the cone test; a segment through a polygon and
      // outlines clipped to a circle.
      954, 958, 959, 960, 963, 964, 966, 968, 362, 373, 374,
      // The tour object's entry run at once, its set reset; the extension's byte pair and its bit.
      129, 130, 131, 132, 184, 185, 189,
      // A state posted to an object's entry, run as the object is deactivated.
      190,
      // The animated tour object's entry bound to no root.
      805,
      // The shape body object: masses from its shapes, a list entry's mass added, the list's ids, sizes
      // for another kind, a tagged shape switched, pool shapes placed, turned and made from an entry.
      391, 428, 429, 600, 490, 492, 508, 510, 388, 601, 611, 612, 655,
      // The sound channel 0's level set and given back, and set for a while.
      1196, 1197,
      // A body of two variants switched to the second and back.
      474,
      // A screen point in the world and back; a layer given another's depth.
      1135, 1157,
      // Objects made from an id, a name and the creation parameters, laid out again, copied, spawned,
      // taken out of the world.
      83, 84, 85, 86, 88, 89, 90, 91, 92, 93, 94, 95, 96, 97, 98, 150, 210, 1183, 1184, 1185, 1186,
      // A made object placed anchored and along the view's ray; one deactivated.
      63, 64, 110,
      // A vibration channel started and its state, with a pad or without one.
      203, 208,
  };
  return ids;
}

// From id 1200 on: the effect nodes and measures, the view commands, the interface's content.
const std::set<uint32_t>& TouredIdsOfContent() {
  static const std::set<uint32_t> ids = {
      // The effect object's measured runs; an empty child slot updated.
      1582, 1583, 1578,
      // A list row added by its text; rows selected by their names.
      2015, 2638,
      // The animated tour object's controller table: look-ats made, replaced and made again.
      2352, 2353, 2354, 2355, 2356, 2375, 2376, 2377, 2378, 2379, 2380, 2381,
      // Body layouts claimed.
      2392,
      // Emitter sounds without an emitter list; the standard banks loaded again.
      1223, 1224, 1227, 1232,
      // No +12 record's byte and counts; worlds that are not loaded, switched to or released.
      2632, 2633, 1450, 1451, 1452, 1453,
      // A hanging tube made; tubes refused.
      2274, 2275, 2348,
      // Transforms written to a file and read back.
      2250, 2251, 2252,
      // Area polygons and outlines of an object without an owner link; room reserved in a list.
      2485, 2487, 2488, 2489, 2490, 2491, 2492, 2493, 2494, 2496, 2497, 2499, 2572, 2573, 2574, 2636, 2266,
      // The sample's area object: its polygon, vertices, the edge near a point and a segment's crossing.
      2498, 2570, 2495, 2637,
      // The agent's route points pushed as records.
      2576,
      // An element node's step set and read back; no step or layer past the owner's elements.
      2004, 1915, 1914,
      // The running chain's entry.
      1887, 1888, 1889,
      // Saves written, loaded and deleted, blocking and polled.
      2093, 2200, 2201, 2202, 2203, 2205, 2206,
      // The system dialogs, accepted.
      2706, 2707, 2708,
      // A localized text.
      1821,
      // A shape record not drawn; a resource not acquired.
      2654, 1458,
      // Vector elements pushed on the value stack; records of more than three words pushed.
      2260, 2270, 2272, 2700, 2710, 1355,
      // The target queries over the tour object.
      2750, 2751,
      // The agent's anchor: no exit.
      2480,
      // No driven body on an object without a body; one built from a layout over a skeleton's bones,
      // taken through its states: the layout's selection and entry, the carrier, the push, the
      // overlap asked for and the settle factor.
      2398, 2403, 2407, 2408, 2393, 2395, 2399, 2400, 2401, 2405, 2406,
      // A stepped refresh cancelled; the alternate object set opened and closed; the world's mode
      // held and left.
      2234, 1480, 1481, 1514, 1515, 1516, 1517, 1518,
      // The objects of every layer marked for removal removed; the world reset.
      1485, 1468, 1469,
      // No shape of a collision definition; no marks of an unknown class; the agent's area command.
      2635, 2639, 2640, 2577,
      // The marks' draw entries of a material of the script's own, emptied by their reset.
      2655,
  };
  return ids;
}

const std::set<uint32_t>& CheckedIds() {
  static const std::set<uint32_t> ids = [] {
    std::set<uint32_t> all = TouredIds();
    all.insert(TouredIdsOfContent().begin(), TouredIdsOfContent().end());
    const std::set<uint32_t> below_1200 = TouredIdsBelow1200();
    all.insert(below_1200.begin(), below_1200.end());
    all.insert(TouredIdsFrom1200().begin(), TouredIdsFrom1200().end());
    all.insert(LaterIdsBelow1200().begin(), LaterIdsBelow1200().end());
    for (const std::string_view routine : {"GuestReturnZero", "GuestReturnOne", "GuestReturnMinusOne"}) {
      for (const uint32_t id : TrivialIds(routine)) all.insert(id);
    }
    return all;
  }();
  return ids;
}

// The ids the tour calls whose outcome no script can see (docs/native-tour.md).
constexpr uint32_t kUnseenIdsBelow1200[] = {570, 571, 595, 598, 704, 705, 712, 724, 725, 727, 732,
                                            761, 764, 765, 766, 769, 770, 781, 793, 811, 813, 852,
                                            1050, 1071, 1072, 1073, 1075, 533, 535, 536, 537, 538, 539, 550,
                                            215, 219, 222, 1132, 175, 383, 385, 387, 389, 456, 461, 682,
                                            // The later groups'.
                                            128, 517, 518, 519, 520, 528, 489, 622, 741, 1198, 1199,
                                            1158, 1159, 1160, 1161, 1180, 1181, 1182, 65, 66, 81, 82, 153,
                                            197, 204, 205, 206, 207, 702, 710};
constexpr uint32_t kUnseenIds[] = {1191, 1193, 1234, 1236, 1237, 1238, 1239, 1240, 1241, 1242, 1243, 1273, 1519,
                                   1520, 1521, 2470, 2472, 2473, 2588, 2589, 2601};
// More of them from id 1200 on.
constexpr uint32_t kUnseenIdsFrom1200[] = {1357, 1358, 1378, 1407, 1408, 1409, 1412, 1413, 1414, 1275, 1278, 1280, 1282,
                                           1283, 1284, 1201, 1202, 1203, 1204, 1205, 1206, 1208, 1220, 1221, 1222,
                                           1895, 1897, 1899, 1905, 1609, 1680, 1681, 1682, 1683, 1684, 1750,
                                           1752, 1753, 1754, 1755, 1300, 1301, 1302, 1305, 1306, 1307, 1308,
                                           1310, 1311, 1561, 1569, 1570, 1572, 1552, 1553, 1554, 1555, 1556,
                                           1557};

// Of the effect nodes, the view commands, the object render commands and the interface's content.
constexpr uint32_t kUnseenIdsOfContent[] = {1560, 1562, 1563, 1564, 1565, 1566, 1567, 1568, 1571, 1573, 1574,
                                            1575, 1576, 1522, 1523, 1524, 1525, 1526, 1527, 1528, 1529, 1530,
                                            1531, 1532, 1533, 1534, 1535, 1536, 1537, 1500, 1501, 1502, 1503,
                                            1510, 1511, 1512, 1980, 1981, 1982, 1983, 1984, 1985, 1987, 1988,
                                            2002, 2003, 2005, 2006, 2007, 2008, 2009, 2010, 2011, 2012,
                                            2013, 2014, 2016, 2017, 2018, 2019, 2021, 2022, 2023,
                                            // The other controllers' settings; the layouts' entries.
                                            2349, 2350, 2351, 2357, 2358, 2359, 2360, 2361, 2362, 2363, 2364,
                                            2365, 2366, 2367, 2368, 2369, 2382, 2383, 2384, 2631, 2394,
                                            2396, 2397,
                                            // The emitters' starts and stop without a list; the switch
                                            // and bank requests that ask for nothing; the current set.
                                            1225, 1226, 1228, 1229, 1230, 1231, 1304,
                                            // The hanging tube's settings.
                                            2276, 2277, 2278, 2279, 2280, 2281, 2282,
                                            // A list's keep level; element nodes' setters.
                                            2255, 1910, 1911, 1912, 1916, 1921, 1922, 1923, 1924, 1925,
                                            1920, 1906, 1907, 1908,
                                            // Node requests of no node; chains of none; the pass run.
                                            1874, 1875, 1876, 1877, 1878, 1879, 1880, 1881, 1882, 1883, 1884,
                                            1885, 1886, 1894,
                                            // Shape chain removals of nothing; the creation parameters.
                                            2657, 2659, 2660, 2661, 2662, 1834, 1835, 1836, 1837, 1838,
                                            // The driven body setters that post to the element
                                            // actors; a body joint's pair bits without a joint.
                                            2402, 2404, 2630, 2634,
                                            // The bands' full refresh; a view's draw registered.
                                            1482, 2647,
                                            // The drawing's switches, the slots' purge, the nodes' removal.
                                            2602, 2603, 2653, 2656, 2658};

// One group a frame, a frame more for the hold, and the frames a group waits for the world (each
// wait bounded by the tour's own): the last group's hand-over ends the title well within these.
constexpr uint32_t kTourFrameBound = 4 * tools::kTourWaitTicks;
// A bound of time too, for a run whose frames stop.
constexpr std::chrono::minutes kTourTimeBound{20};

class NativeTourTest : public GameThreadTest {
 protected:
  // The program on the sample disc's files (the archive, the movie, the save icon, the text tables,
  // the sound data), started as xstart starts it, with the tour's option.
  orvix::kernel::XThread* StartTour() {
    folder_.Write("Brumo.big", tools::SampleArchive());
    folder_.Write(tools::kSampleMoviePath, tools::SampleMovie());
    folder_.Write(tools::kSampleSaveIconPath, tools::SampleSaveIcon());
    for (const tools::SampleTextFile& file : tools::SampleTextFiles()) folder_.Write(file.path, file.bytes);
    for (const tools::SampleSoundFile& file : tools::SampleSoundFiles()) folder_.Write(file.path, file.bytes);
    // The user service is the process's one: an earlier run's award would still be unlocked.
    orvix::console::UserResetForTesting();
    return StartGame(tools::kTourStartOption);
  }
  // Whether the game's thread ended by itself within the bounds; past them the game is asked to
  // quit, and its shutdown is waited for. poll runs between the waits, as the game's thread goes on.
  template <typename Poll>
  static bool EndsByItself(orvix::kernel::XThread& game, Poll poll) {
    using namespace std::chrono_literals;
    const auto deadline = std::chrono::steady_clock::now() + kTourTimeBound;
    while (FramesRun() < kTourFrameBound && std::chrono::steady_clock::now() < deadline) {
      if (game.Wait(20ms) == orvix::kernel::kStatusSuccess) return true;
      poll();
    }
    ADD_FAILURE() << "the title still ran after " << FramesRun() << " frames";
    AppQuitRequest();
    EXPECT_EQ(game.Wait(60s), orvix::kernel::kStatusSuccess) << "the quit shuts the game down";
    return false;
  }
  static uint64_t Counter(std::string_view name) {
    for (const FrameCounter& c : GameFrameCounters()) {
      if (c.name == name) return c.read();
    }
    ADD_FAILURE() << "no counter " << name;
    return 0;
  }
};

// Whether an object emitter holds the level term of the parameter object the sound-set object's
// class applied: what the sound-set natives give the emitter, which no native reads. Read under the
// sound lock while the game's thread runs; no other emitter of the tour world has that term (the
// sample's carry 0 dB), so the term alone names the sound-set object's.
bool SoundSetEmitterHoldsTheAppliedLevel() {
  sound::SoundLockScope lock;
  const auto* m = core::GuestRecordOrNull<const sound::SoundManager>(*sound::g_sound_manager);
  if (m == nullptr) return false;
  for (uint32_t i = 0; i < sound::SoundListHeld(m->object_emitters); ++i) {
    const auto* e = core::GuestRecordOrNull<const sound::SoundObjectEmitterEntry>(sound::SoundObjectEmitterAt(*m, i));
    if (e != nullptr && e->object != 0 && float(e->level) == tools::kTourSoundSetLevelTerm) return true;
  }
  return false;
}

std::map<uint32_t, natives::NativeTourResult> ResultsById() {
  std::map<uint32_t, natives::NativeTourResult> by_id;
  for (const natives::NativeTourResult& r : natives::NativeTourResults()) by_id[r.id] = r;
  return by_id;
}

// "id: k of n checks failed" for every id whose checks failed since before.
std::vector<std::string> FailuresSince(const std::map<uint32_t, natives::NativeTourResult>& before) {
  std::vector<std::string> failures;
  for (const auto& [id, r] : ResultsById()) {
    const auto was = before.find(id);
    const uint32_t passed = r.passed - (was == before.end() ? 0 : was->second.passed);
    const uint32_t failed = r.failed - (was == before.end() ? 0 : was->second.failed);
    if (failed != 0) failures.push_back(std::to_string(id) + ": " + std::to_string(failed) + " of " +
                                        std::to_string(passed + failed) + " checks failed");
  }
  return failures;
}

TEST_F(NativeTourTest, TheTourWorldCallsAndChecksItsNativesThroughTheTable) {
  const auto before = ResultsById();
  const uint64_t failed_before = Counter("tour checks failed");
  orvix::kernel::XThread* game = StartTour();
  ASSERT_NE(game, nullptr);
  bool sound_set_applied = false;
  const bool ended =
      EndsByItself(*game, [&] { sound_set_applied = sound_set_applied || SoundSetEmitterHoldsTheAppliedLevel(); });
  const uint32_t exit_code = game->exit_code();
  game->Release();  // the reference CreateThread gave
  // The title's other threads end at their next wait; the devices go only once they have.
  ASSERT_TRUE(kernel_->EndTitleAndWait(std::chrono::seconds(30)));
  ASSERT_TRUE(ended) << "the tour's last group hands over";

  // What the hand-over left: the launch the system module holds for the next program, the game's
  // thread gone as a terminated thread goes (no shutdown, no crash), and the device's bindings
  // dropped as its last step.
  EXPECT_TRUE(kernel_->is_terminating()) << "the launch ended the title";
  EXPECT_EQ(exit_code, 0u);
  EXPECT_EQ(Xam().launch_path(), app::kLaunchDataProgram) << "the target, upper-cased";
  EXPECT_EQ(Xam().launch_flags(), 0u);
  EXPECT_TRUE(Xam().has_launch_data()) << "the front end is the program that takes launch data";
  EXPECT_EQ(Xam().launch_data(), std::vector<uint8_t>(std::begin(app::kLaunchData), std::end(app::kLaunchData)));
  const AppObject& a = At<AppObject>(*kAppObject);
  EXPECT_EQ(a.hand_over_requested, 1) << "the launch did not come back (a refused one clears the request)";
  EXPECT_EQ(a.target_given, 1);
  EXPECT_EQ(std::string_view(a.target_path), tools::kTourHandOverTarget) << "as the script passed it";
  EXPECT_EQ(a.keep_picture, tools::kTourHandOverKeepsPicture);
  ASSERT_FALSE(MainThreadCalls().empty());
  EXPECT_EQ(MainThreadCalls().back().step, "DeviceUnbindAll") << "the game thread's last step";
  EXPECT_FALSE(Called("EngineShutdown")) << "no shutdown after a hand-over";
  const render::SceneRenderer& r = At<render::SceneRenderer>(*render::g_renderer);
  EXPECT_EQ(r.default_binding, render::g_default_binding.address());
  EXPECT_EQ(r.camera, 0u);
  EXPECT_TRUE(std::ranges::all_of(r.loaded_records, [](uint32_t slot) { return slot == 0; })) << "the node slots";

  std::set<uint32_t> checked;
  for (const auto& [id, r] : ResultsById()) {
    const auto was = before.find(id);
    if (r.passed + r.failed == (was == before.end() ? 0 : was->second.passed + was->second.failed)) continue;
    checked.insert(id);
    EXPECT_TRUE(script::NativeIdCalled(id)) << "the check of " << id << " follows a call of it";
    EXPECT_NE(NativeBuildRecordOf(id), nullptr) << id << " is an id of the table";
  }
  for (const uint32_t id : kUnseenIds) EXPECT_TRUE(script::NativeIdCalled(id)) << id << " is called";
  for (const uint32_t id : TrivialIds("GuestEmptyFunction")) EXPECT_TRUE(script::NativeIdCalled(id)) << id << " is called";
  for (const uint32_t id : kUnseenIdsFrom1200) EXPECT_TRUE(script::NativeIdCalled(id)) << id << " is called";
  for (const uint32_t id : kUnseenIdsBelow1200) EXPECT_TRUE(script::NativeIdCalled(id)) << id << " is called";
  for (const uint32_t id : kUnseenIdsOfContent) EXPECT_TRUE(script::NativeIdCalled(id)) << id << " is called";
  for (const NativeBuildRecord& r : NativeBuildList()) {
    if (tools::tour::TourEmptyId(r.id)) {
      EXPECT_TRUE(script::NativeIdCalled(r.id)) << r.id << " is called";
    }
  }
  std::vector<uint32_t> uncalled;
  for (const NativeBuildRecord& r : NativeBuildList()) {
    if (!script::NativeIdCalled(r.id)) uncalled.push_back(r.id);
  }
  EXPECT_EQ(uncalled, std::vector<uint32_t>{}) << "every bound id is called";
  EXPECT_EQ(FailuresSince(before), std::vector<std::string>{});
  EXPECT_TRUE(sound_set_applied) << "the sound-set natives reach the sound-set object's emitter";
  EXPECT_FALSE(TrivialIds("GuestReturnZero").empty()) << "the shared routines are found by their names";
  std::vector<uint32_t> unchecked, unexpected;
  std::ranges::set_difference(CheckedIds(), checked, std::back_inserter(unchecked));
  std::ranges::set_difference(checked, CheckedIds(), std::back_inserter(unexpected));
  EXPECT_EQ(unchecked, std::vector<uint32_t>{}) << "ids the tour should have checked";
  EXPECT_EQ(unexpected, std::vector<uint32_t>{}) << "ids checked beyond those listed";
  EXPECT_EQ(Counter("tour checks failed"), failed_before);
  EXPECT_GE(Counter("native ids called"), CheckedIds().size()) << "the frame summary counts the distinct ids";
}

// A machine that runs the title at 20 frames a second steps the world 50 ms a tick (as a loaded
// one does): the checks hold at those steps too. Pushes at such steps once read a pose the physics
// results had left a step behind a fast-turning body, and pushed it sideways.
TEST_F(NativeTourTest, TheTourChecksHoldAtTheLongStepsOfASlowMachine) {
  const tarn::test::FixedFrameStep fixed_step(0.05);
  const auto before = ResultsById();
  orvix::kernel::XThread* game = StartTour();
  ASSERT_NE(game, nullptr);
  const bool ended = EndsByItself(*game, [] {});
  game->Release();
  ASSERT_TRUE(kernel_->EndTitleAndWait(std::chrono::seconds(30)));
  ASSERT_TRUE(ended) << "the tour's last group hands over";
  EXPECT_EQ(FailuresSince(before), std::vector<std::string>{});
}

}  // namespace
}  // namespace tarn::app::test
