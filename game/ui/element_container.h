// A screen (ElementContainer) as the layer stacks see it: the notifications it passes to its
// handlers (activated, deactivated, covered, uncovered, each update), its update and the drawing
// and popping of its top layer node.
#pragma once

#include <cstdint>

namespace tarn::ui {

// Container handler notifications (class slots of ElementHandler): each (handler, container),
// covered and uncovered with the other container, the update with the elapsed time as a float.
enum ElementContainerNotifySlot : uint32_t {
  kContainerNotifyActivate = 1,
  kContainerNotifyDeactivate = 2,
  kContainerNotifyCovered = 3,
  kContainerNotifyUncovered = 4,
  kContainerNotifyUpdate = 5,
};

// Each walks the container's handlers newest first until one takes the notification; deactivation
// first releases the held element through its target (when the target has the operation) and
// clears the held element and word.
void ElementContainerNotifyActivate(uint32_t container);
void ElementContainerNotifyDeactivate(uint32_t container);
void ElementContainerNotifyCovered(uint32_t container, uint32_t other);
void ElementContainerNotifyUncovered(uint32_t container, uint32_t other);
// The container's Update (node class slot 2): the node's update, the top layer's Update, then the
// handlers' update notification.
void ElementContainerUpdate(uint32_t container, float dt);
// Draws the top layer node under a record of the default colour at origin (two int16, x then y);
// the record stack ends as deep as it began. Nothing without layers (origin is not read).
void ElementContainerDrawTopLayer(uint32_t container, uint32_t origin);
// Removes the top layer node and returns it, unowned: the caller keeps it alive. 0 without layers.
uint32_t ElementContainerPopLayer(uint32_t container);

// Bulk attachment over the children, in order: a copy of the by-value handler reference to each
// control's handler stack, or of the listener to every child's listener list, then the by-value
// reference released; clearing every control's handler stack, or dropping every child's listeners.
void ElementContainerAddHandler(uint32_t container, uint32_t handler);
void ElementContainerClearHandlers(uint32_t container);
void ElementContainerAddListener(uint32_t container, uint32_t listener);
void ElementContainerDropListeners(uint32_t container);

}  // namespace tarn::ui
