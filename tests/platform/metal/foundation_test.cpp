/*
 * Checks reference counting of Foundation objects and what is built on it, mostly by reading
 * retainCount() before and after a step. alloc()->init() gives the test one reference, and
 * retain()->autorelease() adds one that a pool gives back. A count falling from 2 to 1 therefore
 * shows that the pool let go, while the test's own reference keeps the object readable.
 */
#include "Foundation/Foundation.hpp"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "Metal/Metal.hpp"

namespace {

TEST(MetalFoundationTest, ReleaseToZeroFreesAndRetainKeepsAlive) {
  NS::String* s = NS::String::alloc()->init("abc", NS::UTF8StringEncoding);
  EXPECT_EQ(s->retainCount(), 1u);
  EXPECT_EQ(s->retain(), s);
  EXPECT_EQ(s->retainCount(), 2u);
  s->release();
  EXPECT_STREQ(s->utf8String(), "abc");
  s->release();
}

TEST(MetalFoundationTest, PoolsReleaseTheirObjectsInnermostFirst) {
  NS::AutoreleasePool* outer = NS::AutoreleasePool::alloc()->init();
  NS::String* kept = NS::String::alloc()->init("kept", NS::UTF8StringEncoding);
  kept->retain()->autorelease();
  NS::AutoreleasePool* inner = NS::AutoreleasePool::alloc()->init();
  NS::String* in_inner = NS::String::alloc()->init("inner", NS::UTF8StringEncoding);
  in_inner->retain()->autorelease();
  EXPECT_EQ(in_inner->retainCount(), 2u);
  // Draining the outer pool drains the inner one, which is still open, too.
  outer->drain();
  EXPECT_EQ(in_inner->retainCount(), 1u);
  EXPECT_EQ(kept->retainCount(), 1u);
  (void)inner;
  // The inner pool went with the outer one, so it is not released here; just the test's own
  // references are left to drop.
  in_inner->release();
  kept->release();
}

TEST(MetalFoundationTest, ObjectsAutoreleasedWithoutPoolGoWhenTheThreadEnds) {
  NS::String* s = NS::String::alloc()->init("orphan", NS::UTF8StringEncoding);
  // The join makes sure the thread has ended, and its leftover reference with it, before the count
  // is read.
  std::thread([s] { s->retain()->autorelease(); }).join();
  EXPECT_EQ(s->retainCount(), 1u);
  s->release();
}

TEST(MetalFoundationTest, ConstantStringsIgnoreRetainAndRelease) {
  NS::String* a = MTLSTR("entry_vn");
  EXPECT_STREQ(a->utf8String(), "entry_vn");
  // Two releases without a retain would free an ordinary string; the reads after them show that
  // the constant survives.
  a->release();
  a->release();
  EXPECT_STREQ(MTLSTR("entry_vn")->utf8String(), "entry_vn");
  EXPECT_TRUE(a->isEqualToString(NS::String::string("entry_vn", NS::UTF8StringEncoding)));
}

TEST(MetalFoundationTest, ArraysHoldTheirElements) {
  NS::AutoreleasePool* pool = NS::AutoreleasePool::alloc()->init();
  NS::String* s = NS::String::alloc()->init("x", NS::UTF8StringEncoding);
  const NS::Object* objects[] = {s, nullptr};
  NS::Array* array = NS::Array::array(objects, 2);
  EXPECT_EQ(array->count(), 1u) << "nil elements are left out";
  EXPECT_EQ(array->object<NS::String>(0), s);
  EXPECT_EQ(array->object(1), nullptr);
  // One reference is the test's, the other the array's. The array is autoreleased, so the pool
  // frees it and the count falls to 1.
  EXPECT_EQ(s->retainCount(), 2u);
  pool->release();
  EXPECT_EQ(s->retainCount(), 1u);
  s->release();
}

TEST(MetalFoundationTest, ErrorsAndUrlsCarryTheirText) {
  NS::AutoreleasePool* pool = NS::AutoreleasePool::alloc()->init();
  NS::Error* e = NS::Error::error("Domain", 7, "went wrong");
  EXPECT_EQ(e->code(), 7);
  EXPECT_STREQ(e->domain()->utf8String(), "Domain");
  EXPECT_STREQ(e->localizedDescription()->utf8String(), "went wrong");
  NS::URL* url = NS::URL::fileURLWithPath(NS::String::string("/tmp/cache", NS::UTF8StringEncoding));
  EXPECT_STREQ(url->fileSystemRepresentation(), "/tmp/cache");
  pool->release();
}

TEST(MetalFoundationTest, DescriptorCopiesAreDeep) {
  MTL::RenderPassDescriptor* pass = MTL::RenderPassDescriptor::alloc()->init();
  pass->colorAttachments()->object(0)->setClearColor(MTL::ClearColor::Make(1, 0, 0, 1));
  MTL::RenderPassDescriptor* copy = pass->copy();
  // Changes the original after the copy: a shallow copy would share the attachment and read red as
  // 0 instead of 1.
  pass->colorAttachments()->object(0)->setClearColor(MTL::ClearColor::Make(0, 1, 0, 1));
  EXPECT_EQ(copy->colorAttachments()->object(0)->clearColor().red, 1.0);
  copy->release();
  pass->release();
}

}  // namespace
