#include "platform/ui/display_link.h"

#include "platform/dispatch/clock.h"
#include "platform/dispatch/queue.h"
#include "platform/dispatch/timer.h"
#include "platform/foundation/log.h"

namespace ui {
namespace {

// Frame k of the grid, in nanoseconds of the clock: k / 60 s, rounded down.
int64_t frameTime(int64_t k) {
  return int64_t((__int128(k) * 1'000'000'000) / DisplayLink::kFramesPerSecond);
}

}  // namespace

std::shared_ptr<DisplayLink> DisplayLink::create(Callback callback) {
  if (!callback) {
    fnd::log("ui: a display link needs a callback");
    return nullptr;
  }
  auto link = std::make_shared<DisplayLink>(Key{}, std::move(callback));
  link->scheduleNextFrame();
  return link;
}

DisplayLink::DisplayLink(Key, Callback callback) : callback_(std::move(callback)) {}

DisplayLink::~DisplayLink() {
  if (auto timer = timer_.lock()) timer->invalidate();
}

void DisplayLink::scheduleNextFrame() {
  // One frame pending at a time, however pausing and resuming interleave.
  if (auto pending = timer_.lock()) pending->invalidate();
  const int64_t now = dispatch::now().count();
  int64_t k = int64_t((__int128(now) * kFramesPerSecond) / 1'000'000'000);
  while (frameTime(k) <= now) ++k;
  const dispatch::Nanoseconds wait{frameTime(k) - now};
  // The timer's block holds the link until the frame: the link runs while
  // it is valid, whoever else holds it.
  timer_ = dispatch::Timer::schedule(dispatch::mainQueue(), dispatch::toSeconds(wait), 0,
                                     [self = shared_from_this()] { self->tick(); });
}

void DisplayLink::tick() {
  if (!valid_ || paused_) return;
  timestamp_ = dispatch::nowSeconds();
  Callback callback = callback_;  // it may invalidate the link
  callback(*this);
  if (valid_ && !paused_) scheduleNextFrame();
}

void DisplayLink::setPaused(bool paused) {
  if (!valid_ || paused == paused_) return;
  paused_ = paused;
  if (paused) {
    if (auto timer = timer_.lock()) timer->invalidate();
    timer_.reset();
  } else {
    scheduleNextFrame();
  }
}

void DisplayLink::invalidate() {
  if (!valid_) return;
  valid_ = false;
  if (auto timer = timer_.lock()) timer->invalidate();
  timer_.reset();
  callback_ = nullptr;
}

}  // namespace ui
