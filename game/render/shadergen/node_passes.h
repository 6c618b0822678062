// The shader generator's default passes over graph nodes (definition objects) that the
// definition classes install as their component-use and emitted-mark operations.
#pragma once

#include <cstdint>

namespace tarn::render {

// Swizzle kind 0 to 7 as a 16-bit pattern: one 4-bit field per input component (x lowest),
// naming source component 1 to 4, or 0 for none.
uint32_t SwizzlePattern(uint32_t swizzle_kind);

// Asks every connected source to mark the components that the requested components of this
// node's output read. A source that is already propagating on this thread (a cycle) is skipped,
// and a node asked again for components it has passed on already in the same walk does nothing.
void NodePropagateComponentUse(uint32_t node, uint32_t context, uint8_t requested);
// As NodePropagateComponentUse, with x, y and z always requested: the member of the classes whose
// every output component reads all three of their inputs' (w only when asked for).
void NodePropagateComponentUseXyz(uint32_t node, uint32_t context, uint8_t requested);
// The member of the nodes that read a texture coordinate set: the mask goes into the context's
// component mask of their set (TextureCoordinateIndex), and no further.
void NodeMarkCoordinateUse(uint32_t node, uint32_t context, uint8_t mask);
// ORs bits into the component-use mark of a node of class 46 (types::MaskedComponentsNode).
void NodeAddUseMarkBits(uint32_t node, uint32_t unused, uint8_t bits);
// Clears that mark, then what the node reads (NodeInputsClearUseMarks).
void NodeClearUseMarks(uint32_t node);
// Clears the emitted mark of the node and of everything it reads, stopping at cleared nodes.
void NodeClearEmittedMarks(uint32_t node);
// The base classes carry no component-use mark: their clear only passes on to the sources, once
// per node in one walk from the outermost call.
void NodeInputsClearUseMarks(uint32_t node);
// Emits the sources (their first or second pass), then the node's own code, once per clear of
// the marks; 0 when any of them fails. A node met again inside its own emission (a cycle) fails.
uint8_t NodeEmitFirstPass(uint32_t node, uint32_t context);
uint8_t NodeEmitSecondPass(uint32_t node, uint32_t context);
// The first pass of the classes emitted in the second: the sources' first passes only, the node's
// own code and mark left for its second pass.
uint8_t NodeEmitFirstPassDeferred(uint32_t node, uint32_t context);
// The sampler and texture coordinate indices of a node that reads neither: -1.
int32_t NodeNoIndex(uint32_t node);

}  // namespace tarn::render
