#pragma once
// The application state that is not the edit history: the two GL contexts,
// the full-size photo, the two preview-result slots, the preview area in
// device pixels and the shader-source store. Beside it, the free functions
// every render uses: the render queue, the context bracket, the screen scale
// and the random integer of the shuffles. (The shell controllers that others
// must reach are kept by the shell: shell/shell_controllers.h.)
//
// Threads: the manager is read on the main thread and inside render blocks
// on filterQueue, so every field is behind one mutex. Nothing here calls out
// (to the re-edit predicates) with it held.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "engine/data_store.h"
#include "platform/dispatch/queue.h"
#include "platform/gl/gl.h"
#include "platform/graphics/geometry.h"
#include "platform/graphics/image.h"

class PXImageWrapper;

// The full-size photo while it is still being made (decoded after a smaller
// decode was shown): whoever needs it first makes it on its own thread, or
// waits for the thread already making it, so no one ever gets anything but
// the full photo. Safe from any thread.
class PXPendingImage : public std::enable_shared_from_this<PXPendingImage> {
 public:
  using Maker = std::function<std::shared_ptr<PXImageWrapper>()>;
  explicit PXPendingImage(Maker make) : make_(std::move(make)) {}

  // Begins the work on the global queue, unless it has begun already.
  void start();
  // The photo (nullptr when it could not be made), made on this thread
  // when no other has begun it.
  std::shared_ptr<PXImageWrapper> wait();
  bool isDone() const;

 private:
  enum class State { Waiting, Running, Done };
  void run();

  Maker make_;
  mutable std::mutex mutex_;
  std::condition_variable done_;
  State state_ = State::Waiting;
  std::shared_ptr<PXImageWrapper> result_;
};

class PXCoreDataManager {
 public:
  // The one instance, made on first use; it lives as long as the process
  // (never destroyed, so no GL teardown races the process exit). There is no
  // other way to make one.
  static PXCoreDataManager& sharedSingleton();

  PXCoreDataManager(const PXCoreDataManager&) = delete;
  PXCoreDataManager& operator=(const PXCoreDataManager&) = delete;

  // Creates the UI context and the background context in its share group,
  // logs both ("UIGLContext = %@", "BackgroundGLContext = %@"; "(null)" for
  // one that could not be made) and makes the UI context current on the
  // calling thread. Sent once, on the main thread, before any GL work.
  void initOpenGLES();

  // The program draws its first screen before GL starts (the CPU composes
  // it) and sends initOpenGLES once that screen is shown: until then, what
  // is built at launch and at a photo's intake keeps its GL work for later
  // (the GL preview view is made without its drawable, the photo's first
  // look is kept as pixels). Set before launch, on the main thread, while
  // there is no UI context; initOpenGLES ends it.
  void setGLStartsLater(bool later);
  bool glStartsLater() const;

  // Drops the original image, the preview result (through
  // setPreviewResultImage, so while re-editing the re-edit slot) and the
  // result image.
  void reset();

  // The preview result of every confirmed step. While the edit stack re-edits
  // a step, setting goes to the re-edit slot (the image of the steps before
  // it), and reading gives that slot unless the re-edit is being cancelled.
  void setPreviewResultImage(std::shared_ptr<PXImageWrapper> image);
  std::shared_ptr<PXImageWrapper> previewResultImage() const;

  // The edit stack's re-edit state, which the slots follow. The edit stack
  // installs its two questions when it is made; until then (and after
  // passing empty functions) both answer "no". They are called without the
  // manager's lock held, from the thread that uses the slots.
  void setReEditStateProviders(std::function<bool()> isReEditingFilter,
                               std::function<bool()> isCancellingFilter);

  // The shader-source store: loadData reads the bundle's "data.dat" again
  // (the constructor does it once); getData gives the unscrambled text stored
  // under a shader file name, or nothing. Safe from any thread.
  void loadData();
  std::optional<std::string> getData(std::string_view fileName) const;
  static std::string process_param(std::string_view text, std::string_view key);

  std::shared_ptr<gl::Context> backgroundGLContext() const;
  void setBackgroundGLContext(std::shared_ptr<gl::Context> context);
  std::shared_ptr<gl::Context> UIGLContext() const;
  void setUIGLContext(std::shared_ptr<gl::Context> context);

  // The photo being edited, at full resolution. Setting it keeps its texture
  // resident (PXImageWrapper::keepTextureResident): it is uploaded by the
  // first render (or the first preview made of it) and never again.
  // While the photo is pending, originalImage waits for it (or makes it).
  std::shared_ptr<PXImageWrapper> originalImage() const;
  void setOriginalImage(std::shared_ptr<PXImageWrapper> image);
  // A photo that is still being decoded stands for the original until it is
  // done; setOriginalImage (and reset) drop it. hasOriginalImage answers
  // without waiting.
  void setPendingOriginalImage(std::shared_ptr<PXPendingImage> pending);
  std::shared_ptr<PXPendingImage> pendingOriginalImage() const;
  bool hasOriginalImage() const;
  std::shared_ptr<gfx::Image> resultImage() const;
  void setResultImage(std::shared_ptr<gfx::Image> image);

  // The preview area in device pixels, fixed from the screen when the
  // manager is made (previewAreaPixelSize()).
  gfx::Size sizeOfFramePreviewView() const;
  void setSizeOfFramePreviewView(gfx::Size size);

 private:
  PXCoreDataManager();  // initSingleton

  mutable std::mutex mutex_;
  std::function<bool()> isReEditingFilter_;
  std::function<bool()> isCancellingFilter_;
  // Replaced whole by loadData, so readers keep a consistent store.
  std::shared_ptr<const PXShaderSourceStore> dataDictionary_;
  std::shared_ptr<PXImageWrapper> realPreviewResultImage_;
  std::shared_ptr<PXImageWrapper> reeditPreviewResultImage_;
  std::shared_ptr<gl::Context> backgroundGLContext_;
  std::shared_ptr<gl::Context> UIGLContext_;
  std::atomic<bool> glStartsLater_{false};
  mutable std::shared_ptr<PXImageWrapper> originalImage_;
  mutable std::shared_ptr<PXPendingImage> pendingOriginal_;
  std::shared_ptr<gfx::Image> resultImage_;
  gfx::Size sizeOfFramePreviewView_;
};

// The one render queue, labelled "com.fotavia.filterqueue", made on the
// first call and kept for the life of the process.
const std::shared_ptr<dispatch::Queue>& filterQueue();

// Makes the background context current on the calling thread and returns
// it; nullptr (and a log line) when there is none or EGL refuses.
std::shared_ptr<gl::Context> useBackgroundGLContext();
// Makes no context current on the calling thread.
void clearCurrentGLContext();
// Makes the UI context current on the calling thread and returns it;
// nullptr (and a log line) when there is none or EGL refuses.
std::shared_ptr<gl::Context> useUIGLContext();
// The UI context, leaving the current one alone.
std::shared_ptr<gl::Context> uiGLContext();

// Device pixels per point for GL layers, preview views and the preview area
// (the main screen's native scale).
double screenScale();
// The main screen's height in points minus the 60-point bottom band.
double previewAreaHeight();
// The preview area in device pixels as the screen stands now: (W s, (H - 60) s)
// for a screen of W x H points and s = screenScale().
gfx::Size previewAreaPixelSize();
// The manager's sizeOfFramePreviewView.
gfx::Size framePreviewViewSize();
// The machine's hardware name (uname's machine field, "x86_64" and the like).
std::string deviceModelName();

// A uniform integer in a..b inclusive from the C library's rand(), in 32-bit
// float arithmetic: a + (int)((float(b - a) + 1) x float(r) x 2^-31). When
// rounding carries the value past b (r near 2^31), "\n!!!!!" goes to the
// standard output and b is returned.
int32_t randomIntInRange(int32_t a, int32_t b);
// The same for a given draw r (0 to 2^31 - 1), for the shuffles' tests.
int32_t randomIntInRangeFromDraw(int32_t a, int32_t b, int32_t r);

namespace pxdetail {
// The two halves of the render-block bracket; see renderOnFilterQueue.
bool beginRenderBlock();
void endRenderBlock();
}  // namespace pxdetail

// The render-block bracket every render goes through: on filterQueue, makes
// the background context current, runs `work`, waits for its GL commands to
// complete and makes no context current; then calls `completion` on the main
// queue with work's result (or with nothing when work returns void). When the
// background context cannot be made current, work is skipped (one log line)
// and completion gets a default-made result.
//
// Work and completion are copied into queue blocks: whatever they capture
// must be safe to use on the other thread (cloned filters and images).
template <class Work, class Completion>
void renderOnFilterQueue(Work work, Completion completion) {
  using Result = std::invoke_result_t<Work&>;
  filterQueue()->async([work = std::move(work), completion = std::move(completion)]() mutable {
    const bool current = pxdetail::beginRenderBlock();
    if constexpr (std::is_void_v<Result>) {
      {
        // The work, and any GL object it holds, ends while the context is current.
        auto body = std::move(work);
        if (current) body();
      }
      pxdetail::endRenderBlock();
      dispatch::mainQueue()->async([completion = std::move(completion)]() mutable { completion(); });
    } else {
      auto result = std::make_shared<Result>();
      {
        auto body = std::move(work);
        if (current) *result = body();
      }
      pxdetail::endRenderBlock();
      dispatch::mainQueue()->async([completion = std::move(completion), result = std::move(result)]() mutable {
        completion(std::move(*result));
      });
    }
  });
}
