// Text: laying out and drawing what the interface draws most, beside the
// bare copy of the same pixels.
// - The message strip's three lines (a failure, its reason, its folder), each
//   a label of its own drawn into its bitmap, as the strip shows them.
// - A tool's labels: the slider names and values and the action bar's item
//   names of an adjustment panel, in the controls' 11 and 13 point faces.
// - One line drawn on a thread that has drawn no text before, as a worker
//   thread's first text is.
// Uses only what every version of the text layer offers (labels, measureText),
// so the same file measures an older build.

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/graphics/bitmap_context.h"
#include "platform/ui/label.h"
#include "platform/ui/screen.h"
#include "platform/ui/text.h"

namespace {

constexpr const char* kCondensed = "AvenirNextCondensed-Regular";

struct Labels {
  std::vector<std::shared_ptr<ui::Label>> labels;
  size_t pixelBytes = 0;

  void add(const std::string& text, double size, gfx::Rect frame, bool shrinks) {
    auto label = std::make_shared<ui::Label>(frame);
    label->setFont(ui::Font::named(kCondensed, size));
    label->setText(text);
    label->setTextAlignment(ui::TextAlignment::Center);
    label->setAdjustsFontSizeToFitWidth(shrinks);
    label->setMinimumScaleFactor(0.5);
    labels.push_back(label);
    pixelBytes += size_t(frame.width() * 2) * size_t(frame.height() * 2) * 4;
  }

  void draw() {
    for (const auto& label : labels) {
      label->setNeedsDisplay();
      label->displayIfNeeded();
    }
  }
};

void addStripLines(Labels& s) {
  s.add("Save Original could not be saved.", 20, gfx::makeRect(5, 3, 365, 26), true);
  s.add("The settings folder cannot be written to:", 13, gfx::makeRect(5, 29, 365, 18), true);
  s.add("~/.config/fotavia/Documents/DIY Filters/Warm Evening.qtf", 13, gfx::makeRect(5, 47, 365, 18), true);
}

void addToolLabels(Labels& s) {
  const char* names[] = {"Brightness", "Contrast", "Saturation", "Vibrance", "Temperature", "Gamma"};
  double y = 0;
  for (const char* name : names) {
    s.add(name, 13, gfx::makeRect(10, y, 90, 20), false);
    s.add("+0.35", 11, gfx::makeRect(300, y, 60, 20), false);
    y += 24;
  }
  const char* items[] = {"Reset", "Compare", "Help", "Save", "Cancel", "Confirm"};
  double x = 0;
  for (const char* item : items) {
    s.add(item, 13, gfx::makeRect(x, 200, 60, 20), false);
    x += 62;
  }
}

void runLabels(benchmark::State& state, void (*add)(Labels&)) {
  const ui::ScopedScreenOverride screen{ui::ScreenProfile{}};
  Labels labels;
  add(labels);
  labels.draw();  // the faces loaded, the bitmaps made
  for (auto _ : state) labels.draw();
  state.counters["labels"] = double(labels.labels.size());
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(labels.pixelBytes));
}

void BM_TextStripThreeLines(benchmark::State& state) { runLabels(state, addStripLines); }
BENCHMARK(BM_TextStripThreeLines)->Unit(benchmark::kMicrosecond);

void BM_TextToolLabels(benchmark::State& state) { runLabels(state, addToolLabels); }
BENCHMARK(BM_TextToolLabels)->Unit(benchmark::kMicrosecond);

void BM_TextMeasureOneLabel(benchmark::State& state) {
  const ui::Font font = ui::Font::named(kCondensed, 13);
  for (auto _ : state) benchmark::DoNotOptimize(ui::measureText("Temperature", font));
}
BENCHMARK(BM_TextMeasureOneLabel)->Unit(benchmark::kMicrosecond);

// The yardstick: copying as many pixels as the labels above hold.
void copyPass(benchmark::State& state, size_t bytes) {
  std::vector<unsigned char> from(bytes, 1), to(bytes);
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), bytes);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}

size_t pixelBytesOf(void (*add)(Labels&)) {
  Labels labels;
  add(labels);
  return labels.pixelBytes;
}

void BM_CopyPassStripPixels(benchmark::State& state) { copyPass(state, pixelBytesOf(addStripLines)); }
BENCHMARK(BM_CopyPassStripPixels)->Unit(benchmark::kMicrosecond);

void BM_CopyPassToolLabelPixels(benchmark::State& state) { copyPass(state, pixelBytesOf(addToolLabels)); }
BENCHMARK(BM_CopyPassToolLabelPixels)->Unit(benchmark::kMicrosecond);

// A thread's first text: whatever fonts a thread sets up before its first
// line, and the line.
void BM_TextFirstLineOnANewThread(benchmark::State& state) {
  for (auto _ : state) {
    std::thread worker([] {
      auto context = gfx::BitmapContext::create(240, 40, gfx::PixelLayout::RGBAPremultiplied);
      context->scaleCTM(2, 2);
      const ui::Font font = ui::Font::named(kCondensed, 13);
      ui::drawText(*context, "Temperature", font, gfx::makeRect(0, 0, 120, 20), ui::TextAlignment::Center,
                   gfx::Color::white(0));
      benchmark::DoNotOptimize(context->pixelData());
    });
    worker.join();
  }
}
BENCHMARK(BM_TextFirstLineOnANewThread)->Unit(benchmark::kMicrosecond);

}  // namespace
