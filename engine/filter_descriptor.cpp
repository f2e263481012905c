/*
 * Feeds the rows of a descriptor table into the class registry and the GPU-condition registry, and
 * copies one row's parameters and names onto a filter.
 */
#include "engine/filter_descriptor.h"

#include <string>

#include "engine/filter.h"
#include "engine/gpu_support.h"
#include "platform/foundation/class_registry.h"
#include "platform/foundation/localized.h"

void registerFilterDescriptors(std::span<const PXFilterDescriptor> rows) {
  for (const PXFilterDescriptor& row : rows) {
    if (row.className.empty() || !row.make) continue;
    fnd::ClassRegistry<PXFilter>::shared().add(std::string(row.className), row.make);
    if (row.gpuSupported) registerFilterGPUSupported(std::string(row.className), row.gpuSupported);
  }
}

void PXFilter::applyDescriptor(const PXFilterDescriptor& row) {
  declareParameters(row.parameters);
  if (!row.internalName.empty()) setInternalName(row.internalName);
  // displayName is a string-table key, so it is looked up here; an empty one leaves the filter's
  // name alone.
  if (!row.displayName.empty()) setName(fnd::localizedString(row.displayName));
}
