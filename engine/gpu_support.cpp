/*
 * Stores a support test per class name in the shared class registry, as a factory whose product
 * carries the test to the query.
 */
#include "engine/gpu_support.h"

#include "platform/foundation/class_registry.h"

namespace {

struct GPUSupportTest {
  std::function<bool()> test;
};

}  // namespace

void registerFilterGPUSupported(std::string className, std::function<bool()> test) {
  fnd::ClassRegistry<GPUSupportTest>::shared().add(std::move(className), [test = std::move(test)] {
    return std::make_shared<GPUSupportTest>(GPUSupportTest{test});
  });
}

bool filterClassGPUSupported(std::string_view className) {
  const auto entry = fnd::ClassRegistry<GPUSupportTest>::shared().make(className);
  // An empty function also counts as supported; calling it would throw.
  return !entry || !entry->test || entry->test();
}
