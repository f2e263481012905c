// The GL half of PXDIYFilter::process: the mix back toward the input needs
// the image wrapper, which lives with GL, while the DIY filter itself lives
// in the GL-free model library (so files can be read without a GPU).

#include "engine/diy_filter.h"
#include "engine/image_wrapper.h"

namespace {

void blendChainWithInput(PXImageWrapper& image, float alpha, PXDIYFilter& filter) {
  const std::shared_ptr<PXImageWrapper> input = image.clone();
  filter.processChain(image);
  image.blendWithOriginal_alpha(*input, alpha);
}

}  // namespace

void registerDIYFilterBlend() { PXDIYFilter::setBlendFunction(&blendChainWithInput); }
