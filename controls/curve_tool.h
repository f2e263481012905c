#pragma once
// PXCurveTool: the on-screen editor of the tone curves, over the curve model.
//
// It draws a 255 x 255 curve area (curve point (0, 0) at (20, 270), y up,
// one unit a point) with grey-scale bars along the bottom and left edges, a
// grid drawn with the exclusive-or blend, the curves of the three channels
// not being edited, and, on its curve layer, the current channel's curve with
// its points. The user drags a point, touches the curve to add one, taps a
// middle point twice quickly or drags it onto a neighbour to remove it; the
// end points move only up and down and are never removed. While a point is
// held two labels show its values and dashed lines cross at it.
//
// The delegate hears of each change once: after each handled drag step,
// after a point is added or removed by a tap, and when a touch sequence ends
// (even one that changed nothing). A cancelled sequence and the model
// operations called by the panel do not notify.
//
// Laid out for a 300 x 280 frame; the bars and the labels reach outside the
// curve square (the labels up to 20 points left of and 10 above the control),
// so its container must not clip it. Main thread only; made with
// initWithFrame.

#include <memory>

#include "engine/curve_model.h"
#include "platform/graphics/color.h"
#include "platform/ui/control.h"

namespace ui {
class Label;
}

class PXCurveTool;

class PXCurveToolDelegate {
 public:
  virtual ~PXCurveToolDelegate() = default;
  virtual void curveToolChanged(PXCurveTool& tool) = 0;
};

// The layer of the current channel's curve, so that a drag redraws only that
// curve. It draws whatever its view draws for it.
class PXCurveLayer : public ui::View {
 public:
  explicit PXCurveLayer(const gfx::Rect& frame);
  static std::shared_ptr<PXCurveLayer> initWithView(const std::shared_ptr<PXCurveTool>& view, const gfx::Rect& frame);
  std::shared_ptr<PXCurveTool> view() const { return view_.lock(); }
  void draw(gfx::BitmapContext& context, const gfx::Rect& rect) override;

 private:
  std::weak_ptr<PXCurveTool> view_;
};

class PXCurveTool : public ui::Control, public PXCurveModel {
  struct Key {
    explicit Key() = default;
  };

 public:
  static std::shared_ptr<PXCurveTool> initWithFrame(const gfx::Rect& frame);
  PXCurveTool(Key, const gfx::Rect& frame);
  ~PXCurveTool() override;

  // Draws one curve in curve units: a soft shadow, then the colour; with
  // point marks, the current channel's points on top.
  void drawCurvesFromControlPoints_context_color_drawInteractablePoints_lineWidth(const PXCurvePoints& controlPoints,
                                                                                  gfx::BitmapContext& context,
                                                                                  const gfx::Color& color,
                                                                                  bool drawInteractablePoints,
                                                                                  double lineWidth);
  void showLabelsAtPoint(gfx::Point point);
  void hideLabels();
  // Redraws the curve layer and tells the delegate.
  void valueChanged();

  void touchesBegan(const ui::TouchSet& touches, const ui::Event& event) override;
  void touchesMoved(const ui::TouchSet& touches, const ui::Event& event) override;
  void touchesEnded(const ui::TouchSet& touches, const ui::Event& event) override;
  void touchesCancelled(const ui::TouchSet& touches, const ui::Event& event) override;

  void drawGradientBar(gfx::BitmapContext& context);
  void drawGrid(gfx::BitmapContext& context);
  void draw(gfx::BitmapContext& context, const gfx::Rect& rect) override;
  void drawCurveLayer_inContext(PXCurveLayer& layer, gfx::BitmapContext& context);

  std::shared_ptr<PXCurveToolDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<PXCurveToolDelegate> delegate) { delegate_ = std::move(delegate); }

  // The colour of a channel's curve.
  static gfx::Color channelColor(PXCurveChannel channel);

  gfx::Point curveAreaOrigin() const { return {curveAreaOriginX_, curveAreaOriginY_}; }
  int currentChooseInteractablePointIndex() const { return currentChooseInteractablePointIndex_; }
  bool drawDashLines() const { return drawDashLines_; }
  gfx::Point dashLinesCrossPoint() const { return dashLinesCrossPoint_; }
  std::shared_ptr<ui::Label> labelX() const { return labelX_; }
  std::shared_ptr<ui::Label> labelY() const { return labelY_; }
  std::shared_ptr<PXCurveLayer> curveLayer() const { return curveLayer_; }

  // Points within this distance (curve units) are in reach of a finger.
  static constexpr double kReach = 20;
  // Two taps on one middle point within this time remove it.
  static constexpr double kDoubleTapInterval = 0.3;
  static constexpr double kLabelFadeDuration = 0.2;

 protected:
  void curveModelDidChange() override;

 private:
  void setUp();
  gfx::Point toCurve(gfx::Point pointInView) const;

  double curveAreaOriginX_ = 20;
  double curveAreaOriginY_ = 270;
  int currentChooseInteractablePointIndex_ = -1;
  gfx::Point lastTouchPoint_;
  double lastTouchTime_ = 0;
  bool hasLastTouchTime_ = false;
  int lastTouchInteractablePointIndex_ = 0;
  std::shared_ptr<ui::Label> labelX_;
  std::shared_ptr<ui::Label> labelY_;
  bool drawDashLines_ = false;
  gfx::Point dashLinesCrossPoint_;
  std::shared_ptr<PXCurveLayer> curveLayer_;
  std::weak_ptr<PXCurveToolDelegate> delegate_;
};
