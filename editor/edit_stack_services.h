#pragma once
// What the edit stack needs from the shell and the panels, as three small
// interfaces the shell and the panels fill in when they exist: the busy
// indicator, the main preview (the view of the main menu bar's preview
// controller) and the shuffle contributions of the preset and overlay
// panels. The engine never pretends one of them exists: with no busy
// indicator nothing is shown, with no main preview nothing is handed over,
// and a shuffle with no contributor registered stages nothing (and logs).

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

class PXImageWrapper;

// The one busy indicator on the window. It swallows every touch from
// displayActivity to hide, which is what keeps a second render from being
// asked for while one is in flight. Called on the main thread.
class PXBusyIndicator {
 public:
  virtual ~PXBusyIndicator() = default;
  virtual void displayActivity(std::string_view text) = 0;
  virtual void hide() = 0;
};

// The main preview: setImage of the view of the main menu bar's preview
// controller. Called on the main thread with an image in texture form (or
// nothing, when there is no photo).
class PXMainPreview {
 public:
  virtual ~PXMainPreview() = default;
  virtual void setImage(std::shared_ptr<PXImageWrapper> image) = 0;
};

// One contributor to the shuffle: the shuffle side of a preset or overlay
// panel. Made by its factory on the render queue inside the shuffle's render
// block and dropped there, so it must not be (or hold) a view: it is the
// panel's random-look logic alone.
class PXShuffleProvider {
 public:
  virtual ~PXShuffleProvider() = default;
  // On the render queue, with the background context current and
  // PXFilterManager's isProcessingPreviewImage() YES. Picks its own random
  // settings, applies its filter to `image` in place (or leaves it alone) and
  // hands every filter it applied, in the order applied, to
  // PXFilterManager::addShuffleFilter, so the staged steps reproduce the image.
  virtual void shuffle(PXImageWrapper& image) = 0;
};

// The shuffle's contributors by panel class name. The first contributor is
// one of the three preset panels, drawn by randomIntInRange(0, 100); the five
// overlay contributors follow in this order.
inline constexpr std::array<std::string_view, 3> PXShufflePresetPanelClassNames = {
    "PXAnalogFilmFilterPanelViewController",
    "PXColorFilterPanelViewController",
    "PXMonochromeFilter2PanelViewController",
};
inline constexpr std::array<std::string_view, 5> PXShuffleOverlayPanelClassNames = {
    "PXPaperPanelViewController",    "PXNoisePanelViewController",  "PXBokehPanelViewController",
    "PXLightleakPanelViewController", "PXFrame2PanelViewController",
};

// The preset panel for a draw n of randomIntInRange(0, 100): 0 to 60 analog
// film, 61 to 85 colour, 86 to 100 monochrome.
std::string_view shufflePresetPanelClassNameForDraw(int32_t n);

// Where the shell and the panels register themselves. Safe from any thread;
// the edit stack reads it on the main thread when it queues a render.
class PXEditStackServices {
 public:
  using ShuffleProviderFactory = std::function<std::shared_ptr<PXShuffleProvider>()>;

  static PXEditStackServices& shared();

  PXEditStackServices(const PXEditStackServices&) = delete;
  PXEditStackServices& operator=(const PXEditStackServices&) = delete;

  // nullptr unregisters.
  void setBusyIndicator(std::shared_ptr<PXBusyIndicator> indicator);
  std::shared_ptr<PXBusyIndicator> busyIndicator() const;
  void setMainPreview(std::shared_ptr<PXMainPreview> preview);
  std::shared_ptr<PXMainPreview> mainPreview() const;

  // Registers the shuffle contribution of the panel class of that name; an
  // empty factory unregisters it. The factory is called on the render queue.
  void registerShuffleProvider(std::string panelClassName, ShuffleProviderFactory factory);
  // The factory registered under that name, or an empty function.
  ShuffleProviderFactory shuffleProviderFactory(std::string_view panelClassName) const;
  void removeAllShuffleProviders();

 private:
  PXEditStackServices() = default;

  mutable std::mutex mutex_;
  std::shared_ptr<PXBusyIndicator> busyIndicator_;
  std::shared_ptr<PXMainPreview> mainPreview_;
  std::map<std::string, ShuffleProviderFactory, std::less<>> shuffleProviders_;
};
