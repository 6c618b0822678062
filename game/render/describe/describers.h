// The describers of the render resources: Describe members (class-table slot 26) of fifteen
// definition classes, each appending its object's share of a description to a ShaderGenContext
// and returning 1. They are reached only through the class tables.
#pragma once

#include <cstdint>

namespace tarn::render {

uint32_t DescribeLinkNode(uint32_t object, uint32_t context);
uint32_t DescribeWideNode(uint32_t object, uint32_t context);
uint32_t DescribePairNode(uint32_t object, uint32_t context);
uint32_t DescribeTripleNode(uint32_t object, uint32_t context);
uint32_t DescribeMixedNode(uint32_t object, uint32_t context);
uint32_t DescribeAllocNode(uint32_t object, uint32_t context);
uint32_t DescribeNameOnlyNode(uint32_t object, uint32_t context);
uint32_t DescribePairNodeB(uint32_t object, uint32_t context);
uint32_t DescribeNamedNode(uint32_t object, uint32_t context);
uint32_t DescribeNamedNodeB(uint32_t object, uint32_t context);
uint32_t DescribeNamedNodeC(uint32_t object, uint32_t context);
uint32_t DescribeNamedNodeD(uint32_t object, uint32_t context);
uint32_t DescribeAllocNodeB(uint32_t object, uint32_t context);
uint32_t DescribeAllocNodeC(uint32_t object, uint32_t context);
uint32_t DescribeFullNode(uint32_t object, uint32_t context);

}  // namespace tarn::render
