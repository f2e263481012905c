#pragma once
// ui::DisplayLink: a callback once a frame, 60 times a second of the clock,
// on the main queue. Frames fall on the clock's 1/60 s grid (frame k at
// k/60 s), so a virtual clock advanced by one second gives exactly 60 ticks;
// on the real clock a late frame skips the ones it missed.
//
// The link keeps running (and keeps its callback) until invalidate(), as the
// run loop would hold it: a callback that captures its owner must be broken
// with invalidate(). Main thread only.

#include <cstdint>
#include <functional>
#include <memory>

namespace dispatch {
class Timer;
}

namespace ui {

class DisplayLink : public std::enable_shared_from_this<DisplayLink> {
 public:
  using Callback = std::function<void(DisplayLink& link)>;

  // Starts at once (the first tick is the next frame of the grid). A null
  // callback yields nullptr (logged).
  static std::shared_ptr<DisplayLink> create(Callback callback);
  ~DisplayLink();
  DisplayLink(const DisplayLink&) = delete;
  DisplayLink& operator=(const DisplayLink&) = delete;

  bool isPaused() const { return paused_; }
  // A paused link skips frames until resumed.
  void setPaused(bool paused);
  // Stops the link for good and releases the callback.
  void invalidate();
  bool isValid() const { return valid_; }

  // Clock time (seconds) of the frame being delivered (of the last one,
  // outside the callback).
  double timestamp() const { return timestamp_; }
  // Time between frames.
  double duration() const { return 1.0 / kFramesPerSecond; }

  static constexpr int kFramesPerSecond = 60;

  struct Key {
   private:
    Key() = default;
    friend class DisplayLink;
  };
  DisplayLink(Key, Callback callback);

 private:
  void scheduleNextFrame();
  void tick();

  Callback callback_;
  std::weak_ptr<dispatch::Timer> timer_;  // the clock holds it
  bool paused_ = false;
  bool valid_ = true;
  double timestamp_ = 0;
};

}  // namespace ui
