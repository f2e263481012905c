#pragma once
// ui::HeadlessHost: a host without a window system. The screen is an
// offscreen target of the main screen profile's size in pixels (points x
// scale), on the context it is handed, whatever platform the GL display was
// opened on (the surfaceless one unless a desktop host opened X11). Touches
// are synthetic (Host::tap and the like) and time is whatever clock is
// installed: advance() steps it, virtual or real, and shows a frame when
// one is due. Main thread only.

#include <memory>

#include "platform/gl/target.h"
#include "platform/ui/host.h"
#include "platform/ui/screen.h"

namespace ui {

class HeadlessHost final : public Host {
 public:
  // A host for the main screen profile in force now, drawing with the
  // context (the UI context). The screen target is made at the first frame
  // drawn with GL. Without a context, see Host::setGLStarter.
  static std::unique_ptr<HeadlessHost> create(std::shared_ptr<gl::Context> context);
  ~HeadlessHost() override;

  int pixelWidth() const override { return width_; }
  int pixelHeight() const override { return height_; }
  double pixelsPerPoint() const override { return profile_.scale; }

  // Lets `seconds` of clock time pass while serving the main queue (on a
  // virtual clock this steps it exactly), then shows a frame when one is
  // due.
  void advance(double seconds);

  // The last frame shown, read back without composing a new one: what a
  // person would be looking at now. nullptr (logged) before the first frame.
  std::shared_ptr<gfx::Image> shownFrame();

  // The offscreen screen keeps each frame, so a frame draws only what
  // changed since the last (CompositorTarget::bufferAge). Off, each frame is
  // drawn whole, as in a window whose driver keeps nothing between frames.
  bool keepsFrames() const { return keepsFrames_; }
  void setKeepsFrames(bool keeps) { keepsFrames_ = keeps; }

 protected:
  bool beginFrame(CompositorTarget& target) override;
  bool endFrame() override { return true; }
  bool describeCPUScreen(CompositorTarget& target) override;
  bool showCPUFrame(const std::shared_ptr<gfx::Image>& frame) override;

 private:
  HeadlessHost() = default;

  ScreenProfile profile_;
  int width_ = 0;
  int height_ = 0;
  std::shared_ptr<gl::OffscreenTarget> screen_;
  bool keepsFrames_ = true;
  // The last frame drawn on the CPU, until one is drawn with GL.
  std::shared_ptr<gfx::Image> cpuScreen_;
};

}  // namespace ui
