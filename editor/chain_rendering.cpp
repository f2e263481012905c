// Rendering the edit chain: PXEditChain runs a copy of the chain on the
// thread that holds it. PXFilterManager queues it (filter_manager.cpp).

#include "editor/chain_rendering.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engine/filter.h"
#include "engine/filter_pass.h"
#include "engine/image_wrapper.h"
#include "engine/point_fusion.h"
#include "engine/point_steps_on_cpu.h"
#include "engine/render_target.h"
#include "engine/texture.h"
#include "platform/foundation/log.h"
#include "platform/graphics/image.h"
#include "platform/ui/screen.h"

PXScopedPreviewRendering::PXScopedPreviewRendering(bool preview) : previous_(PXIsRenderingPreviewOnThisThread()) {
  PXSetRenderingPreviewOnThisThread(preview);
}

PXScopedPreviewRendering::~PXScopedPreviewRendering() { PXSetRenderingPreviewOnThisThread(previous_); }

namespace {
// The photo through the slots at preview size, kept for the next render:
// most re-renders (undo, redo, a step changed) leave the photo and the
// geometry alone. Keyed by the photo's resident texture, what the slots
// hold, the size and the preview flag; one entry, replaced by the next
// render that differs. The texture is only ever drawn from.
class PreviewBaseCache {
 public:
  struct Key {
    std::weak_ptr<const void> photo;
    std::string slots;
    gfx::Size size;
    bool preview = false;
  };

  static PreviewBaseCache& shared() {
    // Never destroyed: a texture must not be released after GL is gone.
    static PreviewBaseCache* const cache = new PreviewBaseCache();
    return *cache;
  }

  std::shared_ptr<PXTexture> find(const Key& key) {
    std::lock_guard<std::mutex> lock(mutex_);
    return texture_ && same(key_, key) ? texture_ : nullptr;
  }

  void store(Key key, std::shared_ptr<PXTexture> texture) {
    std::shared_ptr<PXTexture> previous;
    std::lock_guard<std::mutex> lock(mutex_);
    previous = std::move(texture_);  // released after the lock, on this thread's context
    key_ = std::move(key);
    texture_ = std::move(texture);
  }

 private:
  static bool same(const Key& a, const Key& b) {
    const bool samePhoto = !a.photo.expired() && !a.photo.owner_before(b.photo) && !b.photo.owner_before(a.photo);
    return samePhoto && a.slots == b.slots && a.size == b.size && a.preview == b.preview;
  }

  std::mutex mutex_;
  Key key_;
  std::shared_ptr<PXTexture> texture_;
};

// What the slots hold, as their stored records: equal for equal geometry.
std::string slotsSignature(const PXGeometrySlots& slots) {
  std::string signature;
  for (PXFilter* slot : {slots.crop.get(), slots.rotate.get(), slots.straight.get(),
                         slots.horizontalPerspectiveCorrection.get(), slots.verticalPerspectiveCorrection.get()}) {
    if (!slot) {
      signature += '-';
      continue;
    }
    const fnd::Data record = slot->saveToData();
    signature += slot->className();
    signature += ':' + std::to_string(record.size()) + ':';
    signature.append(reinterpret_cast<const char*>(record.data()), record.size());
  }
  return signature;
}

// Results of the steps at preview size, kept between renders. Each entry is
// the image after the first n steps of a chain, with the thumbnails those
// steps got, keyed by the photo, the geometry and size it was rendered
// from and the records of those n steps. The least recently used entry
// makes room; an entry of a photo that is gone never matches again. Images
// are held as clones: a texture is shared (nothing draws into a held
// texture), pixels are copied.
class KeptStepResults {
 public:
  struct Entry {
    std::weak_ptr<const void> photo;
    std::string base;
    std::string steps;
    size_t stepCount = 0;
    std::shared_ptr<PXImageWrapper> image;
    std::vector<PXStepThumbnails::Step> thumbnails;
    uint64_t used = 0;
    gfx::Size source;  // of the picture the steps started from
  };

  static KeptStepResults& shared() {
    // Never destroyed: a texture must not be released after GL is gone.
    static KeptStepResults* const kept = new KeptStepResults();
    return *kept;
  }

  // The entry of the most leading steps among `prefixes` (prefixes[i] the
  // records of steps 0..i), or nothing.
  std::optional<Entry> longest(const std::weak_ptr<const void>& photo, const std::string& base,
                               const std::vector<std::string>& prefixes) {
    std::lock_guard<std::mutex> lock(mutex_);
    Entry* best = nullptr;
    for (Entry& entry : entries_) {
      if (!samePhoto(entry.photo, photo) || entry.base != base || entry.stepCount == 0 ||
          entry.stepCount > prefixes.size() || entry.steps != prefixes[entry.stepCount - 1]) {
        continue;
      }
      if (!best || entry.stepCount > best->stepCount) best = &entry;
    }
    if (!best) return std::nullopt;
    best->used = ++clock_;
    return *best;
  }

  void store(Entry entry) {
    std::vector<Entry> dropped;  // released after the lock, on this thread's context
    std::lock_guard<std::mutex> lock(mutex_);
    entry.used = ++clock_;
    for (auto it = entries_.begin(); it != entries_.end();) {
      const bool stale = it->photo.expired();
      const bool same = samePhoto(it->photo, entry.photo) && it->base == entry.base && it->steps == entry.steps;
      if (stale || same) {
        dropped.push_back(std::move(*it));
        it = entries_.erase(it);
      } else {
        ++it;
      }
    }
    size_t held = bytesOf(entry);
    for (const Entry& kept : entries_) held += bytesOf(kept);
    while (!entries_.empty() && (entries_.size() >= PXEditChain::kKeptStepResultCapacity ||
                                 held > PXEditChain::kKeptStepResultMaxBytes)) {
      auto oldest = std::min_element(entries_.begin(), entries_.end(),
                                     [](const Entry& a, const Entry& b) { return a.used < b.used; });
      held -= bytesOf(*oldest);
      dropped.push_back(std::move(*oldest));
      entries_.erase(oldest);
    }
    entries_.push_back(std::move(entry));
  }

  // Gives the entry of those steps other thumbnails (of the same pictures).
  void replaceThumbnails(const std::weak_ptr<const void>& photo, const std::string& base, const std::string& steps,
                         std::vector<PXStepThumbnails::Step> thumbnails) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (Entry& entry : entries_) {
      if (samePhoto(entry.photo, photo) && entry.base == base && entry.steps == steps) {
        // The pieces let go here hold textures: released after the lock.
        thumbnails.swap(entry.thumbnails);
        break;
      }
    }
  }

  void clear() {
    std::vector<Entry> dropped;
    std::lock_guard<std::mutex> lock(mutex_);
    dropped.swap(entries_);
    lastPrefixes_.clear();
  }

  size_t bytes() {
    std::lock_guard<std::mutex> lock(mutex_);
    size_t held = 0;
    for (const Entry& entry : entries_) held += bytesOf(entry);
    return held;
  }

  // The first step whose records differ from the last render of this photo
  // and base (the step being edited), or prefixes.size() when none does or
  // the last render was of another photo or base.
  size_t firstChangedStep(const std::weak_ptr<const void>& photo, const std::string& base,
                          const std::vector<std::string>& prefixes) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!samePhoto(lastPhoto_, photo) || lastBase_ != base) return prefixes.size();
    for (size_t i = 0; i < prefixes.size(); ++i) {
      if (i >= lastPrefixes_.size() || prefixes[i] != lastPrefixes_[i]) return i;
    }
    return prefixes.size();
  }

  void rendered(const std::weak_ptr<const void>& photo, const std::string& base, std::vector<std::string> prefixes) {
    std::lock_guard<std::mutex> lock(mutex_);
    lastPhoto_ = photo;
    lastBase_ = base;
    lastPrefixes_ = std::move(prefixes);
  }

 private:
  static bool samePhoto(const std::weak_ptr<const void>& a, const std::weak_ptr<const void>& b) {
    return !a.expired() && !a.owner_before(b) && !b.owner_before(a);
  }

  // The pixels an entry holds (a texture two entries share counted twice).
  static size_t bytesOf(const Entry& entry) {
    if (!entry.image) return 0;
    return size_t(std::max(entry.image->getWidth(), 0)) * size_t(std::max(entry.image->getHeight(), 0)) * 4;
  }

  std::mutex mutex_;
  std::vector<Entry> entries_;
  uint64_t clock_ = 0;
  std::weak_ptr<const void> lastPhoto_;
  std::string lastBase_;
  std::vector<std::string> lastPrefixes_;
};

std::string stepRecord(PXFilter& step) {
  const fnd::Data record = step.saveToData();
  std::string signature = step.className();
  signature += ':' + std::to_string(record.size()) + ':';
  signature.append(reinterpret_cast<const char*>(record.data()), record.size());
  return signature;
}

// The history thumbnails of the steps inside a fused run of point steps,
// made without their full-size results. A thumbnail pixel is the linear
// sample of four texels of the picture; those texels of the picture before
// the run are gathered into a small target (thumbnailTaps), each step of
// the run is drawn on them with its own program (what its own pass gives
// those texels), and each thumbnail weighs them as the sampling would
// (thumbnailMix), so it is the step-by-step render's thumbnail within a
// level.
class RunThumbnails {
 public:
  // From the picture before the run; nothing when a program or target
  // cannot be had (the run then goes step by step).
  // Whether its programs can be had: a run whose thumbnails cannot be drawn
  // so goes step by step.
  static bool available() { return filterPassProgram("thumbnailTaps") != 0 && filterPassProgram("thumbnailMix") != 0; }

  static std::optional<RunThumbnails> of(const PXTexture& before) {
    const GLuint taps = filterPassProgram("thumbnailTaps");
    const GLuint mix = filterPassProgram("thumbnailMix");
    if (taps == 0 || mix == 0) return std::nullopt;
    RunThumbnails thumbnails;
    const double side = static_cast<float>(ui::mainScreen().scale) * static_cast<float>(PXHistoryThumbnailDimension);
    const double w = before.size().width, h = before.size().height;
    // As PXImageWrapper::generateSquareThumbnailTexture draws it: the
    // shorter side fills the square, centred.
    const gfx::Size drawn = w >= h ? gfx::Size{side * w / h, side} : gfx::Size{side, side * h / w};
    thumbnails.side_ = side;
    thumbnails.pictureSize_ = before.size();
    thumbnails.scale_ = {side / drawn.width, side / drawn.height};
    thumbnails.mix_ = mix;
    thumbnails.taps_ = drawFilterPass(before, taps, {2 * side, 2 * side}, thumbnails.geometry());
    if (!thumbnails.taps_) return std::nullopt;
    return thumbnails;
  }

  // Draws the texels after the next step of the run; a neutral step's are
  // the ones before it.
  void addStep(const PXPointStep& step) {
    if (auto drawn = drawPointStep(step, *taps_)) taps_ = std::move(drawn);
    stepTaps_.push_back(taps_);
  }

  // The thumbnails of the steps added, weighed side by side into one
  // target and read back once: on the software rasteriser every target
  // drawn and every read-back costs a round of its threads, far more than
  // these small draws. A thumbnail so drawn may be a level from one drawn
  // into a target of its own (the rasteriser interpolates from the target's
  // origin).
  std::vector<std::shared_ptr<gfx::Image>> images() const {
    std::vector<std::shared_ptr<gfx::Image>> images;
    if (stepTaps_.empty()) return images;
    const int side = static_cast<int>(side_);
    const size_t count = stepTaps_.size();
    auto sheet = PXRenderTarget::initWithSize({side_ * double(count), side_});
    // Reused by this thread's renders: a new buffer of this size would be
    // fresh pages every time.
    thread_local std::vector<uint8_t> pixels;
    pixels.clear();
    if (sheet) {
      sheet->setAsCurrentRenderTarget();
      PXRenderTarget::useProgram(mix_);
      for (size_t i = 0; i < count; ++i) {
        PXRenderTarget::bindSampler_texName_texture_texUnit(mix_, "tex0", *stepTaps_[i], 0);
        geometry()(mix_);
        // The whole quad of a thumbnail's own target, through its place.
        glViewport(static_cast<GLint>(i) * side, 0, side, side);
        sheet->drawQuad_width_height(mix_, static_cast<int32_t>(sheet->size().width), side);
      }
      glViewport(0, 0, static_cast<GLsizei>(sheet->size().width), side);
      pixels.resize(size_t(side) * count * size_t(side) * 4);
      if (!sheet->fillPixelDataToBuffer(pixels.data())) pixels.clear();
    }
    const size_t sheetStride = size_t(side) * count * 4;
    for (size_t i = 0; i < count; ++i) {
      if (i > 0 && stepTaps_[i] == stepTaps_[i - 1]) {
        images.push_back(images.back());
        continue;
      }
      std::shared_ptr<gfx::Image> image;
      if (!pixels.empty()) {
        image = gfx::Image::createByFilling(side, side, gfx::PixelLayout::RGBAPremultiplied,
                                            [&](uint8_t* out, size_t stride) {
                                              for (int y = 0; y < side; ++y) {
                                                std::memcpy(out + size_t(y) * stride,
                                                            pixels.data() + size_t(y) * sheetStride +
                                                                i * size_t(side) * 4,
                                                            size_t(side) * 4);
                                              }
                                              return true;
                                            });
      }
      images.push_back(image ? image->withScaleAndOrientation(ui::mainScreen().scale, gfx::Orientation::Up) : nullptr);
    }
    return images;
  }

 private:
  PXFilterPassUniforms geometry() const {
    return [this](GLuint program) {
      PXUniforms(program).set("texSize", pictureSize_);
      PXUniforms(program).set("thumbScale", scale_.width, scale_.height);
      PXUniforms(program).set("thumbOffset", 0.5 - 0.5 * scale_.width, 0.5 - 0.5 * scale_.height);
      PXUniforms(program).set("side", side_);
    };
  }

  double side_ = 0;
  gfx::Size pictureSize_;
  gfx::Size scale_;
  GLuint mix_ = 0;
  std::shared_ptr<PXRenderTarget> taps_;
  std::vector<std::shared_ptr<PXRenderTarget>> stepTaps_;
};

std::shared_ptr<PXImageWrapper> keptCopy(const PXImageWrapper& image) {
  auto copy = image.clone();
  if (copy->form() == PXImageWrapper::Form::Texture) {
    // The kept result may be what the main thread shows while a render draws from it.
    copy->getTexture()->setSharedBetweenThreads();
  }
  return copy;
}

}  // namespace

// ---------------------------------------------------------------- PXStepThumbnails

struct PXStepThumbnails::Piece {
  std::mutex mutex;
  // Signalled when a draw ends, drawn or stopped.
  std::condition_variable drawEnded;
  bool drawing = false;
  bool drawn = false;
  size_t count = 0;
  std::vector<std::shared_ptr<gfx::Image>> images;
  // What they are drawn from, let go once drawn: for a fused run the
  // picture before it and its steps but the last (with the step copies
  // whose point steps they are), and for every piece the picture after its
  // last step, with the chain's source size that the steps saw.
  std::shared_ptr<PXTexture> before;
  std::vector<PXPointStep> steps;
  std::vector<std::shared_ptr<PXFilter>> owners;
  std::shared_ptr<PXImageWrapper> after;
  gfx::Size source;

  // Nothing, and nothing drawn, when `stop` answers true between two draws.
  // The mutex is never held while drawing: the GL driver takes locks of its
  // own inside every call, and holding ours across them orders the two
  // against each other's other uses. Whoever asks first draws; another
  // asking meanwhile waits for that draw rather than drawing it twice.
  std::optional<std::vector<std::shared_ptr<gfx::Image>>> draw(const std::function<bool()>& stop = {}) {
    std::unique_lock<std::mutex> lock(mutex);
    drawEnded.wait(lock, [this] { return !drawing; });
    if (drawn) return images;
    drawing = true;
    const std::shared_ptr<PXTexture> from = before;
    const std::vector<PXPointStep> run = steps;
    const std::shared_ptr<PXImageWrapper> last = after;
    const gfx::Size chainSource = source;
    lock.unlock();

    auto made = drawFrom(from, run, last, chainSource, stop);

    lock.lock();
    drawing = false;
    if (made) {
      images = std::move(*made);
      drawn = true;
      before.reset();
      steps.clear();
      owners.clear();
      after.reset();
      made = images;
    }
    lock.unlock();
    drawEnded.notify_all();
    return made;
  }

  // The thumbnail of its last step as a piece of its own, drawn from the
  // picture after it (or the one drawn already).
  std::shared_ptr<Piece> lastStepAlone() {
    auto alone = std::make_shared<Piece>();
    alone->count = 1;
    std::lock_guard<std::mutex> lock(mutex);
    if (drawn) {
      alone->drawn = true;
      alone->images.push_back(images.empty() ? nullptr : images.back());
    } else {
      alone->after = after;
      alone->source = source;
    }
    return alone;
  }

  std::shared_ptr<gfx::Image> drawnImage(size_t index) {
    std::lock_guard<std::mutex> lock(mutex);
    return drawn && index < images.size() ? images[index] : nullptr;
  }

  bool isDrawn() {
    std::lock_guard<std::mutex> lock(mutex);
    return drawn;
  }

 private:
  std::optional<std::vector<std::shared_ptr<gfx::Image>>> drawFrom(const std::shared_ptr<PXTexture>& from,
                                                                   const std::vector<PXPointStep>& run,
                                                                   const std::shared_ptr<PXImageWrapper>& last,
                                                                   gfx::Size chainSource,
                                                                   const std::function<bool()>& stop) const {
    const auto stopped = [&] { return stop && stop(); };
    if (stopped()) return std::nullopt;
    PXScopedPreviewRendering preview(true);
    const PXScopedChainSource scopedSource(chainSource);
    std::vector<std::shared_ptr<gfx::Image>> made;
    if (from) {
      if (auto small = RunThumbnails::of(*from)) {
        for (const PXPointStep& step : run) {
          if (stopped()) return std::nullopt;
          small->addStep(step);
        }
        made = small->images();
      } else {
        fnd::log("edit chain: the thumbnails of a run of steps cannot be drawn");
      }
      made.resize(count - 1);
    }
    made.push_back(last ? last->generateSquareThumbnailImage(PXHistoryThumbnailDimension) : nullptr);
    return made;
  }
};

bool PXStepThumbnails::isDrawn() const {
  return std::all_of(steps_.begin(), steps_.end(), [](const Step& step) { return !step.piece || step.piece->isDrawn(); });
}

std::vector<std::shared_ptr<gfx::Image>> PXStepThumbnails::images(const std::function<bool()>& stop) const {
  std::vector<std::shared_ptr<gfx::Image>> images;
  images.reserve(steps_.size());
  const Piece* last = nullptr;
  std::vector<std::shared_ptr<gfx::Image>> drawn;
  for (const Step& step : steps_) {
    if (!step.piece) {
      images.push_back(nullptr);
      continue;
    }
    if (step.piece.get() != last) {
      auto piece = step.piece->draw(stop);
      if (!piece) return {};
      drawn = std::move(*piece);
      last = step.piece.get();
    }
    images.push_back(step.index < drawn.size() ? drawn[step.index] : nullptr);
  }
  return images;
}

std::vector<std::shared_ptr<gfx::Image>> PXStepThumbnails::drawnImages() const {
  std::vector<std::shared_ptr<gfx::Image>> images;
  images.reserve(steps_.size());
  for (const Step& step : steps_) images.push_back(step.piece ? step.piece->drawnImage(step.index) : nullptr);
  return images;
}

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
  auto image = originalImage_->clone();
  const std::pair<bool, PXFilter*> passes[] = {
      {crop, slots_.crop.get()},
      {rotate, slots_.rotate.get()},
      {straight, slots_.straight.get()},
      {hCorrection, slots_.horizontalPerspectiveCorrection.get()},
      {vCorrection, slots_.verticalPerspectiveCorrection.get()},
  };
  for (const auto& [wanted, slot] : passes) {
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
  if (originalImage_ && originalImage_->residentTextureKey()) {
    key = PreviewBaseCache::Key{originalImage_->residentTextureKey(), slotsSignature(slots_), previewSize_,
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
  if (steps_.size() < 2 || !photo || thumbnails.count() != steps_.size()) return;
  PXEditChain before(originalImage_, slots_, {steps_.begin(), steps_.end() - 1}, previewSize_);
  PXScopedPreviewRendering preview(true);
  const bool wasProcessing = PXIsRenderingChainOnThisThread();
  PXSetRenderingChainOnThisThread(true);
  PXStepThumbnails leading;
  const bool kept = before.previewThroughKeptSteps(false, &leading, false, false) != nullptr;
  PXSetRenderingChainOnThisThread(wasProcessing);
  if (!kept || leading.count() + 1 != steps_.size()) return;
  const PXStepThumbnails::Step& last = thumbnails.steps().back();
  if (!last.piece || last.index + 1 != last.piece->count) return;
  std::vector<PXStepThumbnails::Step> steps = leading.steps();
  steps.push_back({last.piece->lastStepAlone(), 0});
  thumbnails = PXStepThumbnails(std::move(steps));
  std::string base = slotsSignature(slots_);
  base += ':' + std::to_string(previewSize_.width) + 'x' + std::to_string(previewSize_.height);
  std::string records;
  for (const auto& step : steps_) records += stepRecord(*step);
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
  std::string base = slotsSignature(slots_);
  base += ':' + std::to_string(previewSize_.width) + 'x' + std::to_string(previewSize_.height);
  std::vector<std::string> prefixes;
  prefixes.reserve(steps_.size());
  for (const auto& step : steps_) prefixes.push_back((prefixes.empty() ? std::string() : prefixes.back()) + stepRecord(*step));

  KeptStepResults& kept = KeptStepResults::shared();
  std::shared_ptr<PXImageWrapper> image;
  std::vector<PXStepThumbnails::Step> thumbnails;
  size_t first = 0;
  gfx::Size sourceSize;
  if (auto entry = kept.longest(photo, base, prefixes)) {
    image = entry->image->clone();
    thumbnails = std::move(entry->thumbnails);
    first = entry->stepCount;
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
  for (size_t i = first; i < count;) {
    size_t limit = lastStepApart && i + 1 < count ? count - 1 : count;
    if (edited > i && edited < limit) limit = edited;
    const size_t next = runNextSteps(i, limit, *image, &thumbnails, false);
    if (image->isEmpty()) {
      fnd::logf("edit chain: step %zu (%s) left no image; render abandoned", i, steps_[i]->className());
      return nullptr;
    }
    kept.store({photo, base, prefixes[next - 1], next, keptCopy(*image), thumbnails, 0, sourceSize});
    i = next;
  }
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
    if (const std::optional<PXPointRun> tail = pointTailFrom(steps_, i, image)) {
      const gfx::Size size = tail->input->size();
      if (pointStepsRunOnCPU(size)) result = imageOfPointRunOnCPU(*tail);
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
  for (size_t i = 0; i < images.size(); ++i) steps_[i]->setHistoryPreviewImage(images[i]);
  return true;
}

size_t PXEditChain::runNextSteps(size_t first, size_t limit, PXImageWrapper& image,
                                 std::vector<PXStepThumbnails::Step>* thumbnails, bool drawNow) {
  const auto steps = std::span<const std::shared_ptr<PXFilter>>(steps_).first(limit);
  if (!thumbnails) return runPointStepsFrom(steps, first, image);
  const auto add = [&](std::shared_ptr<PXStepThumbnails::Piece> piece) {
    if (drawNow) piece->draw();
    for (size_t i = 0; i < piece->count; ++i) thumbnails->push_back({piece, i});
  };
  // Drawn at once, a piece reads the picture as it stands; kept for later, a
  // copy of it (a held texture is never drawn into again).
  const auto after = [&]() -> std::shared_ptr<PXImageWrapper> {
    if (drawNow) return std::shared_ptr<PXImageWrapper>(&image, [](PXImageWrapper*) {});
    return keptCopy(image);
  };
  const gfx::Size source = PXChainSourceSizeOnThisThread().value_or(image.getSize());
  const std::optional<PXPointRun> run = pointRunFrom(steps, first, image);
  if (run && RunThumbnails::available() && drawPointRun(*run, image)) {
    auto piece = std::make_shared<PXStepThumbnails::Piece>();
    piece->count = run->end - run->first;
    piece->before = run->input;
    piece->steps.assign(run->steps.begin(), run->steps.end() - 1);
    piece->owners.assign(steps_.begin() + std::ptrdiff_t(run->first), steps_.begin() + std::ptrdiff_t(run->end));
    piece->after = after();
    piece->source = source;
    add(std::move(piece));
    return run->end;
  }
  const size_t end = run ? run->end : first + 1;
  for (size_t i = first; i < end; ++i) {
    steps_[i]->processGuarded(image);
    if (image.isEmpty()) return i + 1;
    auto piece = std::make_shared<PXStepThumbnails::Piece>();
    piece->count = 1;
    piece->after = after();
    piece->source = source;
    add(std::move(piece));
  }
  return end;
}
