// A render still queued when the program ends runs to its end before main
// returns, as fotavia's main ends (dispatch::finishQueues), not while the
// statics it uses are destroyed. Made as the program makes them: the render
// queue before GL, so GL's state is made after the queue and destroyed
// before it. The render waits until its queue takes no more work, the latest
// moment it could run; under AddressSanitizer a render that runs after main
// reads GL's state after it was freed, and the run fails.

#include <atomic>
#include <cstdio>
#include <memory>
#include <thread>

#include "engine/core_data_manager.h"
#include "engine/texture.h"
#include "platform/dispatch/queue.h"
#include "platform/gl/gl.h"
#include "platform/gl/target.h"

namespace {

std::atomic<bool> rendered{false};  // never destroyed: read after main too, without the fix

}  // namespace

int main() {
  const std::shared_ptr<dispatch::Queue>& queue = filterQueue();
  PXCoreDataManager::sharedSingleton().initOpenGLES();
  if (!uiGLContext()) {
    std::fputs("exit_order: no GL context\n", stderr);
    return 1;
  }
  queue->async([q = queue.get()] {
    while (!q->isClosing()) std::this_thread::yield();
  });
  queue->async([] {
    if (!useBackgroundGLContext()) return;
    // Two textures, and the one copied into the other where GL can.
    auto from = PXTexture::initWithSize_internalFormat_format_type_data_wrapMode({64, 64}, GL_RGBA, GL_RGBA,
                                                                                GL_UNSIGNED_BYTE, nullptr, GL_CLAMP_TO_EDGE);
    auto to = PXTexture::initWithSize_internalFormat_format_type_data_wrapMode({64, 64}, GL_RGBA, GL_RGBA,
                                                                              GL_UNSIGNED_BYTE, nullptr, GL_CLAMP_TO_EDGE);
    if (!from || !to) return;
    if (gl::canCopyTextureRegions()) gl::copyTextureRegion(from->texture(), 0, 0, to->texture(), 0, 0, 32, 32);
    glFinish();
    clearCurrentGLContext();
    rendered = true;
  });
  dispatch::finishQueues();  // what fotavia's main does before it returns
  if (!rendered) {
    std::fputs("exit_order: the queued render had not run when main returned\n", stderr);
    return 1;
  }
  std::puts("exit_order: the queued render ran before main returned");
  return 0;
}
