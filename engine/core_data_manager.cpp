#include "engine/core_data_manager.h"

#include <sys/utsname.h>

#include <cstdio>
#include <cstdlib>

#include "engine/filter.h"
#include "engine/image_wrapper.h"
#include "engine/shader_manager.h"
#include "engine/texture.h"
#include "platform/foundation/log.h"
#include "platform/ui/screen.h"

namespace {

constexpr double kBottomBandHeight = 60;

std::string describe(const std::shared_ptr<gl::Context>& context) {
  return context ? context->description() : std::string("(null)");
}

std::shared_ptr<const PXShaderSourceStore> loadStore() {
  auto store = std::make_shared<PXShaderSourceStore>();
  store->loadFromBundle();
  return store;
}

}  // namespace

PXCoreDataManager& PXCoreDataManager::sharedSingleton() {
  // Never destroyed: it holds GL contexts, which must not be torn down
  // while static destructors and thread exits run in an order of their own.
  static PXCoreDataManager* const manager = new PXCoreDataManager();
  return *manager;
}

PXCoreDataManager::PXCoreDataManager()
    : dataDictionary_(loadStore()), sizeOfFramePreviewView_(previewAreaPixelSize()) {}

void PXCoreDataManager::setGLStartsLater(bool later) { glStartsLater_.store(later); }

bool PXCoreDataManager::glStartsLater() const { return glStartsLater_.load(); }

void PXCoreDataManager::initOpenGLES() {
  glStartsLater_.store(false);
  // Only the texture form is kept aside: a filter that works on the pixels in
  // place changes them only once it has its memory.
  PXSetImageRestoreMaker([](PXImageWrapper& image) -> std::function<void()> {
    if (image.form() != PXImageWrapper::Form::Texture) return nullptr;
    return [&image, texture = image.getTexture()] { image.setTexture(texture); };
  });
  PXSetImageSizeReader([](const PXImageWrapper& image) { return image.getSize(); });
  gl::ContextPair pair;
  if (auto display = gl::Display::open(gl::Platform::Surfaceless)) pair = gl::createContextPair(display);
  fnd::logf("UIGLContext = %s", describe(pair.ui).c_str());
  fnd::logf("BackgroundGLContext = %s", describe(pair.background).c_str());
  {
    std::lock_guard<std::mutex> lock(mutex_);
    UIGLContext_ = pair.ui;
    backgroundGLContext_ = pair.background;
  }
  if (pair.ui) pair.ui->makeCurrent();
  // Whatever draws from the process's program cache (the UI layer's
  // compositor too) finds the programs of the shader store from now on.
  PXShaderManager::instance();
}

void PXCoreDataManager::reset() {
  setOriginalImage(nullptr);
  setPreviewResultImage(nullptr);
  setResultImage(nullptr);
}

void PXCoreDataManager::setPreviewResultImage(std::shared_ptr<PXImageWrapper> image) {
  std::function<bool()> isReEditing;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    isReEditing = isReEditingFilter_;
  }
  const bool reEditing = isReEditing && isReEditing();
  std::lock_guard<std::mutex> lock(mutex_);
  (reEditing ? reeditPreviewResultImage_ : realPreviewResultImage_) = std::move(image);
}

std::shared_ptr<PXImageWrapper> PXCoreDataManager::previewResultImage() const {
  std::function<bool()> isReEditing;
  std::function<bool()> isCancelling;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    isReEditing = isReEditingFilter_;
    isCancelling = isCancellingFilter_;
  }
  const bool useReEditSlot = isReEditing && isReEditing() && !(isCancelling && isCancelling());
  std::lock_guard<std::mutex> lock(mutex_);
  return useReEditSlot ? reeditPreviewResultImage_ : realPreviewResultImage_;
}

void PXCoreDataManager::setReEditStateProviders(std::function<bool()> isReEditingFilter,
                                                std::function<bool()> isCancellingFilter) {
  std::lock_guard<std::mutex> lock(mutex_);
  isReEditingFilter_ = std::move(isReEditingFilter);
  isCancellingFilter_ = std::move(isCancellingFilter);
}

void PXCoreDataManager::loadData() {
  auto store = loadStore();
  std::lock_guard<std::mutex> lock(mutex_);
  dataDictionary_ = std::move(store);
}

std::optional<std::string> PXCoreDataManager::getData(std::string_view fileName) const {
  std::shared_ptr<const PXShaderSourceStore> store;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    store = dataDictionary_;
  }
  return store->getData(fileName);
}

std::string PXCoreDataManager::process_param(std::string_view text, std::string_view key) {
  return PXShaderSourceStore::process_param(text, key);
}

std::shared_ptr<gl::Context> PXCoreDataManager::backgroundGLContext() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return backgroundGLContext_;
}

void PXCoreDataManager::setBackgroundGLContext(std::shared_ptr<gl::Context> context) {
  std::lock_guard<std::mutex> lock(mutex_);
  backgroundGLContext_ = std::move(context);
}

std::shared_ptr<gl::Context> PXCoreDataManager::UIGLContext() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return UIGLContext_;
}

void PXCoreDataManager::setUIGLContext(std::shared_ptr<gl::Context> context) {
  std::lock_guard<std::mutex> lock(mutex_);
  UIGLContext_ = std::move(context);
}

void PXPendingImage::start() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (state_ != State::Waiting) return;
  }
  dispatch::globalQueue()->async([self = shared_from_this()] { self->run(); });
}

void PXPendingImage::run() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (state_ != State::Waiting) return;
    state_ = State::Running;
  }
  std::shared_ptr<PXImageWrapper> made = make_ ? make_() : nullptr;
  // Every render starts from the photo: its texture is made once, by the
  // first that needs it, and shared by the clones the renders work on.
  if (made) made->keepTextureResident();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    result_ = std::move(made);
    state_ = State::Done;
    make_ = nullptr;  // what it held (the file's bytes) goes now
  }
  done_.notify_all();
}

std::shared_ptr<PXImageWrapper> PXPendingImage::wait() {
  run();  // returns at once when another thread has begun
  std::unique_lock<std::mutex> lock(mutex_);
  done_.wait(lock, [this] { return state_ == State::Done; });
  return result_;
}

bool PXPendingImage::isDone() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return state_ == State::Done;
}

std::shared_ptr<PXImageWrapper> PXCoreDataManager::originalImage() const {
  std::shared_ptr<PXPendingImage> pending;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!pendingOriginal_) return originalImage_;
    pending = pendingOriginal_;
  }
  // Waited for without the lock: the other slots stay readable meanwhile.
  std::shared_ptr<PXImageWrapper> made = pending->wait();
  std::lock_guard<std::mutex> lock(mutex_);
  if (pendingOriginal_ == pending) {
    // One that failed has logged why; the editor is then without a photo.
    originalImage_ = std::move(made);
    pendingOriginal_.reset();
  }
  return originalImage_;
}

void PXCoreDataManager::setOriginalImage(std::shared_ptr<PXImageWrapper> image) {
  // Every render starts from the photo: its texture is made once, by the
  // first that needs it, and shared by the clones the renders work on.
  if (image) image->keepTextureResident();
  std::lock_guard<std::mutex> lock(mutex_);
  originalImage_ = std::move(image);
  pendingOriginal_.reset();
}

void PXCoreDataManager::setPendingOriginalImage(std::shared_ptr<PXPendingImage> pending) {
  std::lock_guard<std::mutex> lock(mutex_);
  originalImage_.reset();
  pendingOriginal_ = std::move(pending);
}

std::shared_ptr<PXPendingImage> PXCoreDataManager::pendingOriginalImage() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return pendingOriginal_;
}

bool PXCoreDataManager::hasOriginalImage() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return originalImage_ || pendingOriginal_;
}

std::shared_ptr<gfx::Image> PXCoreDataManager::resultImage() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return resultImage_;
}

void PXCoreDataManager::setResultImage(std::shared_ptr<gfx::Image> image) {
  std::lock_guard<std::mutex> lock(mutex_);
  resultImage_ = std::move(image);
}

gfx::Size PXCoreDataManager::sizeOfFramePreviewView() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return sizeOfFramePreviewView_;
}

void PXCoreDataManager::setSizeOfFramePreviewView(gfx::Size size) {
  std::lock_guard<std::mutex> lock(mutex_);
  sizeOfFramePreviewView_ = size;
}

const std::shared_ptr<dispatch::Queue>& filterQueue() {
  static const std::shared_ptr<dispatch::Queue> queue = dispatch::Queue::create("com.fotavia.filterqueue");
  return queue;
}

std::shared_ptr<gl::Context> useBackgroundGLContext() {
  auto context = PXCoreDataManager::sharedSingleton().backgroundGLContext();
  if (!context) {
    fnd::log("useBackgroundGLContext: there is no background GL context (initOpenGLES not sent)");
    return nullptr;
  }
  return context->makeCurrent() ? context : nullptr;  // makeCurrent logs its failure
}

void clearCurrentGLContext() { gl::Context::clearCurrent(); }

std::shared_ptr<gl::Context> useUIGLContext() {
  auto context = PXCoreDataManager::sharedSingleton().UIGLContext();
  if (!context) {
    fnd::log("useUIGLContext: there is no UI GL context (initOpenGLES not sent)");
    return nullptr;
  }
  return context->makeCurrent() ? context : nullptr;
}

std::shared_ptr<gl::Context> uiGLContext() { return PXCoreDataManager::sharedSingleton().UIGLContext(); }

double screenScale() { return ui::mainScreen().nativeScale; }

double previewAreaHeight() { return ui::mainScreen().size.height - kBottomBandHeight; }

gfx::Size previewAreaPixelSize() {
  const ui::ScreenProfile screen = ui::mainScreen();
  const double scale = screen.nativeScale;
  return {screen.size.width * scale, (screen.size.height - kBottomBandHeight) * scale};
}

gfx::Size framePreviewViewSize() { return PXCoreDataManager::sharedSingleton().sizeOfFramePreviewView(); }

std::string deviceModelName() {
  utsname names{};
  if (uname(&names) != 0) {
    fnd::log("deviceModelName: uname failed");
    return {};
  }
  return names.machine;
}

int32_t randomIntInRangeFromDraw(int32_t a, int32_t b, int32_t r) {
  // b - a in 64 bits: the full int32 range would overflow an int subtraction.
  const float span = static_cast<float>(static_cast<int64_t>(b) - a) + 1.0f;
  const float fraction = span * static_cast<float>(r) * 0x1p-31f;
  const int64_t v = static_cast<int64_t>(a) + static_cast<int64_t>(fraction);
  if (v > b) {
    std::fputs("\n!!!!!", stdout);
    return b;
  }
  return static_cast<int32_t>(v);
}

int32_t randomIntInRange(int32_t a, int32_t b) { return randomIntInRangeFromDraw(a, b, std::rand()); }

namespace pxdetail {

bool beginRenderBlock() {
  if (useBackgroundGLContext() == nullptr) return false;
  // A pool widened for the last photo's looks shrinks back before the first
  // render after a new photo (see PXTexturePool::forgetWorkingSet).
  PXTexturePool::trimCurrentContext();
  return true;
}

void endRenderBlock() {
  // The result goes to the main thread, where the UI context reads it: what
  // this context drew must be complete before the other context samples it.
  gl::finishAndClearCurrent();
}

}  // namespace pxdetail
