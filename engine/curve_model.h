#pragma once
// The tone-curve model: a few user points per channel, a smooth chain of
// cubic Bezier segments through them, and the 256-entry maps sampled from it.
//
// Points are in curve units: x is the input level, y the output level, both
// 0..255. A channel list holds at least two points in increasing x; the
// first and the last are the curve's ends. Control points come four per
// segment: start, first handle, second handle, end.
//
// The model needs no view and no main thread: the fade filter builds one on
// the render queue, and the on-screen curve editor derives from it. One
// instance belongs to one thread at a time; there is no shared state.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/graphics/geometry.h"

using PXCurveChannel = int32_t;
inline constexpr PXCurveChannel PXCurveChannelAll = 0;  // the master curve, applied after the colour curves
inline constexpr PXCurveChannel PXCurveChannelRed = 1;
inline constexpr PXCurveChannel PXCurveChannelGreen = 2;
inline constexpr PXCurveChannel PXCurveChannelBlue = 3;
inline constexpr int PXCurveChannelCount = 4;

// Suffixes of parameter names and file sections split by channel, in channel order.
inline constexpr std::array<const char*, PXCurveChannelCount> PXCurveChannelSuffixes = {"all", "red", "green",
                                                                                        "blue"};

// Bytes of one channel map and of the colour map (entry i at 4i: red, green,
// blue and master map[i]).
inline constexpr int PXCurveChannelMapSize = 256;
inline constexpr int PXCurveColorMapSize = 1024;

using PXCurvePoints = std::vector<gfx::Point>;
// The most points a channel can hold: the editor keeps a channel's points
// at least one level apart in x from 0 to 255, so no curve it makes has
// more. Readers refuse longer lists, whose maps would cost a thousand
// samples a segment.
inline constexpr size_t PXCurveMaxInteractablePoints = 256;
// A channel's list as an object of its own: whoever holds it sees the
// model's later changes to it (the editor keeps the current one).
using PXCurvePointList = std::shared_ptr<PXCurvePoints>;

// One saved custom curve, as the curve panel reads it from a file.
class PXCurveData {
 public:
  PXCurveData();

  std::optional<std::string> name;                          // none until the panel sets it
  std::array<PXCurvePointList, PXCurveChannelCount> curves;  // four empty lists, indexed by channel
};

class PXCurveModel {
 public:
  // Every channel [(0, 0), (255, 255)], channel 0 current, no control points.
  PXCurveModel();
  virtual ~PXCurveModel();
  PXCurveModel(const PXCurveModel&) = delete;
  PXCurveModel& operator=(const PXCurveModel&) = delete;

  PXCurveChannel currentCurveChannel() const { return currentCurveChannelIndex_; }
  // A channel outside 0..3 is refused with a log line and changes nothing.
  void setCurrentCurveChannel(PXCurveChannel channel);

  // Every channel back to [(0, 0), (255, 255)], refilling the same list
  // objects; the current channel stays.
  void reset();

  // Clears out and fills it with the 4(n - 1) control points of the n points
  // of in; fewer than two points give none.
  static void generateControlPoints_fromInteractablePoints(PXCurvePoints& out, const PXCurvePoints& in);

  // The channel's 256-entry map. False, with a log line and the map left as
  // it was, for a channel outside 0..3.
  bool getCurveChannel_colorMap(PXCurveChannel channel, uint8_t* map) const;
  // The 1024-byte colour map of all four channels.
  void getColorMap(uint8_t* colorMap) const;

  // Stores a copy of points for the channel, so later changes to the
  // caller's list do not reach the model; the channel's previous list object
  // is no longer the model's. A channel outside 0..3 is refused with a log line.
  void setInteractablePoints_ofCurveChannel(const PXCurvePoints& points, PXCurveChannel channel);
  // The channel's own list, not a copy; nullptr, with a log line, for a
  // channel outside 0..3.
  PXCurvePointList getInteractablePointsOfCurveChannel(PXCurveChannel channel) const;

  // The current channel's own list (what the editor shows and edits).
  const PXCurvePointList& currentInteractablePoints() const { return currentInteractablePointsArray_; }
  // The current channel's control points as the editor last generated them
  // for drawing; empty until then.
  PXCurvePoints& currentCurveControlPoints() { return currentCurveControlPointsArray_; }
  const PXCurvePoints& currentCurveControlPoints() const { return currentCurveControlPointsArray_; }

 protected:
  // Called after every change of the model (channel, reset, new points):
  // the on-screen editor redraws; the model alone does nothing.
  virtual void curveModelDidChange() {}

 private:
  static bool isChannel(PXCurveChannel channel, const char* operation);

  std::array<PXCurvePointList, PXCurveChannelCount> interactablePointsArray_;
  PXCurveChannel currentCurveChannelIndex_ = PXCurveChannelAll;
  PXCurvePointList currentInteractablePointsArray_;
  PXCurvePoints currentCurveControlPointsArray_;
};
