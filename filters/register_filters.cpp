#include "filters/register_filters.h"

#include "engine/diy_filter.h"
#include "engine/filter.h"
#include "filters/frame/shapes.h"
#include "platform/dispatch/once.h"

// Each family's own registration, defined beside its classes.
void registerGeometryFilterClasses();
void registerLookupFilterClasses();
void registerSliderAdjustmentFilterClasses();
void registerColourFilterClasses();
void registerCurveFilterClasses();
void registerPresetLookFilterClasses();
void registerBlurFilterClasses();
void registerCPUCorrectionFilterClasses();
void registerShadowsHighlightsFilterClasses();
void registerPolarBlurFilterClasses();
void registerGlowFilterClasses();
void registerTiltShiftFilterClasses();
void registerLensBlurFilterClasses();
void registerMiscEffectFilterClasses();
void registerBokehFilterClasses();
void registerHalftoneFilterClasses();
void registerToonFilterClasses();
void registerInkFilterClasses();
void registerFrameFilterClasses();
void registerDrawnFrameFilterClasses();
void registerOverlayFilterClasses();

void registerAllFilterClasses() {
  static dispatch::OnceFlag once;
  dispatch::once(once, [] {
    registerEngineFilterClasses();
    registerDIYFilterBlend();
    registerGeometryFilterClasses();
    registerLookupFilterClasses();
    registerSliderAdjustmentFilterClasses();
    registerColourFilterClasses();
    registerCurveFilterClasses();
    registerPresetLookFilterClasses();
    registerBlurFilterClasses();
    registerCPUCorrectionFilterClasses();
    registerShadowsHighlightsFilterClasses();
    registerPolarBlurFilterClasses();
    registerGlowFilterClasses();
    registerTiltShiftFilterClasses();
    registerLensBlurFilterClasses();
    registerMiscEffectFilterClasses();
    registerBokehFilterClasses();
    registerHalftoneFilterClasses();
    registerToonFilterClasses();
    registerInkFilterClasses();
    registerShapeAndPatternClasses();
    registerFrameFilterClasses();
    registerDrawnFrameFilterClasses();
    registerOverlayFilterClasses();
  });
}
