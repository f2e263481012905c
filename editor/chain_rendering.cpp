// Rendering the edit chain: PXEditChain runs a copy of the chain on the
// thread that holds it. PXFilterManager queues it (filter_manager.cpp). It
// starts from the kept preview base (preview_base_cache.h) and the kept
// results of leading steps (kept_step_results.h), and leaves the steps'
// thumbnails to be drawn later (step_thumbnails.h, run_thumbnails.h).

#include "editor/chain_rendering.h"

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "editor/kept_step_results.h"
#include "editor/preview_base_cache.h"
#include "editor/run_thumbnails.h"
#include "editor/step_thumbnail_piece.h"
#include "engine/filter.h"
#include "engine/image_wrapper.h"
#include "engine/point_fusion.h"
#include "engine/point_steps_on_cpu.h"
#include "engine/texture.h"
#include "platform/foundation/log.h"
#include "platform/graphics/image.h"

// The initialiser reads the thread's flag before the body overwrites it, so scopes can nest: when
// an inner one ends, the outer one's value is back.
PXScopedPreviewRendering::PXScopedPreviewRendering(bool preview) : previous_(PXIsRenderingPreviewOnThisThread()) {
  PXSetRenderingPreviewOnThisThread(preview);
}

PXScopedPreviewRendering::~PXScopedPreviewRendering() { PXSetRenderingPreviewOnThisThread(previous_); }

namespace chain_rendering {
namespace {

// What the slots hold, as their stored records: equal for equal geometry.
std::string slotsSignature(const PXGeometrySlots& slots) {
  // Every slot leaves a mark, even an empty one, so the position tells which slot a record belongs
  // to: five empty slots give "-----", and a filled crop slot alone gives its record followed by
  // "----".
  std::string signature;
  for (PXFilter* slot : {slots.crop.get(), slots.rotate.get(), slots.straight.get(),
                         slots.horizontalPerspectiveCorrection.get(), slots.verticalPerspectiveCorrection.get()}) {
    if (!slot) {
      signature += '-';
      continue;
    }
    const fnd::Data record = slot->saveToData();
    signature += slot->className();
    // The byte count in front of the raw record marks where it ends, so record bytes that look
    // like a separator or a class name cannot make two different geometries read the same.
    signature += ':' + std::to_string(record.size()) + ':';
    signature.append(reinterpret_cast<const char*>(record.data()), record.size());
  }
  return signature;
}

// One step in the same form as a filled slot. These records are joined end to end to name a run of
// steps, so the length has to stay in: without it two different runs could join to the same
// string.
std::string stepRecord(PXFilter& step) {
  const fnd::Data record = step.saveToData();
  std::string signature = step.className();
  signature += ':' + std::to_string(record.size()) + ':';
  signature.append(reinterpret_cast<const char*>(record.data()), record.size());
  return signature;
}

// Gives the holder an image object of its own, since the render goes on processing the one it was
// copied from.
std::shared_ptr<PXImageWrapper> keptCopy(const PXImageWrapper& image) {
  auto copy = image.clone();
  if (copy->form() == PXImageWrapper::Form::Texture) {
    // The kept result may be what the main thread shows while a render draws from it.
    copy->getTexture()->setSharedBetweenThreads();
  }
  return copy;
}

}  // namespace
}  // namespace chain_rendering

// ---------------------------------------------------------------- PXEditChain

PXEditChain::PXEditChain(std::shared_ptr<PXImageWrapper> originalImage, PXGeometrySlots slots,
                         std::vector<std::shared_ptr<PXFilter>> steps, gfx::Size previewSize)
    : originalImage_(std::move(originalImage)),
      slots_(std::move(slots)),
      steps_(std::move(steps)),
      previewSize_(previewSize) {}

std::shared_ptr<PXImageWrapper> PXEditChain::generateImageCrop_rotate_straight_hCorrection_vCorrection(
    bool crop, bool rotate, bool straight, bool hCorrection, bool vCorrection) const {
  if (!originalImage_ || originalImage_->isEmpty()) {
    fnd::log("edit chain: there is no photo to render");
    return nullptr;
  }
  // The slots work on a clone, because originalImage_ is the starting point of each render this
  // chain makes.
  auto image = originalImage_->clone();
  const std::pair<bool, PXFilter*> passes[] = {
      {crop, slots_.crop.get()},
      {rotate, slots_.rotate.get()},
      {straight, slots_.straight.get()},
      {hCorrection, slots_.horizontalPerspectiveCorrection.get()},
      {vCorrection, slots_.verticalPerspectiveCorrection.get()},
  };
  for (const auto& [wanted, slot] : passes) {
    // A wanted slot that is empty is passed over like an unwanted one, so with nothing to run the
    // result is a plain clone of the photo.
    if (!wanted || !slot) continue;
    slot->processGuarded(*image);
    if (image->isEmpty()) {
      fnd::logf("edit chain: the %s slot left no image; render abandoned", slot->className());
      return nullptr;
    }
  }
  return image;
}

std::shared_ptr<PXImageWrapper> PXEditChain::generateImageAfterEdited() const {
  return generateImageCrop_rotate_straight_hCorrection_vCorrection(true, true, true, true, true);
}

std::shared_ptr<PXImageWrapper> PXEditChain::generatePreviewImageAfterEdited() const {
  std::optional<PreviewBaseCache::Key> key;
  // The resident texture stands for the photo in the cache key. A photo without one gets no key,
  // and its base is made afresh and not stored.
  if (originalImage_ && originalImage_->residentTextureKey()) {
    // The slots run under this thread's preview flag, so the flag is part of the key: a base made
    // with it off is not handed to a render that has it on.
    key = PreviewBaseCache::Key{originalImage_->residentTextureKey(), chain_rendering::slotsSignature(slots_), previewSize_,
                                PXIsRenderingPreviewOnThisThread()};
    if (auto texture = PreviewBaseCache::shared().find(*key)) return PXImageWrapper::initWithTexture(texture);
  }
  auto image = generateImageAfterEdited();
  if (!image) return nullptr;
  image->scaleToFitMaxSize(previewSize_);
  if (key && image->form() == PXImageWrapper::Form::Texture) {
    auto texture = image->getTexture();
    // The preview of a chain without steps is this texture: the main thread
    // shows it while the next render draws from it.
    texture->setSharedBetweenThreads();
    PreviewBaseCache::shared().store(std::move(*key), std::move(texture));
  }
  return image;
}

std::shared_ptr<PXImageWrapper> PXEditChain::generatePreviewImageFromOriginalImage() const {
  if (!originalImage_ || originalImage_->isEmpty()) {
    fnd::log("edit chain: there is no photo to render");
    return nullptr;
  }
  auto image = originalImage_->clone();
  image->scaleToFitMaxSize(previewSize_);
  return image;
}

std::shared_ptr<PXImageWrapper> PXEditChain::generatePreviewImageAfterFiltered() {
  PXScopedPreviewRendering preview(true);
  // The old value is saved rather than taken to be false, so a call made inside another chain
  // render does not clear the outer one's flag.
  const bool wasProcessing = PXIsRenderingChainOnThisThread();
  PXSetRenderingChainOnThisThread(true);
  auto image = previewThroughKeptSteps(true, nullptr);
  PXSetRenderingChainOnThisThread(wasProcessing);
  return image;
}

std::shared_ptr<PXImageWrapper> PXEditChain::generatePreviewImageLeavingThumbnails(PXStepThumbnails& thumbnails) {
  PXScopedPreviewRendering preview(true);
  const bool wasProcessing = PXIsRenderingChainOnThisThread();
  PXSetRenderingChainOnThisThread(true);
  auto image = previewThroughKeptSteps(false, &thumbnails, false);
  PXSetRenderingChainOnThisThread(wasProcessing);
  return image;
}

void PXEditChain::keepResultBeforeLastStep(PXStepThumbnails& thumbnails) {
  // With one step the result before it is the preview base, which is kept anyway.
  const auto photo = originalImage_ ? originalImage_->residentTextureKey() : nullptr;
  // A result can only be kept under a resident photo, and a list whose length differs from the
  // steps cannot be the thumbnails of this chain's render.
  if (steps_.size() < 2 || !photo || thumbnails.count() != steps_.size()) return;
  PXEditChain before(originalImage_, slots_, {steps_.begin(), steps_.end() - 1}, previewSize_);
  PXScopedPreviewRendering preview(true);
  const bool wasProcessing = PXIsRenderingChainOnThisThread();
  PXSetRenderingChainOnThisThread(true);
  PXStepThumbnails leading;
  // The shorter chain goes through the same kept results: if its full result is there, no step
  // runs and only the kept thumbnails come back; otherwise the missing steps run and are stored.
  // The last argument keeps this render from being remembered as the latest, or the next one would
  // look for its changed step against a list that lacks the last step.
  const bool kept = before.previewThroughKeptSteps(false, &leading, false, false) != nullptr;
  PXSetRenderingChainOnThisThread(wasProcessing);
  if (!kept || leading.count() + 1 != steps_.size()) return;
  const PXStepThumbnails::Step& last = thumbnails.steps().back();
  // The last step's thumbnail is made from the picture after its piece, which is that step's own
  // result only when the step is the final one in the piece.
  if (!last.piece || last.index + 1 != last.piece->count) return;
  std::vector<PXStepThumbnails::Step> steps = leading.steps();
  // `last` refers into `thumbnails`, so its piece has to be read before the assignment below
  // replaces the list.
  steps.push_back({last.piece->lastStepAlone(), 0});
  thumbnails = PXStepThumbnails(std::move(steps));
  // The base and the joined records must be spelled exactly as previewThroughKeptSteps spells
  // them, or the kept result of the whole chain is not matched. Change both places together.
  std::string base = chain_rendering::slotsSignature(slots_);
  base += ':' + std::to_string(previewSize_.width) + 'x' + std::to_string(previewSize_.height);
  std::string records;
  for (const auto& step : steps_) records += chain_rendering::stepRecord(*step);
  KeptStepResults::shared().replaceThumbnails(photo, base, records, thumbnails.steps());
}

std::shared_ptr<PXImageWrapper> PXEditChain::generatePreviewImageOfSteps() {
  PXScopedPreviewRendering preview(true);
  // Nobody looks at these thumbnails: what they are drawn from is kept
  // with the results, for a render that starts from them.
  PXStepThumbnails unused;
  return previewThroughKeptSteps(false, &unused);
}

void PXEditChain::dropKeptStepResults() { KeptStepResults::shared().clear(); }

size_t PXEditChain::keptStepResultBytes() { return KeptStepResults::shared().bytes(); }

std::shared_ptr<PXImageWrapper> PXEditChain::previewThroughKeptSteps(bool handThumbnails, PXStepThumbnails* leave,
                                                                     bool lastStepApart, bool recorded) {
  const auto photo = originalImage_ ? originalImage_->residentTextureKey() : nullptr;
  // Without a resident texture there is nothing to file results under, and without steps the
  // preview base is the whole result, so the kept results are not consulted here.
  if (!photo || steps_.empty()) {
    auto image = generatePreviewImageAfterEdited();
    if (!image || !runSteps(*image, handThumbnails || leave)) return nullptr;
    if (leave) {
      // Drawn already: handed over as they are, and taken back from the steps.
      std::vector<PXStepThumbnails::Step> drawn;
      for (const auto& step : steps_) {
        auto piece = std::make_shared<PXStepThumbnails::Piece>();
        piece->count = 1;
        piece->drawn = true;
        piece->images.push_back(step->historyPreviewImage());
        drawn.push_back({std::move(piece), 0});
        step->setHistoryPreviewImage(nullptr);
      }
      *leave = PXStepThumbnails(std::move(drawn));
    }
    return image;
  }
  std::string base = chain_rendering::slotsSignature(slots_);
  base += ':' + std::to_string(previewSize_.width) + 'x' + std::to_string(previewSize_.height);
  std::vector<std::string> prefixes;
  prefixes.reserve(steps_.size());
  // Each prefix names the chain up to and including its step: records A, B, C give "A", "AB",
  // "ABC". The result after n steps is therefore filed under prefixes[n - 1], and a change in one
  // step alters its own prefix and those after it but none before.
  for (const auto& step : steps_) prefixes.push_back((prefixes.empty() ? std::string() : prefixes.back()) + chain_rendering::stepRecord(*step));

  KeptStepResults& kept = KeptStepResults::shared();
  std::shared_ptr<PXImageWrapper> image;
  std::vector<PXStepThumbnails::Step> thumbnails;
  size_t first = 0;
  gfx::Size sourceSize;
  if (auto entry = kept.longest(photo, base, prefixes)) {
    // The steps below process this image, so they get a clone and the kept entry stays as it was.
    image = entry->image->clone();
    thumbnails = std::move(entry->thumbnails);
    first = entry->stepCount;
    // The size of the preview base travels with each kept result. Steps resumed halfway then see
    // the same chain source size as in a full run, even if an earlier step changed the picture's
    // size.
    sourceSize = entry->source;
  } else {
    image = generatePreviewImageAfterEdited();
    if (!image) return nullptr;
    sourceSize = image->getSize();
  }
  if (image->isEmpty()) {
    fnd::log("edit chain: the image to process is empty");
    return nullptr;
  }
  const PXScopedChainSource source(sourceSize);
  // One entry for each step already done, so that those appended below land at their own step's
  // index.
  thumbnails.resize(first);
  const size_t count = steps_.size();
  // The step changed since the last render is the one being edited: the
  // result before it is what its next change starts from, so a run of point
  // steps stops short of it, and with lastStepApart of the last step (what a
  // change of the last step and an undo start from; a render that leaves
  // it out keeps it afterwards, keepResultBeforeLastStep). Every result
  // between runs is kept, and the final one is what a step added after it
  // starts from.
  const size_t edited = kept.firstChangedStep(photo, base, prefixes);
  // With 5 steps, the last kept apart and step 2 edited, the limit is 2 while i is below 2, then
  // 4, then 5 for the last step. So the results before steps 2 and 4 are kept even if all five
  // could be fused.
  for (size_t i = first; i < count;) {
    size_t limit = lastStepApart && i + 1 < count ? count - 1 : count;
    if (edited > i && edited < limit) limit = edited;
    const size_t next = runNextSteps(i, limit, *image, &thumbnails, false);
    if (image->isEmpty()) {
      fnd::logf("edit chain: step %zu (%s) left no image; render abandoned", i, steps_[i]->className());
      return nullptr;
    }
    // The thumbnails are copied, not moved, because the list goes on growing with the next run;
    // each entry holds those of its own steps only.
    kept.store({photo, base, prefixes[next - 1], next, chain_rendering::keptCopy(*image), thumbnails, 0, sourceSize});
    i = next;
  }
  // Reached only when no step lost the image, so an abandoned render does not replace the record
  // of the last complete one.
  if (recorded) kept.rendered(photo, base, std::move(prefixes));
  PXStepThumbnails made(std::move(thumbnails));
  if (leave) {
    *leave = std::move(made);
  } else if (handThumbnails) {
    const auto images = made.images();
    for (size_t i = 0; i < steps_.size(); ++i) steps_[i]->setHistoryPreviewImage(images[i]);
  }
  return image;
}

bool PXEditChain::process(PXImageWrapper& image) {
  const bool wasProcessing = PXIsRenderingChainOnThisThread();
  PXSetRenderingChainOnThisThread(true);
  const bool ok = runSteps(image, PXIsRenderingPreviewOnThisThread());
  PXSetRenderingChainOnThisThread(wasProcessing);
  return ok;
}

bool PXEditChain::processSteps(PXImageWrapper& image) { return runSteps(image, false); }

std::shared_ptr<gfx::Image> PXEditChain::processToImage(PXImageWrapper& image) {
  // A preview render has to give the steps their thumbnails, which the band path below does not
  // make.
  if (PXIsRenderingPreviewOnThisThread()) return process(image) ? image.getCGImage() : nullptr;
  if (image.isEmpty()) {
    fnd::log("edit chain: the image to process is empty");
    return nullptr;
  }
  const bool wasProcessing = PXIsRenderingChainOnThisThread();
  PXSetRenderingChainOnThisThread(true);
  const PXScopedChainSource source(image.getSize());
  std::shared_ptr<gfx::Image> result;
  bool failed = false;
  for (size_t i = 0; i < steps_.size();) {
    // Asked again before each run: if steps 1 and 2 of three are point steps and step 0 is not,
    // step 0 runs on the image first and the tail is found at i = 1.
    if (const std::optional<PXPointRun> tail = pointTailFrom(steps_, i, image)) {
      const gfx::Size size = tail->input->size();
      if (pointStepsRunOnCPU(size)) result = imageOfPointRunOnCPU(*tail);
      // Bands are drawn when the CPU was not chosen or gave nothing. If they fail too, the result
      // stays null and the steps run on the image in the ordinary way.
      if (!result) {
        result = gfx::Image::createByFilling(
            static_cast<int>(size.width), static_cast<int>(size.height), gfx::PixelLayout::RGBAPremultiplied,
            [&](uint8_t* pixels, size_t) { return drawPointRunInBands(*tail, pixels); });
      }
      if (result) break;
    }
    const size_t next = runNextSteps(i, steps_.size(), image, nullptr, false);
    if (image.isEmpty()) {
      fnd::logf("edit chain: step %zu (%s) left no image; render abandoned", i, steps_[i]->className());
      failed = true;
      break;
    }
    i = next;
  }
  PXSetRenderingChainOnThisThread(wasProcessing);
  if (failed) return nullptr;
  // A tail was drawn into `result` and not into `image`, which is read back only when there was no
  // such tail.
  return result ? result : image.getCGImage();
}

bool PXEditChain::runSteps(PXImageWrapper& image, bool makeThumbnails) {
  if (image.isEmpty()) {
    fnd::log("edit chain: the image to process is empty");
    return false;
  }
  const PXScopedChainSource source(image.getSize());
  std::vector<PXStepThumbnails::Step> thumbnails;
  for (size_t i = 0; i < steps_.size();) {
    const size_t next = runNextSteps(i, steps_.size(), image, makeThumbnails ? &thumbnails : nullptr, true);
    // A filter that cannot run leaves the image as it was; one that dropped
    // it altogether must not let a blank pass for the chain's result.
    if (image.isEmpty()) {
      fnd::logf("edit chain: step %zu (%s) left no image; render abandoned", i, steps_[i]->className());
      return false;
    }
    i = next;
  }
  const auto images = PXStepThumbnails(std::move(thumbnails)).images();
  // Handed over only after the last step, so an abandoned chain leaves the steps' earlier
  // thumbnails alone. Without makeThumbnails the list is empty and the steps are not touched,
  // hence the bound is images.size().
  for (size_t i = 0; i < images.size(); ++i) steps_[i]->setHistoryPreviewImage(images[i]);
  return true;
}

size_t PXEditChain::runNextSteps(size_t first, size_t limit, PXImageWrapper& image,
                                 std::vector<PXStepThumbnails::Step>* thumbnails, bool drawNow) {
  // Cutting the list at `limit` is what stops a run there. Only the end is cut, so indices in the
  // span are still indices in steps_; `limit` must be greater than `first`.
  const auto steps = std::span<const std::shared_ptr<PXFilter>>(steps_).first(limit);
  if (!thumbnails) return runPointStepsFrom(steps, first, image);
  const auto add = [&](std::shared_ptr<PXStepThumbnails::Piece> piece) {
    if (drawNow) piece->draw();
    // The steps of a fused run share one piece and differ by index: a run of three adds {piece,
    // 0}, {piece, 1} and {piece, 2}.
    for (size_t i = 0; i < piece->count; ++i) thumbnails->push_back({piece, i});
  };
  // Drawn at once, a piece reads the picture as it stands; kept for later, a
  // copy of it (a held texture is never drawn into again).
  const auto after = [&]() -> std::shared_ptr<PXImageWrapper> {
    // The empty deleter makes this a borrowed pointer: the caller owns the image and must outlive
    // its use.
    if (drawNow) return std::shared_ptr<PXImageWrapper>(&image, [](PXImageWrapper*) {});
    return chain_rendering::keptCopy(image);
  };
  const gfx::Size source = PXChainSourceSizeOnThisThread().value_or(image.getSize());
  const std::optional<PXPointRun> run = pointRunFrom(steps, first, image);
  // The pass must have succeeded before after() is called below, since that takes the picture as
  // the whole run left it.
  if (run && RunThumbnails::available() && drawPointRun(*run, image)) {
    auto piece = std::make_shared<PXStepThumbnails::Piece>();
    piece->count = run->end - run->first;
    piece->before = run->input;
    // The last step is left out because its picture is `after`; the pictures in between are made
    // from `before` and these steps.
    piece->steps.assign(run->steps.begin(), run->steps.end() - 1);
    piece->owners.assign(steps_.begin() + std::ptrdiff_t(run->first), steps_.begin() + std::ptrdiff_t(run->end));
    piece->after = after();
    piece->source = source;
    add(std::move(piece));
    return run->end;
  }
  // When a run was found but not fused, its steps are processed one by one here, each with a piece
  // of its own; otherwise just the step at `first` runs.
  const size_t end = run ? run->end : first + 1;
  for (size_t i = first; i < end; ++i) {
    steps_[i]->processGuarded(image);
    // Returns without a thumbnail for this step; callers test the image for emptiness before they
    // use the index or the list.
    if (image.isEmpty()) return i + 1;
    auto piece = std::make_shared<PXStepThumbnails::Piece>();
    piece->count = 1;
    piece->after = after();
    piece->source = source;
    add(std::move(piece));
  }
  return end;
}
