// The frames, to be read beside BM_CopyPass of the same run: every frame
// kind at a 640-wide preview and at 12 megapixels, rendered as an export
// renders them (inside a chain render, so a square frame's 2D mask is drawn
// every time), and the panning preview, where the kept mask is reused.

#include <functional>
#include <memory>
#include <string_view>

#include "bench/bench_support.h"
#include "engine/diy_filter.h"
#include "engine/image_wrapper.h"
#include "engine/filter.h"
#include "filters/frame/frame2.h"
#include "filters/frame/frame2_masks.h"
#include "filters/frame/frame2_strips.h"
#include "filters/register_filters.h"

namespace {

void atFramePreviewAndTwelveMegapixels(benchmark::internal::Benchmark* benchmark) {
  benchmark->ArgNames({"w", "h"})->Unit(benchmark::kMillisecond)->UseRealTime();
  benchmark->Args({640, 480});
  benchmark->Args({benchsupport::kTwelveMegapixelWidth, benchsupport::kTwelveMegapixelHeight});
}

void setFrame(PXFrame2Filter& filter, const benchmark::State& state, PXFrameType type) {
  registerAllFilterClasses();
  auto& c = *filter.parameterValueContainer();
  c.setIntValue_forParameter(type, PXFrame2Filter::kFrameType);
  c.setFloatValue_forParameter(1, PXFrame2Filter::kZoomScale);
  c.setFloatValue_forParameter(1, PXFrame2Filter::kInitZoomScale);
  c.setFloatValue_forParameter(0, PXFrame2Filter::kContentOffsetX);
  c.setFloatValue_forParameter(0, PXFrame2Filter::kContentOffsetY);
  c.setFloatValue_forParameter(static_cast<float>(benchsupport::width(state)), PXFrame2Filter::kPreviewImageWidth);
  c.setFloatValue_forParameter(0.6f, PXFrame2Filter::kFactor);
  const float lilac[3] = {0.8f, 0.7f, 0.95f};
  c.setFloat32CArrayValue_count_forParameter(lilac, 3, PXFrame2Filter::kColor);
}

void setPatternColours(PXFilterParameterValueContainer& c) {
  const float background[4] = {0.98f, 0.95f, 0.88f, 1};
  const float colours[8] = {0.85f, 0.25f, 0.3f, 1, 0.2f, 0.35f, 0.6f, 1};
  c.setFloat32CArrayValue_count_forParameter(background, 4, PXFrameSquareFilter::kBackgroundColor);
  c.setFloat32CArrayValue_count_forParameter(colours, 8, PXFrameSquareFilter::kPatternColor);
  c.setIntValue_forParameter(2, PXFrameSquareFilter::kPatternColorCount);
}

// A heart cut-out over a pattern of small hearts in two colours.
void setHeartPattern(PXFrameSquareFilter& filter, const benchmark::State& state) {
  setFrame(filter, state, framePattern);
  auto& c = *filter.parameterValueContainer();
  c.setStringValue_forParameter("shapeHeart", PXFrameSquareFilter::kShapeName);
  c.setStringValue_forParameter("pattern_shapeHeart_40_distributionCross_20", PXFrameSquareFilter::kPatternName);
  setPatternColours(c);
}

// As an export runs it: nothing kept from one render to the next. One
// untimed render first, as in a session: the pools then hold memory of the
// sizes the frame uses, and the programs are compiled.
void runAsExport(benchmark::State& state, PXFilter& filter) {
  PXSetRenderingChainOnThisThread(true);
  benchsupport::runFilterOnPhoto(state, filter, /*warmUp=*/true);
  PXSetRenderingChainOnThisThread(false);
}

void BM_Frame2SquareCircleSolid(benchmark::State& state) {
  PXFrameSquareFilter filter;
  setFrame(filter, state, frameSolidColor);
  filter.parameterValueContainer()->setStringValue_forParameter("shapeCircle", PXFrameSquareFilter::kShapeName);
  runAsExport(state, filter);
}

void BM_Frame2SquareStarBlur(benchmark::State& state) {
  PXFrameSquareFilter filter;
  setFrame(filter, state, frameBlur);
  filter.parameterValueContainer()->setStringValue_forParameter("shapePentagram", PXFrameSquareFilter::kShapeName);
  runAsExport(state, filter);
}

void BM_Frame2SquareHeartPattern(benchmark::State& state) {
  PXFrameSquareFilter filter;
  setHeartPattern(filter, state);
  runAsExport(state, filter);
}

void BM_Frame2SquareAdaptorPlaid(benchmark::State& state) {
  PXFrameSquareAdaptorFilter filter;
  setFrame(filter, state, framePattern);
  auto& c = *filter.parameterValueContainer();
  c.setStringValue_forParameter("patternPlaid", PXFrameSquareFilter::kPatternName);
  setPatternColours(c);
  runAsExport(state, filter);
}

// The preview while the photo is panned: the mask of the first render is kept.
void BM_Frame2SquareHeartPatternKeptMask(benchmark::State& state) {
  PXFrameSquareFilter filter;
  setHeartPattern(filter, state);
  benchsupport::runFilterOnPhoto(state, filter, /*warmUp=*/true);
}

void BM_Frame2White(benchmark::State& state) {
  PXFrameWhiteFilter filter;
  setFrame(filter, state, frameMaskTexture);
  runAsExport(state, filter);
}

void BM_Frame2Black(benchmark::State& state) {
  PXFrameBlackFilter filter;
  setFrame(filter, state, frameMaskTexture);
  runAsExport(state, filter);
}

void BM_Frame2Inside(benchmark::State& state) {
  PXFrameInsideFilter filter;
  filter.setOverlayTextureName("grunge.jpg");
  setFrame(filter, state, frameMaskTexture);
  runAsExport(state, filter);
}

void BM_Frame2Film(benchmark::State& state) {
  PXFrameFilmFilter filter;
  setFrame(filter, state, frameOverlayTexture);
  runAsExport(state, filter);
}

void BM_Frame2Sprockets(benchmark::State& state) {
  PXFrameSprocketsFilter filter;
  setFrame(filter, state, frameOverlayTexture);
  runAsExport(state, filter);
}

// The outside frame zoomed out as far as the panel goes, with the blur
// fill, on the 12-megapixel photo: alone, and six times over in a DIY filter
// as a saved chain is applied. Each frame's canvas is bounded by the largest
// photo the editor opens. One render each (no warm-up: the first is what a
// user waits for), with the resident peak of the process ("peakMB", brought
// down to what is resident before) and the picture made ("outW", "outH").
std::shared_ptr<PXFrameOutsideFilter> zoomedOutFrame(const benchmark::State& state) {
  auto frame = std::make_shared<PXFrameOutsideFilter>();
  setFrame(*frame, state, frameBlur);
  frame->parameterValueContainer()->setFloatValue_forParameter(1.0f / 64, PXFrame2Filter::kZoomScale);
  return frame;
}

void runOnceWithPeak(benchmark::State& state, PXFilter& filter) {
  if (!benchsupport::useGL(state)) return;
  const auto texture = benchsupport::photoTexture(state);
  benchsupport::finishGL();
  benchsupport::resetPeakResident();
  std::shared_ptr<PXImageWrapper> image;
  for (auto _ : state) {
    image = PXImageWrapper::initWithTexture(texture);
    filter.processGuarded(*image);
    benchsupport::finishGL();
  }
  state.counters["peakMB"] = benchsupport::peakResidentMB();
  state.counters["outW"] = image ? image->getWidth() : 0;
  state.counters["outH"] = image ? image->getHeight() : 0;
}

void BM_Frame2OutsideZoomedOut(benchmark::State& state) {
  const auto frame = zoomedOutFrame(state);
  runOnceWithPeak(state, *frame);
}

void BM_Frame2OutsideZoomedOutChainOfSix(benchmark::State& state) {
  PXDIYFilter chain;
  for (int i = 0; i < 6; ++i) chain.addSubFilter(zoomedOutFrame(state));
  runOnceWithPeak(state, chain);
}

// BM_CopyPass at the frames' preview size (the 12-megapixel one is BM_CopyPass's own).
void BM_CopyPassAtFramePreview(benchmark::State& state) { benchsupport::runCopyPass(state); }

}  // namespace

BENCHMARK(BM_CopyPassAtFramePreview)->ArgNames({"w", "h"})->Unit(benchmark::kMillisecond)->UseRealTime()->Args({640, 480});
BENCHMARK(BM_Frame2SquareCircleSolid)->Apply(atFramePreviewAndTwelveMegapixels);
BENCHMARK(BM_Frame2SquareStarBlur)->Apply(atFramePreviewAndTwelveMegapixels);
BENCHMARK(BM_Frame2SquareHeartPattern)->Apply(atFramePreviewAndTwelveMegapixels);
BENCHMARK(BM_Frame2SquareAdaptorPlaid)->Apply(atFramePreviewAndTwelveMegapixels);
BENCHMARK(BM_Frame2SquareHeartPatternKeptMask)->Apply(atFramePreviewAndTwelveMegapixels);
BENCHMARK(BM_Frame2White)->Apply(atFramePreviewAndTwelveMegapixels);
BENCHMARK(BM_Frame2Black)->Apply(atFramePreviewAndTwelveMegapixels);
BENCHMARK(BM_Frame2Inside)->Apply(atFramePreviewAndTwelveMegapixels);
BENCHMARK(BM_Frame2Film)->Apply(atFramePreviewAndTwelveMegapixels);
BENCHMARK(BM_Frame2Sprockets)->Apply(atFramePreviewAndTwelveMegapixels);
BENCHMARK(BM_Frame2OutsideZoomedOut)
    ->ArgNames({"w", "h"})
    ->Args({benchsupport::kTwelveMegapixelWidth, benchsupport::kTwelveMegapixelHeight})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);
BENCHMARK(BM_Frame2OutsideZoomedOutChainOfSix)
    ->ArgNames({"w", "h"})
    ->Args({benchsupport::kTwelveMegapixelWidth, benchsupport::kTwelveMegapixelHeight})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);
