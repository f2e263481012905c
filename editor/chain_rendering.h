#pragma once
// One render of the edit chain: the full-size photo through the five
// geometry slots, then the applied steps, at preview size or at an export
// size.
//
// A PXEditChain holds its own copies of everything it reads (a clone of the
// photo, clones of the filled slots and of the steps, the preview size), made
// on the main thread by PXFilterManager::editChain() when a render is queued.
// A render block on filterQueue then works on it alone, so the main thread
// may change the edit stack meanwhile without a race; what the block makes
// (the image, the steps' thumbnails) goes back to the main thread with the
// block's result. A chain is used by one thread at a time.

#include <functional>
#include <memory>
#include <vector>

#include "editor/step_thumbnails.h"
#include "platform/graphics/geometry.h"

namespace gfx {
class Image;
}
class PXFilter;
class PXImageWrapper;
// The geometry slots in the order they are applied; each empty or holding
// one filter (a PXCropFilter, PXRotateFilter, PXStraightFilter and two
// PXPerspectiveCorrectionFilters). The edit stack reaches them through the
// filter contract alone (process, clone, imageSizeAfterProcess), so it
// needs nothing of the filters' own headers.
struct PXGeometrySlots {
  std::shared_ptr<PXFilter> crop;
  std::shared_ptr<PXFilter> rotate;
  std::shared_ptr<PXFilter> straight;
  std::shared_ptr<PXFilter> horizontalPerspectiveCorrection;
  std::shared_ptr<PXFilter> verticalPerspectiveCorrection;
};

class PXEditChain {
 public:
  // Takes the copies as given; PXFilterManager::editChain() makes them.
  PXEditChain(std::shared_ptr<PXImageWrapper> originalImage, PXGeometrySlots slots,
              std::vector<std::shared_ptr<PXFilter>> steps, gfx::Size previewSize);

  const std::vector<std::shared_ptr<PXFilter>>& steps() const { return steps_; }
  const PXGeometrySlots& slots() const { return slots_; }
  gfx::Size previewSize() const { return previewSize_; }

  // All of these do their GL work on the calling thread, which must have a
  // context of the share group current, and return nullptr (one log line)
  // when there is no photo.
  //
  // A clone of the photo through the slots whose flag is set and which are
  // filled, in the fixed order crop, rotate, straighten, horizontal and
  // vertical perspective correction. Full size.
  std::shared_ptr<PXImageWrapper> generateImageCrop_rotate_straight_hCorrection_vCorrection(
      bool crop, bool rotate, bool straight, bool hCorrection, bool vCorrection) const;
  // Through all five slots.
  std::shared_ptr<PXImageWrapper> generateImageAfterEdited() const;
  // Through all five slots, then scaled to fit the preview size.
  std::shared_ptr<PXImageWrapper> generatePreviewImageAfterEdited() const;
  // The photo scaled to fit the preview size, with no geometry.
  std::shared_ptr<PXImageWrapper> generatePreviewImageFromOriginalImage() const;
  // The preview-size image of the whole chain, with isProcessingPreviewImage
  // YES while the steps run (so they lay themselves out for the preview and
  // get thumbnails). nullptr when a step left no image.
  std::shared_ptr<PXImageWrapper> generatePreviewImageAfterFiltered();
  // The same image, with what the preview does not show left for after it
  // is shown: the steps' thumbnails go to `thumbnails` (the steps get none),
  // and the last step may run with the steps before it, so the result
  // before it is not kept (keepResultBeforeLastStep keeps it).
  std::shared_ptr<PXImageWrapper> generatePreviewImageLeavingThumbnails(PXStepThumbnails& thumbnails);
  // After generatePreviewImageLeavingThumbnails: keeps the result of the
  // steps before the last, which a change of the last step and an undo
  // start from, when it is not kept already, and gives `thumbnails` (that
  // render's) and the kept result of the whole chain the thumbnails of a
  // render that keeps it: those of the steps before the last from that
  // result's render, the last one's from the image after it. So a step's
  // thumbnail is the same whether or not the step after it is undone.
  void keepResultBeforeLastStep(PXStepThumbnails& thumbnails);
  // The preview-size image of the steps alone, as processSteps makes it on
  // the preview base (the preview of the steps before a re-edited one).
  // nullptr when a step left no image.
  std::shared_ptr<PXImageWrapper> generatePreviewImageOfSteps();

  // Both preview renders above start from the kept result of the longest
  // run of leading steps that is unchanged since an earlier render of this
  // photo and geometry at this size: a change in any step re-runs only the
  // steps from the last kept result before it on. Results are kept after
  // every step or fused run of a render, and before the step that changed
  // since the render before (the step being edited), the least recently
  // used of them making room. What they give is what running every step
  // gives; the steps that were skipped get the thumbnails they had then
  // (drawn then, or drawn now from what was kept for them).
  // At most this many are kept, each at preview size, and no more pixels
  // than one 12-megapixel picture's (a large screen's previews keep fewer).
  static constexpr size_t kKeptStepResultCapacity = 12;
  static constexpr size_t kKeptStepResultMaxBytes = size_t{48} << 20;
  // The kept results let go (tests, and a caller short of memory).
  static void dropKeptStepResults();
  // The pixels the kept results hold now, in bytes.
  static size_t keptStepResultBytes();

  // Runs the steps, oldest first, on `image`, with isProcessing YES
  // meanwhile; while isProcessingPreviewImage is YES each step's
  // historyPreviewImage becomes the 70-point thumbnail of the image right
  // after it. A step that fails leaves the image as it was (the filters see
  // to that); a step that leaves no image at all stops the chain: false,
  // with one log line, and the image must not be shown.
  bool process(PXImageWrapper& image);
  // The export's form of process: the steps run on `image` and the result
  // is read back as an image, the same pixels. When the steps from some
  // point to the end are all point steps, they are drawn band by band
  // straight into the image's memory, so no target of the whole picture is
  // made for them. nullptr when a step left no image.
  std::shared_ptr<gfx::Image> processToImage(PXImageWrapper& image);
  // The steps alone: no thumbnails, isProcessing left as it is (the preview
  // of the steps before a re-edited one).
  bool processSteps(PXImageWrapper& image);

 private:
  bool runSteps(PXImageWrapper& image, bool makeThumbnails);
  // Runs steps_[first], or the run of point steps it starts (not past
  // `limit`) as one pass, on the image; returns the index after the last
  // step it ran. With `thumbnails`, each step's thumbnail is appended,
  // drawn at once with `drawNow`, else only what it is drawn from kept.
  size_t runNextSteps(size_t first, size_t limit, PXImageWrapper& image,
                      std::vector<PXStepThumbnails::Step>* thumbnails, bool drawNow);
  // The preview base through the steps, from the longest kept result on,
  // keeping what it makes. With `leave`, the thumbnails go there undrawn;
  // otherwise, with handThumbnails, they are drawn and handed to the steps.
  // With lastStepApart, no run of steps takes in the last one, so the
  // result before it is kept too. Unless `recorded` is false, the steps'
  // records are remembered as the last render's (which tells the next one
  // which step is being edited).
  std::shared_ptr<PXImageWrapper> previewThroughKeptSteps(bool handThumbnails, PXStepThumbnails* leave,
                                                          bool lastStepApart = true, bool recorded = true);

  std::shared_ptr<PXImageWrapper> originalImage_;
  PXGeometrySlots slots_;
  std::vector<std::shared_ptr<PXFilter>> steps_;
  gfx::Size previewSize_;
};

// Sets this thread's preview-rendering flag (PXFilterManager's
// isProcessingPreviewImage) for a scope, restoring what it was.
class PXScopedPreviewRendering {
 public:
  explicit PXScopedPreviewRendering(bool preview);
  ~PXScopedPreviewRendering();
  PXScopedPreviewRendering(const PXScopedPreviewRendering&) = delete;
  PXScopedPreviewRendering& operator=(const PXScopedPreviewRendering&) = delete;

 private:
  bool previous_;
};
