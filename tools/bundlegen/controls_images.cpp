/*
 * Paints the controls' pictures in layers, later shapes covering earlier ones, and passes each
 * painter to addPicture, which runs it once per scale and appends the PNGs to the caller's list.
 * Painters with a fixed look take only the context; timer, bolt and the pictograms take a further
 * value, so that one shape serves several pictures. addStateImages uses this to turn one pictogram
 * into three files that differ only in colour.
 */
#include "tools/bundlegen/controls_images.h"

#include <functional>
#include <string>

#include "platform/graphics/bitmap_context.h"
#include "tools/bundlegen/drawing.h"

namespace bundlegen {
namespace {

const Color kWhite = Color::white(1);
const Color kAccent = Color::rgb(0.17255, 0.79608, 1.0);  // the discrete-tick blue of the sliders
const Color kAlert = Color::rgb(0.93, 0.26, 0.22);

// ---- The controls' own pictures

void sliderThumb(BitmapContext& c) {
  // A translucent black disc, 1 point lower than the white one drawn over it, so that only a thin
  // crescent shows below as the thumb's shadow.
  c.setFillColor(Color::white(0, 0.35));
  c.fillEllipseInRect(makeRect(2, 3, 20, 20));
  c.setFillColor(kWhite);
  c.fillEllipseInRect(makeRect(2, 2, 20, 20));
  c.setStrokeColor(Color::white(0.72));
  c.setLineWidth(0.75);
  c.strokeEllipseInRect(makeRect(2.4, 2.4, 19.2, 19.2));
}

void choosedMark(BitmapContext& c) {
  c.setFillColor(kAccent);
  c.fillEllipseInRect(makeRect(1, 1, 16, 16));
  c.setStrokeColor(kWhite);
  c.setLineWidth(1.25);
  c.strokeEllipseInRect(makeRect(1.6, 1.6, 14.8, 14.8));
  strokePolyline(c, {{5, 9.3}, {7.8, 12}, {13, 6.2}}, kWhite, 2);
}

void missingIcon(BitmapContext& c) {
  c.setStrokeColor(Color::white(0.6));
  c.setLineWidth(1.5);
  c.beginPath();
  c.addRoundedRect(makeRect(7, 7, 26, 26), 5);
  c.strokePath();
  strokePolyline(c, {{20, 13}, {20, 22}}, kAlert, 3);
  c.setFillColor(kAlert);
  c.fillEllipseInRect(makeRect(18.25, 25.25, 3.5, 3.5));
}

// Small enough to sit on a label's edge without covering its first letter: the labels keep 5 points of padding.
void newMark(BitmapContext& c) {
  c.setFillColor(kAlert);
  c.fillEllipseInRect(makeRect(0.5, 0.5, 7, 7));
  c.setStrokeColor(kWhite);
  c.setLineWidth(1);
  // The stroke is centred on its path, so a width of 1 round the box from 0.5 to 7.5 reaches from
  // 0 to 8, the whole picture; anything larger would be cut off.
  c.strokeEllipseInRect(makeRect(0.5, 0.5, 7, 7));
}

void chooseBack(BitmapContext& c) {
  c.setFillColor(Color::rgb(kAccent.r, kAccent.g, kAccent.b, 0.3));
  c.fillEllipseInRect(makeRect(2, 2, 36, 36));
  c.setStrokeColor(Color::rgb(kAccent.r, kAccent.g, kAccent.b, 0.9));
  c.setLineWidth(1.5);
  // Inset by 0.75, half the line width, so the ring's outer side falls on the edge of the disc, at
  // 2 and 38.
  c.strokeEllipseInRect(makeRect(2.75, 2.75, 34.5, 34.5));
}

// ---- The camera's timer and flash items, 40 points square

void stopwatch(BitmapContext& c, const Color& color) {
  c.setStrokeColor(color);
  c.setLineWidth(2);
  c.strokeEllipseInRect(makeRect(10.5, 12.5, 19, 19));
  strokePolyline(c, {{17, 8.5}, {23, 8.5}}, color, 2);
  strokePolyline(c, {{20, 8.5}, {20, 12.5}}, color, 2);
  strokePolyline(c, {{28, 13}, {30, 11}}, color, 2);
}

// An empty string draws hands from the dial's centre (20, 22), one up and one to the right.
// Otherwise the text is centred in the dial's own box, at size 9 instead of 11 once it has two
// characters, as "10" does.
void timer(BitmapContext& c, const std::string& seconds) {
  stopwatch(c, kWhite);
  if (seconds.empty()) {
    strokePolyline(c, {{20, 22}, {20, 16}}, kWhite, 2);
    strokePolyline(c, {{20, 22}, {24, 22}}, kWhite, 2);
  } else {
    drawCentredText(c, seconds, seconds.size() > 1 ? 9 : 11, makeRect(10.5, 12.5, 19, 19), kWhite);
  }
}

void bolt(BitmapContext& c, double dx, const Color& color) {
  c.setFillColor(color);
  c.beginPath();
  addPolyline(c, {{22 + dx, 7}, {12 + dx, 22}, {19 + dx, 22}, {17 + dx, 33}, {28 + dx, 17}, {21 + dx, 17}}, true);
  c.fillPath();
}

void flashAuto(BitmapContext& c) {
  // Moved 3 points left to make room for the letter: at y = 22 the bolt's right edge is then near
  // x = 21.6, clear of the text box that starts at 24.
  bolt(c, -3, kWhite);
  drawCentredText(c, "A", 10, makeRect(24, 22, 12, 12), kWhite);
}

void flashOn(BitmapContext& c) { bolt(c, 0, Color::rgb(1, 0.84, 0.2)); }

void flashOff(BitmapContext& c) {
  bolt(c, 0, kWhite);
  // The dark line goes first and is 2 points wider, leaving a 1-point rim on either side that sets
  // the white slash off from the white bolt.
  strokePolyline(c, {{10, 8}, {30, 32}}, Color::white(0, 0.8), 4);
  strokePolyline(c, {{10, 8}, {30, 32}}, kWhite, 2);
}

void flashTorch(BitmapContext& c) {
  c.beginPath();
  addPolyline(c, {{14, 17}, {26, 17}, {23, 22}, {23, 33}, {17, 33}, {17, 22}}, true);
  roundStroke(c, kWhite, 2);
  strokePolyline(c, {{20, 11}, {20, 7}}, Color::rgb(1, 0.84, 0.2), 2);
  strokePolyline(c, {{13, 13}, {10.5, 10.5}}, Color::rgb(1, 0.84, 0.2), 2);
  strokePolyline(c, {{27, 13}, {29.5, 10.5}}, Color::rgb(1, 0.84, 0.2), 2);
}

// ---- Toolbar buttons: one pictogram in three states

using Pictogram = std::function<void(BitmapContext& c, const Color& color)>;

void cameraPictogram(BitmapContext& c, const Color& color) {
  c.setStrokeColor(color);
  c.setLineWidth(2);
  c.beginPath();
  c.addRoundedRect(makeRect(7, 13, 26, 18), 3.5);
  c.strokePath();
  // The raised part is an open line whose ends rest on the body's top edge at y = 13. It leaves
  // the same colour and width set, which the lens below relies on.
  strokePolyline(c, {{15, 13}, {17, 9.5}, {23, 9.5}, {25, 13}}, color, 2);
  c.strokeEllipseInRect(makeRect(15, 16.5, 10, 10));
}

void photoPictogram(BitmapContext& c, const Color& color) {
  c.setStrokeColor(color);
  c.setLineWidth(2);
  c.beginPath();
  c.addRoundedRect(makeRect(8, 10, 24, 20), 2.5);
  c.strokePath();
  strokePolyline(c, {{9, 27}, {16, 19}, {21, 24}, {24, 21}, {31, 27}}, color, 2);
  c.setFillColor(color);
  c.fillEllipseInRect(makeRect(24, 13, 4, 4));
}

// For "camera" this adds camera_normal, camera_down and camera_disable, each at both scales. The
// lambdas may capture by reference because addPicture runs the painter before it returns and does
// not keep it.
void addStateImages(std::vector<GeneratedFile>& files, const std::string& name, const Pictogram& pictogram) {
  const gfx::Size size{40, 40};
  addPicture(files, name + "_normal", size, [&](BitmapContext& c) { pictogram(c, kWhite); });
  addPicture(files, name + "_down", size, [&](BitmapContext& c) { pictogram(c, kAccent); });
  addPicture(files, name + "_disable", size, [&](BitmapContext& c) { pictogram(c, Color::white(1, 0.3)); });
}

}  // namespace

void addControlsImages(std::vector<GeneratedFile>& files) {
  addPicture(files, "slider_thumb", {24, 24}, sliderThumb);
  addPicture(files, "choosedmark", {18, 18}, choosedMark);
  addPicture(files, "res_error", {40, 40}, missingIcon);
  addPicture(files, "newmark", {8, 8}, newMark);
  addPicture(files, "cam_choose_back", {40, 40}, chooseBack);

  addPicture(files, "cam_timer", {40, 40}, [](BitmapContext& c) { timer(c, ""); });
  for (const char* seconds : {"3", "5", "7", "10"}) {
    addPicture(files, std::string("cam_timer_") + seconds, {40, 40}, [seconds](BitmapContext& c) { timer(c, seconds); });
  }
  addPicture(files, "cam_flash_auto", {40, 40}, flashAuto);
  addPicture(files, "cam_flash_on", {40, 40}, flashOn);
  addPicture(files, "cam_flash_off", {40, 40}, flashOff);
  addPicture(files, "cam_flash_torch", {40, 40}, flashTorch);

  addStateImages(files, "camera", cameraPictogram);
  addStateImages(files, "photo", photoPictogram);
}

}  // namespace bundlegen
