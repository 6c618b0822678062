// The game's entry and its run loop, with the start-up, the command line, the main view, shutdown,
// the hand-over to another program and the collector's root hook. All run on the guest main
// thread but the hook, which runs inside a collection.
#pragma once

#include <cstdint>

namespace tarn::app {

// The game's main, which xstart calls: makes the application object and runs it. Always 0.
uint32_t GameMain(int32_t argc, uint32_t argv);
// Returns only after an orderly shutdown; a hand-over never comes back.
void AppRun(uint32_t app, uint32_t unused, uint32_t command_line);
// One pass of the loop, of the kind the loop mode names (read afresh): a render-only pass, or the
// jobs' main-thread side followed by the world's frame or, while the world does not switch, a
// pending hand-over.
void AppRunPass(uint32_t app);
// The archive name and the start id from the command line.
void AppParseCommandLine(uint32_t app, uint32_t command_line);
void AppStartup(uint32_t app);
void AppStartupLate(uint32_t app);
// The render system and the main view, whose address goes into the application object.
void AppSetUpMainView(uint32_t app);
// Where the main view's camera starts (the translation row of its matrix), and how far it looks
// down (radians about x). Unturned, the camera looks along +y with +z up (the field-of-view
// projection's axes); its matrix's rows are its axes: x, then the way it looks, then its up. From
// here the sample world's objects by the origin lie in front of it, the ground filling the lower
// half of the picture and more.
inline constexpr float kMainCameraPosition[3] = {4.0f, -14.0f, 7.0f};
inline constexpr float kMainCameraPitch = 0.22f;
void AppShutdown(uint32_t app);
// The system's request to quit, from any thread: the loop ends after its pass and the orderly
// shutdown runs on the guest main thread. False when there is no application object yet.
bool AppQuitRequest();
// Starts the requested program in this one's place. Returns only when the platform refused the
// launch (logged); the request is then dropped.
void AppHandOver(uint32_t app);

// After every compaction of the game heap: relocates the application's roots and walks every
// subsystem's, in a fixed order.
void HeapRelocateRootsHook();
// Makes HeapRelocateRootsHook the collector's root walker, as the run does before its start-up:
// without it the start-up's collection is skipped.
void AppHeapRootsInstall();
// 1 when either of the native table's two post queues holds entries.
uint32_t NativeTableHasPending(uint32_t table);

}  // namespace tarn::app
