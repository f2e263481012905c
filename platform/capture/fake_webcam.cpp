/*
 * Plays V4L2 webcams in memory, answering the open, ioctl, mmap, poll and close calls a capture
 * client makes. A client lists and opens a node, sets a format, requests, maps and queues buffers,
 * starts the stream, then alternates poll, dequeue and queue. No thread makes frames: poll draws
 * one from the photos and control values once the clock says it is due. Node state, descriptors
 * and mappings share mutex_, which the caller of the Locked helpers, nodeOf, openOn, render and
 * followPlugFiles must hold. Changes a waiting poll must notice are announced through changed_.
 */
#include "platform/capture/fake_webcam.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>

#include "platform/foundation/binary.h"
#include "platform/graphics/codec.h"
#include "platform/graphics/image.h"

namespace capture {

namespace {

// Counted over the node's frames sent so far, which a stream restart does not reset, so the photo
// goes on where it was.
constexpr int kFramesPerPhoto = 30;
// How often a poll looks at a virtual clock, which tells no one it moved.
constexpr auto kVirtualTimeSlice = std::chrono::milliseconds(1);

// What the automatic modes settle on, in the controls' own units.
constexpr int32_t kAutoExposure = 156;  // 15.6 ms
// Also the gain at which the picture has its normal brightness; pictureLocked divides by the
// factor this value gives.
constexpr int32_t kAutoGain = 32;
constexpr int64_t kAutoISO = 200;  // of an ISO menu
constexpr int kFlashFrames = 3;     // a strobe lights this many frames
// Also the neutral point of the tint: at this temperature red and blue are scaled alike.
constexpr int32_t kAutoTemperature = 4600;
constexpr int32_t kAutoFocus = 40;
// The most memory a buffer or a picture of the fake takes, whatever size it
// is asked for: a driver's buffers that fall short of its format are one of
// the faults it plays.
constexpr size_t kMaxBufferBytes = size_t(64) << 20;
// Above this pictureLocked returns nothing, and render sends plain filler bytes instead of a
// picture.
constexpr size_t kMaxPicturePixels = size_t(48) << 20;
// The indices an endless format list answers.
constexpr uint32_t kEndlessFormats = 100000;

// The base for the other control kinds too: callers overwrite the type and add menu entries or
// flags afterwards.
FakeControl integer(uint32_t id, const char* name, int32_t min, int32_t max, int32_t step, int32_t def) {
  FakeControl c;
  c.id = id, c.name = name, c.minimum = min, c.maximum = max, c.step = step, c.defaultValue = def;
  return c;
}

FakeControl boolean(uint32_t id, const char* name, bool def) {
  FakeControl c = integer(id, name, 0, 1, 1, def);
  c.type = V4L2_CTRL_TYPE_BOOLEAN;
  return c;
}

uint8_t clampByte(double v) { return uint8_t(std::clamp(std::lround(v), 0L, 255L)); }

}  // namespace

// Adds its controls to a default FakeNode; isoWebcam and backWebcam start from the result, so a
// change here reaches them as well.
FakeNode FakeNode::uvcWebcam() {
  FakeNode n;
  n.controls.push_back(integer(V4L2_CID_BRIGHTNESS, "Brightness", 0, 255, 1, 128));
  FakeControl exposureAuto = integer(V4L2_CID_EXPOSURE_AUTO, "Auto Exposure", 0, 3, 1, V4L2_EXPOSURE_APERTURE_PRIORITY);
  exposureAuto.type = V4L2_CTRL_TYPE_MENU;
  // The names are found by value minus minimum, and an empty name marks a value the camera lacks:
  // 0 and 2 are refused by both VIDIOC_QUERYMENU and VIDIOC_S_CTRL.
  exposureAuto.menuNames = {"", "Manual Mode", "", "Aperture Priority Mode"};
  n.controls.push_back(exposureAuto);
  n.controls.push_back(integer(V4L2_CID_EXPOSURE_ABSOLUTE, "Exposure Time, Absolute", 3, 2047, 1, 250));
  n.controls.push_back(integer(V4L2_CID_GAIN, "Gain", 0, 255, 1, 0));
  FakeControl bias = integer(V4L2_CID_AUTO_EXPOSURE_BIAS, "Auto Exposure, Bias", 0, 12, 1, 6);
  bias.type = V4L2_CTRL_TYPE_INTEGER_MENU;
  // Thirteen steps in thousandths of an EV, one for each index from 0 to 12. Integer division cuts
  // towards zero: index 0 gives -2000, index 5 gives -333, the default index 6 gives 0 and index 9
  // gives 1000.
  for (int i = -6; i <= 6; ++i) bias.menuValues.push_back(i * 2000 / 6);
  n.controls.push_back(bias);
  n.controls.push_back(boolean(V4L2_CID_AUTO_WHITE_BALANCE, "White Balance, Automatic", true));
  n.controls.push_back(integer(V4L2_CID_WHITE_BALANCE_TEMPERATURE, "White Balance Temperature", 2000, 6500, 1, 4000));
  n.controls.push_back(boolean(V4L2_CID_FOCUS_AUTO, "Focus, Automatic Continuous", true));
  n.controls.push_back(integer(V4L2_CID_FOCUS_ABSOLUTE, "Focus, Absolute", 0, 250, 5, 0));
  n.controls.push_back(integer(V4L2_CID_ZOOM_ABSOLUTE, "Zoom, Absolute", 100, 500, 1, 100));
  FakeControl led = integer(V4L2_CID_FLASH_LED_MODE, "LED Mode", 0, 2, 1, V4L2_FLASH_LED_MODE_NONE);
  led.type = V4L2_CTRL_TYPE_MENU;
  led.menuNames = {"Off", "Flash", "Torch"};
  n.controls.push_back(led);
  n.controls.push_back(integer(V4L2_CID_FLASH_TORCH_INTENSITY, "Torch Intensity", 1, 100, 1, 100));
  // Starts on the external source, and the LED mode starts off, so a strobe command answers EBUSY
  // until the client has chosen both the flash mode and the software source.
  FakeControl source = integer(V4L2_CID_FLASH_STROBE_SOURCE, "Strobe Source", 0, 1, 1, V4L2_FLASH_STROBE_SOURCE_EXTERNAL);
  source.type = V4L2_CTRL_TYPE_MENU;
  source.menuNames = {"Software", "External"};
  n.controls.push_back(source);
  // Buttons have an empty range; VIDIOC_S_CTRL handles them before its range check, so a press
  // works with whatever value is passed.
  for (const auto& [id, name] : {std::pair{V4L2_CID_FLASH_STROBE, "Strobe"}, std::pair{V4L2_CID_FLASH_STROBE_STOP, "Stop Strobe"}}) {
    FakeControl button = integer(id, name, 0, 0, 0, 0);
    button.type = V4L2_CTRL_TYPE_BUTTON;
    n.controls.push_back(button);
  }
  return n;
}

FakeNode FakeNode::isoWebcam() {
  FakeNode n = uvcWebcam();
  n.card = "Fake ISO Webcam";
  // The ISO menu takes the place of the gain; with both present, pictureLocked would multiply the
  // brightness by each of them.
  std::erase_if(n.controls, [](const FakeControl& c) { return c.id == V4L2_CID_GAIN; });
  FakeControl isoAuto = integer(V4L2_CID_ISO_SENSITIVITY_AUTO, "ISO Sensitivity, Auto", 0, 1, 1, V4L2_ISO_SENSITIVITY_AUTO);
  isoAuto.type = V4L2_CTRL_TYPE_MENU;
  isoAuto.menuNames = {"Manual", "Auto"};
  n.controls.push_back(isoAuto);
  FakeControl iso = integer(V4L2_CID_ISO_SENSITIVITY, "ISO Sensitivity", 0, 4, 1, 0);
  iso.type = V4L2_CTRL_TYPE_INTEGER_MENU;
  // The control's value is the index and not the ISO: 1 stands for 200. That entry is the one the
  // automatic mode reports.
  iso.menuValues = {100, 200, 400, 800, 1600};
  n.controls.push_back(iso);
  return n;
}

FakeNode FakeNode::backWebcam() {
  FakeNode n = uvcWebcam();
  n.card = "Fake Back Webcam";
  // Gives this node a bus address of its own, to be told apart from another fake plugged in beside
  // it.
  n.busInfo = "usb-0000:00:14.0-2";
  FakeControl facing = integer(V4L2_CID_CAMERA_ORIENTATION, "Camera Orientation", 0, 2, 1, V4L2_CAMERA_ORIENTATION_BACK);
  facing.type = V4L2_CTRL_TYPE_MENU;
  facing.menuNames = {"Front", "Back", "External"};
  // Read-only, so setting it answers EACCES while querying and reading work as for other controls.
  facing.flags = V4L2_CTRL_FLAG_READ_ONLY;
  n.controls.push_back(facing);
  return n;
}

// A node that answers VIDIOC_QUERYCAP but refuses the format and buffer requests with EINVAL. With
// no formats or sizes listed, addNode leaves its current format at zero.
FakeNode FakeNode::metadata() {
  FakeNode n;
  n.capture = false;
  n.pixelFormats.clear();
  n.sizes.clear();
  return n;
}

struct FakeWebcam::Node {
  FakeNode spec;
  // Runs parallel to spec.controls, one value per index, so controls must not be added or removed
  // after addNode. It holds what was last set, even while an automatic mode makes valueLocked
  // report something else.
  std::vector<int32_t> values;
  // Denied fails open with EACCES; busy fails setting a format, requesting buffers and starting
  // the stream with EBUSY; silent lets the stream run without frames coming.
  bool denied = false, busy = false, silent = false, plugged = true;
  std::string plugFile;
  // Damaged frames still to send; frames sent since streaming started.
  int errorFrames = 0, sinceStreamOn = 0;
  // Goes up at each unplugging. A descriptor remembers the number it was opened under, so it stays
  // dead with ENODEV even after the node is plugged in again.
  uint64_t generation = 0;
  uint32_t pixelFormat = 0;
  int width = 0, height = 0;
  int streamer = -1;  // the descriptor that owns the buffers
  bool streaming = false;
  struct Buffer {
    // Shared with the mapping made by mmap, so clearing the buffers does not free memory the
    // client still has mapped.
    std::shared_ptr<std::vector<uint8_t>> memory;
    // A buffer goes from the client's hands to queued by VIDIOC_QBUF, to done when poll fills it,
    // and back to the client by VIDIOC_DQBUF. Queued and done are never both set.
    bool queued = false, done = false, error = false;
    uint32_t bytesUsed = 0, sequence = 0;
  };
  std::vector<Buffer> buffers;
  // Counts over all streams of the node; it numbers the frames and picks the photo shown.
  uint64_t sent = 0;
  // Frames the flash still lights, and how often it fired.
  int flashFrames = 0, strobes = 0;
  // The frame size at each stream start, in order, repeats included.
  std::vector<std::pair<int, int>> streamed;
  // The time on clock_ from which poll may make the next frame.
  dispatch::TimePoint due{0};
  // Polls begun, and the latest that found nothing to hand over, with the
  // clock's time it looked at; opens asked for.
  uint64_t polls = 0, idlePoll = 0;
  dispatch::TimePoint idleAt{0};
  // Counts refused attempts too, whether the node was unplugged or denied.
  int openAttempts = 0;
  uint64_t formatEnumerations = 0, calls = 0;

  // The clamp keeps the division away from zero and the interval between 1 ms and 100 s: 25 frames
  // per second give 40 ms, and 0 gives 100 s.
  dispatch::Nanoseconds frameInterval() const {
    return dispatch::fromSeconds(1 / std::clamp(spec.framesPerSecond, 0.01, 1000.0));
  }
  // The last rendered frame and what it was rendered from.
  std::vector<int64_t> renderedFor;
  std::vector<uint8_t> frame;

  const FakeControl* find(uint32_t id) const {
    for (const auto& c : spec.controls)
      if (c.id == id) return &c;
    return nullptr;
  }
  int index(uint32_t id) const {
    for (size_t i = 0; i < spec.controls.size(); ++i)
      if (spec.controls[i].id == id) return int(i);
    return -1;
  }
  // The value as set, without the automatic modes' replacement, or `otherwise` when the node has
  // no such control.
  int32_t raw(uint32_t id, int32_t otherwise) const {
    const int i = index(id);
    return i < 0 ? otherwise : values[i];
  }
  // Every mode but manual counts as automatic. A node without the control counts as manual, which
  // leaves its exposure and gain settable.
  bool autoExposure() const { return raw(V4L2_CID_EXPOSURE_AUTO, V4L2_EXPOSURE_MANUAL) != V4L2_EXPOSURE_MANUAL; }
  bool autoWhiteBalance() const { return raw(V4L2_CID_AUTO_WHITE_BALANCE, 0) != 0; }
  bool autoFocus() const { return raw(V4L2_CID_FOCUS_AUTO, 0) != 0; }
  // The automatic mode that owns a control, if one does.
  bool ownedByAuto(uint32_t id) const {
    // An owned control refuses to be set, is flagged inactive, and reads as the value the
    // automatic mode settled on. Exposure time and gain belong to the same mode.
    switch (id) {
      case V4L2_CID_EXPOSURE_ABSOLUTE:
      case V4L2_CID_GAIN: return autoExposure();
      case V4L2_CID_ISO_SENSITIVITY: return raw(V4L2_CID_ISO_SENSITIVITY_AUTO, 0) == V4L2_ISO_SENSITIVITY_AUTO;
      case V4L2_CID_WHITE_BALANCE_TEMPERATURE: return autoWhiteBalance();
      case V4L2_CID_FOCUS_ABSOLUTE: return autoFocus();
      default: return false;
    }
  }
};

std::shared_ptr<FakeWebcam> FakeWebcam::create(std::vector<std::shared_ptr<gfx::Image>> photos,
                                               std::shared_ptr<dispatch::Clock> clock) {
  return std::make_shared<FakeWebcam>(std::move(photos), std::move(clock));
}

// Without a clock the dispatch library's own is used. Whether time is virtual decides how poll
// sleeps, and is asked of clock_, which therefore has to be initialised first.
FakeWebcam::FakeWebcam(std::vector<std::shared_ptr<gfx::Image>> photos, std::shared_ptr<dispatch::Clock> clock)
    : clock_(clock ? std::move(clock) : dispatch::clock()),
      virtualTime_(dynamic_cast<const dispatch::VirtualClock*>(clock_.get()) != nullptr) {
  // Kept as R, G, B, X rows.
  for (const auto& photo : photos) {
    // Missing photos and those that yield no pixels are left out, so whatever is in photos_ can be
    // sampled without further checks.
    if (!photo) continue;
    const fnd::Data rgbx = photo->copyPixels(gfx::PixelLayout::RGBX);
    if (rgbx.empty()) continue;
    photos_.push_back(Photo{photo->pixelWidth(), photo->pixelHeight(), std::vector<uint8_t>(rgbx.begin(), rgbx.end())});
  }
}

// Closes the event descriptors the client left open. It takes no lock, so no other thread may
// still be inside a call, such as a waiting poll.
FakeWebcam::~FakeWebcam() {
  for (const auto& [fd, open] : opens_) ::close(fd);
}

// Returns the node's index, which is also the number in its /dev/video path. Nodes are held by
// pointer, so a reference kept by a waiting poll survives the list growing.
int FakeWebcam::addNode(FakeNode spec) {
  std::lock_guard lock(mutex_);
  auto node = std::make_unique<Node>();
  for (const auto& c : spec.controls) node->values.push_back(c.defaultValue);
  // The first format and size listed are the current ones until the client sets others.
  if (!spec.pixelFormats.empty() && !spec.sizes.empty()) {
    node->pixelFormat = spec.pixelFormats.front();
    node->width = spec.sizes.front().first;
    node->height = spec.sizes.front().second;
  }
  // Comes last because the move empties spec, which the lines above still read.
  node->spec = std::move(spec);
  nodes_.push_back(std::move(node));
  return int(nodes_.size()) - 1;
}

// Looked at by open alone, so descriptors already open keep working. A bad index throws
// std::out_of_range, here as in the other calls that take a node.
void FakeWebcam::setPermissionDenied(int node, bool denied) {
  std::lock_guard lock(mutex_);
  nodes_.at(node)->denied = denied;
}

// A stream already running goes on, since poll and the queueing of buffers do not look at this.
void FakeWebcam::setBusy(int node, bool busy) {
  std::lock_guard lock(mutex_);
  nodes_.at(node)->busy = busy;
}

void FakeWebcam::setSilent(int node, bool silent) {
  std::lock_guard lock(mutex_);
  nodes_.at(node)->silent = silent;
  // Wakes a waiting poll, which had chosen its wake-up time by the old setting: a silent node's
  // poll sleeps until its deadline.
  changed_.notify_all();
}

void FakeWebcam::setPlugged(int node, bool plugged) {
  std::lock_guard lock(mutex_);
  setPluggedLocked(*nodes_.at(node), plugged);
}

// The damage is used up one frame at a time as poll fills buffers; a negative count means none.
void FakeWebcam::setErrorFrames(int node, int count) {
  std::lock_guard lock(mutex_);
  nodes_.at(node)->errorFrames = std::max(0, count);
}

// The file is looked at now and again in deviceNodes and open, not in between, so a stream runs on
// after the file goes until one of those calls. For such a node the file overrules setPlugged.
void FakeWebcam::plugWhileFileExists(int node, std::string path) {
  std::lock_guard lock(mutex_);
  nodes_.at(node)->plugFile = std::move(path);
  followPlugFiles();
}

void FakeWebcam::followPlugFiles() {
  for (const auto& n : nodes_) {
    if (n->plugFile.empty()) continue;
    // With the error code exists does not throw; a path that cannot be examined counts as absent
    // and unplugs the node.
    std::error_code error;
    setPluggedLocked(*n, std::filesystem::exists(n->plugFile, error));
  }
}

void FakeWebcam::setPluggedLocked(Node& n, bool plugged) {
  // Repeating the present state must do nothing, as each real unplugging raises the generation.
  if (n.plugged == plugged) return;
  n.plugged = plugged;
  if (!plugged) {
    // What was open stays open but dead; mapped memory stays until unmapped.
    ++n.generation;
    n.streaming = false;
    n.streamer = -1;
    n.buffers.clear();
  }
  // A poll waiting on an unplugged node wakes and reports POLLERR instead of sitting out its
  // time-out.
  changed_.notify_all();
}

// Descriptors of unplugged nodes count until the client closes them.
int FakeWebcam::openDescriptors() const {
  std::lock_guard lock(mutex_);
  return int(opens_.size());
}

// Mappings outlive both closing and unplugging; munmap is what takes them off the count.
int FakeWebcam::mappedBuffers() const {
  std::lock_guard lock(mutex_);
  return int(mappings_.size());
}

bool FakeWebcam::isStreaming(int node) const {
  std::lock_guard lock(mutex_);
  return nodes_.at(node)->streaming;
}

int FakeWebcam::strobes(int node) const {
  std::lock_guard lock(mutex_);
  return nodes_.at(node)->strobes;
}

// Counts the buffers poll filled, damaged ones included, whether or not they were dequeued.
uint64_t FakeWebcam::framesSent(int node) const {
  std::lock_guard lock(mutex_);
  return nodes_.at(node)->sent;
}

uint32_t FakeWebcam::pixelFormat(int node) const {
  std::lock_guard lock(mutex_);
  return nodes_.at(node)->pixelFormat;
}

std::pair<int, int> FakeWebcam::frameSize(int node) const {
  std::lock_guard lock(mutex_);
  return {nodes_.at(node)->width, nodes_.at(node)->height};
}

std::vector<std::pair<int, int>> FakeWebcam::streamedSizes(int node) const {
  std::lock_guard lock(mutex_);
  return nodes_.at(node)->streamed;
}

// The same value VIDIOC_G_CTRL gives, or 0 for a control the node lacks.
int32_t FakeWebcam::control(int node, uint32_t id) const {
  std::lock_guard lock(mutex_);
  return valueLocked(*nodes_.at(node), id);
}

// For a control an automatic mode owns, gives the settled value and leaves the stored one alone,
// so switching to manual brings back what was set before. With the webcam's defaults the gain
// reads 32 in automatic and 0 once manual.
int32_t FakeWebcam::valueLocked(const Node& n, uint32_t id) const {
  if (n.index(id) < 0) return 0;
  if (n.ownedByAuto(id)) {
    switch (id) {
      case V4L2_CID_EXPOSURE_ABSOLUTE: {
        // The automatic exposure follows the bias.
        const int biasIndex = n.index(V4L2_CID_AUTO_EXPOSURE_BIAS);
        double ev = 0;
        if (biasIndex >= 0) {
          const FakeControl& bias = n.spec.controls[biasIndex];
          // The bias control holds a menu index. Index 9 is 1000, so 1 EV, and the exposure below
          // becomes 156 * 2 = 312; index 0 is -2 EV and gives 39.
          ev = bias.menuValues.at(n.values[biasIndex] - bias.minimum) / 1000.0;
        }
        const FakeControl& c = *n.find(id);
        return std::clamp(int32_t(std::lround(kAutoExposure * std::exp2(ev))), c.minimum, c.maximum);
      }
      case V4L2_CID_GAIN: return kAutoGain;
      case V4L2_CID_ISO_SENSITIVITY: {
        const FakeControl& c = *n.find(id);
        // Turns the ISO into its menu index: 200 in {100, 200, 400, 800, 1600} is 1. A menu
        // without it falls back to its first entry.
        const auto at = std::find(c.menuValues.begin(), c.menuValues.end(), kAutoISO);
        return c.minimum + int32_t(at == c.menuValues.end() ? 0 : at - c.menuValues.begin());
      }
      case V4L2_CID_WHITE_BALANCE_TEMPERATURE: return kAutoTemperature;
      case V4L2_CID_FOCUS_ABSOLUTE: return kAutoFocus;
    }
  }
  return n.values[n.index(id)];
}

int FakeWebcam::openAttempts(int node) const {
  std::lock_guard lock(mutex_);
  return nodes_.at(node)->openAttempts;
}

uint64_t FakeWebcam::formatEnumerations(int node) const {
  std::lock_guard lock(mutex_);
  return nodes_.at(node)->formatEnumerations;
}

// Counts ioctl requests, failed ones included, but not those on a closed descriptor or one that an
// unplugging left dead.
uint64_t FakeWebcam::calls(int node) const {
  std::lock_guard lock(mutex_);
  return nodes_.at(node)->calls;
}

// Does not compare generations, so a dead descriptor still counts until it is closed.
bool FakeWebcam::openOn(int node) const {
  return std::any_of(opens_.begin(), opens_.end(), [node](const auto& open) { return open.second.node == node; });
}

// Waits for a poll that began after this call and found nothing to hand over at the present clock
// time or later, which shows that the client has dealt with the earlier frames. An older poll does
// not count, since it may have started before the caller's latest changes. Gives false when the
// node has no open descriptor or the failsafe, measured in real time, runs out.
bool FakeWebcam::waitUntilIdle(int node, double failsafeSeconds) {
  std::unique_lock lock(mutex_);
  const Node& n = *nodes_.at(node);
  const uint64_t before = n.polls;
  const dispatch::TimePoint at = clock_->now();
  bool idle = false;
  changed_.wait_for(lock, std::chrono::duration<double>(failsafeSeconds), [&] {
    idle = n.idlePoll > before && n.idleAt >= at;
    return idle || !openOn(node);
  });
  return idle;
}

dispatch::TimePoint FakeWebcam::now() { return clock_->now(); }

// The picture the next frame would show, before its conversion to the node's pixel format; empty
// for a size too large to draw.
std::vector<uint8_t> FakeWebcam::pictureRGB(int node) const {
  std::lock_guard lock(mutex_);
  return pictureLocked(*nodes_.at(node));
}

// The photo of the present frame cut to the frame's size (aspect fill),
// brightened by the exposure, tinted by the white balance, cropped by the zoom.
std::vector<uint8_t> FakeWebcam::pictureLocked(const Node& n) const {
  const int w = n.width, h = n.height;
  // An empty result tells render to send filler. The product is taken in size_t so that large
  // sides do not overflow int.
  if (w <= 0 || h <= 0 || size_t(w) * size_t(h) > kMaxPicturePixels) return {};
  std::vector<uint8_t> out(size_t(w) * h * 3, 0);
  if (photos_.empty()) return out;
  // With two photos, frames 0 to 29 show the first, 30 to 59 the second, and frame 60 the first
  // again.
  const Photo& photo = photos_[(n.sent / kFramesPerPhoto) % photos_.size()];
  const int pw = photo.width, ph = photo.height;

  const double exposure = valueLocked(n, V4L2_CID_EXPOSURE_ABSOLUTE);
  const double gain = valueLocked(n, V4L2_CID_GAIN);
  // Brightness relative to the automatic exposure at no bias: 156 gives 1, 312 gives 2, and a node
  // without the control stays at 1.
  double light = n.index(V4L2_CID_EXPOSURE_ABSOLUTE) >= 0 ? exposure / kAutoExposure : 1;
  // Normal at gain 32, where both sides are 1.5. Gain 0 gives about 0.67 and gain 255 about 3.3.
  light *= n.index(V4L2_CID_GAIN) >= 0 ? (1 + gain / 64) / (1 + kAutoGain / 64.0) : 1;
  // Ramps up after each stream start: with three dark frames the light is 1/4, 2/4 and 3/4, then
  // full.
  if (n.sinceStreamOn < n.spec.darkFrames) light *= double(n.sinceStreamOn + 1) / (n.spec.darkFrames + 1);
  if (const FakeControl* iso = n.find(V4L2_CID_ISO_SENSITIVITY))
    light *= double(iso->menuValues.at(valueLocked(n, V4L2_CID_ISO_SENSITIVITY) - iso->minimum)) / kAutoISO;
  const double temperature =
      n.index(V4L2_CID_WHITE_BALANCE_TEMPERATURE) >= 0 ? valueLocked(n, V4L2_CID_WHITE_BALANCE_TEMPERATURE) : 4600;
  // The tint runs against the temperature set: at 2300 red is halved and blue doubled, while green
  // keeps the plain brightness.
  const double red = light * temperature / kAutoTemperature, blue = light * kAutoTemperature / temperature;
  const int zoomIndex = n.index(V4L2_CID_ZOOM_ABSOLUTE);
  // Taken relative to the control's minimum, so 250 on a scale from 100 is 2.5 times. The lower
  // bound of 1 avoids dividing by zero.
  const double zoom = zoomIndex < 0 ? 1 : double(n.values[zoomIndex]) / std::max(1, n.spec.controls[zoomIndex].minimum);
  const bool torch = n.raw(V4L2_CID_FLASH_LED_MODE, 0) == V4L2_FLASH_LED_MODE_TORCH;
  // One table per colour holds the whole brightness and tint arithmetic, so the pixel loop below
  // merely looks bytes up.
  uint8_t lut[3][256];
  for (int i = 0; i < 256; ++i) {
    // The flash replaces the torch's added light and does not add to it.
    const double add = n.flashFrames > 0 ? 80 : torch ? 40 : 0;
    lut[0][i] = clampByte(i * red + add);
    lut[1][i] = clampByte(i * light + add);
    lut[2][i] = clampByte(i * blue + add);
  }
  // Aspect fill, then the zoom's centre crop.
  const double scale = std::max(double(w) / pw, double(h) / ph) * std::max(1.0, zoom);
  // The top-left corner of the visible part, in photo pixels. A 1600x900 photo in a 640x480 frame
  // has scale 0.533, so 1200 of its 1600 columns show, starting at column 200.
  const double x0 = (pw - w / scale) / 2, y0 = (ph - h / scale) / 2;
  for (int y = 0; y < h; ++y) {
    // Takes the photo pixel nearest the middle of the output pixel; the clamp catches rounding at
    // the borders.
    const int sy = std::clamp(int(y0 + (y + 0.5) / scale), 0, ph - 1);
    const uint8_t* row = photo.rgbx.data() + size_t(sy) * pw * 4;
    uint8_t* o = out.data() + size_t(y) * w * 3;
    for (int x = 0; x < w; ++x) {
      const int sx = std::clamp(int(x0 + (x + 0.5) / scale), 0, pw - 1);
      o[3 * x] = lut[0][row[4 * sx]];
      o[3 * x + 1] = lut[1][row[4 * sx + 1]];
      o[3 * x + 2] = lut[2][row[4 * sx + 2]];
    }
  }
  return out;
}

void FakeWebcam::render(Node& n) {
  // The key lists what the picture depends on, so frames that would look the same are not drawn
  // and encoded again. Anything new that pictureLocked reads must be added here, or old pictures
  // go on being sent.
  std::vector<int64_t> key{n.pixelFormat, n.width, n.height, int64_t((n.sent / kFramesPerPhoto) % std::max<size_t>(1, photos_.size()))};
  for (const auto& c : n.spec.controls) key.push_back(valueLocked(n, c.id));
  // Only lit or not matters to the picture, so counting down the flash frames does not force a new
  // drawing.
  key.push_back(n.flashFrames > 0);
  // Becomes a constant -1 after the dark frames, so the growing frame count no longer changes the
  // key.
  key.push_back(n.sinceStreamOn < n.spec.darkFrames ? n.sinceStreamOn : -1);
  // An empty frame is tried again even for the same key.
  if (key == n.renderedFor && !n.frame.empty()) return;
  n.renderedFor = key;
  const std::vector<uint8_t> rgb = pictureLocked(n);
  const int w = n.width, h = n.height;
  if (rgb.empty()) {
    // Too large to draw: bytes as many as its buffers hold.
    n.frame.assign(kMaxBufferBytes, 0x80);
  } else if (n.pixelFormat == V4L2_PIX_FMT_YUYV) {
    n.frame.resize(size_t(w) * h * 2);
    for (int y = 0; y < h; ++y) {
      const uint8_t* in = rgb.data() + size_t(y) * w * 3;
      uint8_t* o = n.frame.data() + size_t(y) * w * 2;
      for (int x = 0; x + 1 < w; x += 2) {
        double u = 0, v = 0;
        for (int k = 0; k < 2; ++k) {
          const double r = in[3 * (x + k)], g = in[3 * (x + k) + 1], b = in[3 * (x + k) + 2];
          // Full range, as the converter reads it.
          o[2 * (x + k)] = clampByte(0.299 * r + 0.587 * g + 0.114 * b);
          u += -0.1687 * r - 0.3313 * g + 0.5 * b;
          v += 0.5 * r - 0.4187 * g - 0.0813 * b;
        }
        // The bytes run Y, U, Y, V, and the two pixels share the mean of their colour parts around
        // 128. Two pure red pixels give Y 76, U 85 and V 255, the last one cut from 256.
        o[2 * x + 1] = clampByte(128 + u / 2);
        o[2 * x + 3] = clampByte(128 + v / 2);
      }
    }
  } else if (n.pixelFormat == V4L2_PIX_FMT_MJPEG || n.pixelFormat == V4L2_PIX_FMT_JPEG) {
    // Both JPEG formats send the same kind of frame. Its length varies with the picture, so the
    // client has to go by the buffer's bytesused. When no image can be made the frame is empty.
    const auto image = gfx::Image::createByFilling(w, h, gfx::PixelLayout::RGBX, [&](uint8_t* pixels, size_t stride) {
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
          std::memcpy(pixels + y * stride + 4 * x, rgb.data() + (size_t(y) * w + x) * 3, 3);
          pixels[y * stride + 4 * x + 3] = 255;
        }
      return true;
    });
    const fnd::Data jpeg = image ? gfx::encodeJPEG(*image, 85) : fnd::Data{};
    n.frame.assign(jpeg.begin(), jpeg.end());
  } else {
    // A format of its own that nothing converts: bytes of the right size.
    n.frame.assign(size_t(w) * h * 2, 0x80);
  }
}

// Gives nullptr and sets `error` for a closed or dead descriptor. On success `error` is left
// untouched, so callers set it to 0 first.
FakeWebcam::Node* FakeWebcam::nodeOf(int fd, int* error) {
  const auto it = opens_.find(fd);
  if (it == opens_.end()) {
    *error = EBADF;
    return nullptr;
  }
  Node* n = nodes_[it->second.node].get();
  if (!n->plugged || it->second.generation != n->generation) {
    *error = ENODEV;
    return nullptr;
  }
  return n;
}

// Nodes keep their numbers when others are unplugged: without node 0, node 1 is still /dev/video1.
std::vector<std::string> FakeWebcam::deviceNodes() {
  std::lock_guard lock(mutex_);
  followPlugFiles();
  std::vector<std::string> paths;
  for (size_t i = 0; i < nodes_.size(); ++i)
    if (nodes_[i]->plugged) paths.push_back("/dev/video" + std::to_string(i));
  return paths;
}

int FakeWebcam::open(const std::string& path, int) {
  std::lock_guard lock(mutex_);
  followPlugFiles();
  int index = -1;
  // Ten is the length of the prefix, so at least one character must follow it; the test of `end`
  // then turns away names such as /dev/video1x.
  if (path.rfind("/dev/video", 0) == 0 && path.size() > 10) {
    char* end = nullptr;
    const long n = std::strtol(path.c_str() + 10, &end, 10);
    if (!*end && n >= 0 && size_t(n) < nodes_.size()) index = int(n);
  }
  if (index >= 0) ++nodes_[index]->openAttempts;
  if (index < 0 || !nodes_[index]->plugged) {
    errno = ENOENT;
    return -1;
  }
  if (nodes_[index]->denied) {
    errno = EACCES;
    return -1;
  }
  // An event descriptor supplies a real number that no other open file of the process has. No data
  // passes through it; the fake's own poll and ioctl give it its meaning.
  const int fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (fd < 0) return -1;
  // The generation ties the descriptor to this plugging-in of the node.
  opens_[fd] = Open{index, nodes_[index]->generation};
  return fd;
}

int FakeWebcam::close(int fd) {
  std::lock_guard lock(mutex_);
  const auto it = opens_.find(fd);
  if (it == opens_.end()) {
    errno = EBADF;
    return -1;
  }
  Node& n = *nodes_[it->second.node];
  // Closing the descriptor that owns the buffers ends the stream and frees the node for another
  // one; closing any other leaves the stream alone.
  if (n.streamer == fd && it->second.generation == n.generation) {
    n.streaming = false;
    n.streamer = -1;
    n.buffers.clear();
  }
  opens_.erase(it);
  ::close(fd);
  // Wakes a poll still waiting on this descriptor, which then reports POLLERR, and waitUntilIdle,
  // which gives up once the node has no descriptor left.
  changed_.notify_all();
  return 0;
}

// Turns the errno value of ioctlLocked into the system call's convention: -1 with errno set, or 0.
int FakeWebcam::ioctl(int fd, unsigned long request, void* arg) {
  std::lock_guard lock(mutex_);
  int error = 0;
  Node* n = nodeOf(fd, &error);
  if (n) {
    ++n->calls;
    error = ioctlLocked(*n, fd, request, arg);
  }
  if (error) {
    errno = error;
    return -1;
  }
  return 0;
}

// An errno value, 0 for success.
int FakeWebcam::ioctlLocked(Node& n, int fd, unsigned long request, void* arg) {
  const bool capture = n.spec.capture;
  const FakeStepwiseSizes& range = n.spec.stepwise;
  // A stepwise range, when given, takes the place of the list of sizes.
  const bool stepwise = range.maxWidth > 0;
  // The size offered nearest the one asked for.
  const auto nearestSize = [&](uint32_t width, uint32_t height) {
    if (stepwise) {
      // Rounds to the nearest step from the lower bound. From 160 to 1920 in steps of 16, a width
      // of 650 becomes 160 + 31 * 16 = 656. The final minimum holds the result to the upper bound
      // when the steps do not meet it.
      const auto snap = [](int64_t v, int lo, int hi, int step) {
        const int64_t s = std::max(1, step);
        v = std::clamp<int64_t>(v, lo, hi);
        return int(std::min<int64_t>(hi, lo + (v - lo + s / 2) / s * s));
      };
      return std::pair{snap(width, range.minWidth, range.maxWidth, range.stepWidth),
                       snap(height, range.minHeight, range.maxHeight, range.stepHeight)};
    }
    // Needs at least one listed size, so callers rule out nodes that do not capture first.
    // Distance is the sum of both differences: for 1000x700, 1280x720 at 300 beats 640x480 at 580.
    // On a tie the earlier one stays.
    std::pair<int, int> best = n.spec.sizes.front();
    int64_t bestDistance = -1;
    for (const auto& s : n.spec.sizes) {
      const int64_t d = std::llabs(int64_t(s.first) - int64_t(width)) + std::llabs(int64_t(s.second) - int64_t(height));
      if (bestDistance < 0 || d < bestDistance) best = s, bestDistance = d;
    }
    return best;
  };
  // A size is offered exactly when looking for the nearest one leaves it unchanged.
  const auto sizeOffered = [&](int w, int h) { return nearestSize(uint32_t(w), uint32_t(h)) == std::pair{w, h}; };
  // The frame rate in thousandths, under the same clamp as frameInterval: 29.97 frames per second
  // become 1000/29970 of a second.
  const v4l2_fract timePerFrame{1000, uint32_t(std::lround(std::clamp(n.spec.framesPerSecond, 0.01, 1000.0) * 1000))};
  // Describes the node's current format, so a caller asking about another one has to put it into
  // the node first.
  const auto fillFormat = [&](v4l2_format& f) {
    f.fmt.pix.width = n.width;
    f.fmt.pix.height = n.height;
    f.fmt.pix.pixelformat = n.pixelFormat;
    f.fmt.pix.field = V4L2_FIELD_NONE;
    const bool yuyv = n.pixelFormat == V4L2_PIX_FMT_YUYV;
    // Worked out in 64 bits and capped afterwards, so that a huge size does not wrap round. Plain
    // 640x480 YUYV gives 1280 bytes a line and 614400 in all; compressed formats report no line
    // length.
    const uint64_t line = uint64_t(n.width) * 2 + n.spec.extraBytesPerLine;
    f.fmt.pix.bytesperline = yuyv ? uint32_t(std::min<uint64_t>(line, UINT32_MAX)) : 0;
    f.fmt.pix.sizeimage =
        n.spec.sizeImage ? n.spec.sizeImage : uint32_t(std::min<uint64_t>(line * uint64_t(n.height), UINT32_MAX));
    f.fmt.pix.colorspace = yuyv ? V4L2_COLORSPACE_SRGB : V4L2_COLORSPACE_JPEG;
  };
  switch (request) {
    case VIDIOC_QUERYCAP: {
      auto& cap = *static_cast<v4l2_capability*>(arg);
      std::memset(&cap, 0, sizeof cap);
      std::snprintf(reinterpret_cast<char*>(cap.driver), sizeof cap.driver, "%s", n.spec.driver.c_str());
      std::snprintf(reinterpret_cast<char*>(cap.card), sizeof cap.card, "%s", n.spec.card.c_str());
      std::snprintf(reinterpret_cast<char*>(cap.bus_info), sizeof cap.bus_info, "%s", n.spec.busInfo.c_str());
      cap.version = 0x00060100;
      // device_caps describes this node and capabilities the whole device, so a metadata node
      // shows video capture in the second and not in the first.
      cap.device_caps = (capture ? V4L2_CAP_VIDEO_CAPTURE : V4L2_CAP_META_CAPTURE) | V4L2_CAP_STREAMING;
      cap.capabilities = V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_META_CAPTURE | V4L2_CAP_STREAMING | V4L2_CAP_DEVICE_CAPS;
      return 0;
    }
    case VIDIOC_ENUM_FMT: {
      auto& f = *static_cast<v4l2_fmtdesc*>(arg);
      ++n.formatEnumerations;
      const size_t listed = n.spec.pixelFormats.size();
      // An endless list repeats the real formats in turn until kEndlessFormats, to try clients
      // that enumerate until EINVAL.
      const size_t count = n.spec.endlessFormats && listed ? kEndlessFormats : listed;
      if (!capture || f.type != V4L2_BUF_TYPE_VIDEO_CAPTURE || f.index >= count) return EINVAL;
      // Saved because the memset below clears the caller's structure.
      const uint32_t index = f.index;
      std::memset(&f, 0, sizeof f);
      f.index = index;
      f.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
      f.pixelformat = n.spec.pixelFormats[index % listed];
      f.flags = f.pixelformat == V4L2_PIX_FMT_MJPEG ? V4L2_FMT_FLAG_COMPRESSED : 0;
      // Uses the four characters of the pixel format as its name; the precision stops the read
      // there, since no terminator follows them.
      std::snprintf(reinterpret_cast<char*>(f.description), sizeof f.description, "%.4s",
                    reinterpret_cast<const char*>(&f.pixelformat));
      return 0;
    }
    case VIDIOC_ENUM_FRAMESIZES: {
      auto& s = *static_cast<v4l2_frmsizeenum*>(arg);
      const bool known = std::find(n.spec.pixelFormats.begin(), n.spec.pixelFormats.end(), s.pixel_format) !=
                         n.spec.pixelFormats.end();
      if (!capture || !known) return EINVAL;
      if (const FakeStepwiseSizes& r = n.spec.stepwise; r.maxWidth > 0) {
        // A stepwise range is a single entry, so the second index already ends the enumeration.
        if (s.index > 0) return EINVAL;
        s.type = V4L2_FRMSIZE_TYPE_STEPWISE;
        s.stepwise = {uint32_t(r.minWidth), uint32_t(r.maxWidth), uint32_t(r.stepWidth),
                      uint32_t(r.minHeight), uint32_t(r.maxHeight), uint32_t(r.stepHeight)};
        return 0;
      }
      if (s.index >= n.spec.sizes.size()) return EINVAL;
      s.type = V4L2_FRMSIZE_TYPE_DISCRETE;
      s.discrete.width = n.spec.sizes[s.index].first;
      s.discrete.height = n.spec.sizes[s.index].second;
      return 0;
    }
    case VIDIOC_ENUM_FRAMEINTERVALS: {
      auto& i = *static_cast<v4l2_frmivalenum*>(arg);
      if (!capture || i.index > 0 || !sizeOffered(int(i.width), int(i.height))) return EINVAL;
      i.type = V4L2_FRMIVAL_TYPE_DISCRETE;
      i.discrete = timePerFrame;
      return 0;
    }
    case VIDIOC_G_FMT: {
      auto& f = *static_cast<v4l2_format*>(arg);
      if (!capture || f.type != V4L2_BUF_TYPE_VIDEO_CAPTURE) return EINVAL;
      fillFormat(f);
      return 0;
    }
    case VIDIOC_S_FMT:
    case VIDIOC_TRY_FMT: {
      auto& f = *static_cast<v4l2_format*>(arg);
      if (!capture || f.type != V4L2_BUF_TYPE_VIDEO_CAPTURE) return EINVAL;
      uint32_t pixelFormat = f.fmt.pix.pixelformat;
      // An unknown pixel format is replaced by the first one and not refused, so the client must
      // read back what it got.
      if (std::find(n.spec.pixelFormats.begin(), n.spec.pixelFormats.end(), pixelFormat) == n.spec.pixelFormats.end())
        pixelFormat = n.spec.pixelFormats.front();
      const std::pair<int, int> best = nearestSize(f.fmt.pix.width, f.fmt.pix.height);
      if (request == VIDIOC_S_FMT) {
        // The format stays fixed while the stream runs or another descriptor owns the buffers.
        if (n.busy || (n.streamer >= 0 && n.streamer != fd) || n.streaming) return EBUSY;
        n.pixelFormat = pixelFormat;
        n.width = best.first;
        n.height = best.second;
        fillFormat(f);
      } else {
        // To answer without changing anything, the tried format is put into the node, described
        // and taken out again; mutex_ keeps the swap from being seen.
        const uint32_t pf = n.pixelFormat;
        const int w = n.width, h = n.height;
        n.pixelFormat = pixelFormat, n.width = best.first, n.height = best.second;
        fillFormat(f);
        n.pixelFormat = pf, n.width = w, n.height = h;
      }
      return 0;
    }
    // Setting succeeds but changes nothing: both requests answer with the frame rate of the node's
    // description.
    case VIDIOC_G_PARM:
    case VIDIOC_S_PARM: {
      auto& p = *static_cast<v4l2_streamparm*>(arg);
      if (!capture || p.type != V4L2_BUF_TYPE_VIDEO_CAPTURE) return EINVAL;
      p.parm.capture.capability = V4L2_CAP_TIMEPERFRAME;
      p.parm.capture.timeperframe = timePerFrame;
      return 0;
    }
    case VIDIOC_REQBUFS: {
      auto& r = *static_cast<v4l2_requestbuffers*>(arg);
      if (!capture || r.type != V4L2_BUF_TYPE_VIDEO_CAPTURE || r.memory != V4L2_MEMORY_MMAP) return EINVAL;
      if (n.busy || (n.streamer >= 0 && n.streamer != fd)) return EBUSY;
      if (n.streaming) return EBUSY;
      n.buffers.clear();
      // Asking for buffers makes the descriptor the stream's owner, and asking for none gives that
      // up. The later buffer and stream requests insist on the owner.
      n.streamer = r.count ? fd : -1;
      const uint32_t real = std::min<uint32_t>(r.count, 8);
      // The reported count can be made to differ from the buffers really made, of which there are
      // at most eight.
      if (r.count) r.count = n.spec.grantedBuffers ? n.spec.grantedBuffers : real;
      // Room for two bytes per pixel and 4096 more, up to the limit, unless the description sets a
      // size: 640x480 gives 618496.
      const size_t bytes = n.spec.bufferBytes
                               ? n.spec.bufferBytes
                               : std::min(kMaxBufferBytes, size_t(n.width) * size_t(n.height) * 2 + 4096);
      for (uint32_t i = 0; i < real; ++i) {
        Node::Buffer b;
        b.memory = std::make_shared<std::vector<uint8_t>>(bytes);
        n.buffers.push_back(std::move(b));
      }
      r.capabilities = V4L2_BUF_CAP_SUPPORTS_MMAP;
      return 0;
    }
    case VIDIOC_QUERYBUF:
    case VIDIOC_QBUF:
    case VIDIOC_DQBUF: {
      auto& b = *static_cast<v4l2_buffer*>(arg);
      if (b.type != V4L2_BUF_TYPE_VIDEO_CAPTURE || b.memory != V4L2_MEMORY_MMAP || n.streamer != fd) return EINVAL;
      if (request == VIDIOC_DQBUF) {
        // Frames are made in poll, so dequeueing without a poll before it gives EAGAIN. Poll fills
        // a buffer only while none is done, so there is at most one to find here.
        auto it = std::find_if(n.buffers.begin(), n.buffers.end(), [](const Node::Buffer& x) { return x.done; });
        if (!n.streaming) return EINVAL;
        if (it == n.buffers.end()) return EAGAIN;
        it->done = false;
        b.index = uint32_t(it - n.buffers.begin());
        b.bytesused = it->bytesUsed;
        b.sequence = it->sequence;
        b.flags = it->error ? V4L2_BUF_FLAG_ERROR : 0;
        b.field = V4L2_FIELD_NONE;
        b.length = uint32_t(it->memory->size());
        // The offset is a token that mmap divides back into the index, so buffers larger than this
        // spacing do not clash.
        b.m.offset = b.index * 0x100000;
        return 0;
      }
      if (b.index >= n.buffers.size()) return EINVAL;
      Node::Buffer& buffer = n.buffers[b.index];
      if (request == VIDIOC_QBUF) {
        // A buffer is accepted only from the client's hands, not while it waits to be filled or
        // dequeued.
        if (buffer.queued || buffer.done) return EINVAL;
        buffer.queued = true;
        // A poll that had no buffer to fill can now work out when the next frame is due.
        changed_.notify_all();
      }
      b.length = uint32_t(buffer.memory->size());
      b.m.offset = b.index * 0x100000;
      b.flags = buffer.queued ? V4L2_BUF_FLAG_QUEUED : buffer.done ? V4L2_BUF_FLAG_DONE : 0;
      // Applied after the buffer was looked up, so the answer describes the buffer asked for even
      // when it names another index.
      if (request == VIDIOC_QUERYBUF) b.index += n.spec.queriedIndexShift;
      return 0;
    }
    case VIDIOC_STREAMON:
    case VIDIOC_STREAMOFF: {
      if (*static_cast<int*>(arg) != V4L2_BUF_TYPE_VIDEO_CAPTURE || n.streamer != fd) return EINVAL;
      if (request == VIDIOC_STREAMON) {
        if (n.busy) return EBUSY;
        n.streaming = true;
        n.streamed.emplace_back(n.width, n.height);
        n.sinceStreamOn = 0;
        // The first frame comes one interval after the start; buffers queued before it stay
        // queued.
        n.due = clock_->now() + n.frameInterval();
      } else {
        n.streaming = false;
        // Stopping hands the buffers back unfilled, so the client has to queue them again before
        // the next start.
        for (auto& b : n.buffers) b.queued = b.done = false;
      }
      changed_.notify_all();
      return 0;
    }
    case VIDIOC_QUERYCTRL: {
      auto& q = *static_cast<v4l2_queryctrl*>(arg);
      const FakeControl* c = nullptr;
      if (q.id & V4L2_CTRL_FLAG_NEXT_CTRL) {
        const uint32_t after = q.id & ~(V4L2_CTRL_FLAG_NEXT_CTRL | V4L2_CTRL_FLAG_NEXT_COMPOUND);
        // Finds the smallest id above the given one, whatever order the controls were added in. A
        // client that feeds each answer back meets every control once and ends with EINVAL.
        for (const auto& candidate : n.spec.controls)
          if (candidate.id > after && (!c || candidate.id < c->id)) c = &candidate;
      } else {
        c = n.find(q.id);
      }
      if (!c) return EINVAL;
      std::memset(&q, 0, sizeof q);
      q.id = c->id;
      q.type = c->type;
      std::snprintf(reinterpret_cast<char*>(q.name), sizeof q.name, "%s", c->name.c_str());
      q.minimum = c->minimum;
      q.maximum = c->maximum;
      q.step = c->step;
      q.default_value = c->defaultValue;
      q.flags = c->flags;
      // Worked out at each query, so the flag follows the automatic modes as they are switched.
      if (n.ownedByAuto(c->id)) q.flags |= V4L2_CTRL_FLAG_INACTIVE;
      return 0;
    }
    case VIDIOC_QUERYMENU: {
      auto& m = *static_cast<v4l2_querymenu*>(arg);
      const FakeControl* c = n.find(m.id);
      if (!c || int64_t(m.index) < c->minimum || int64_t(m.index) > c->maximum) return EINVAL;
      const size_t at = m.index - c->minimum;
      if (c->type == V4L2_CTRL_TYPE_MENU) {
        // A gap in the menu answers EINVAL while later entries may exist, so a client must go on
        // to the maximum.
        if (at >= c->menuNames.size() || c->menuNames[at].empty()) return EINVAL;
        std::snprintf(reinterpret_cast<char*>(m.name), sizeof m.name, "%s", c->menuNames[at].c_str());
        return 0;
      }
      if (c->type == V4L2_CTRL_TYPE_INTEGER_MENU && at < c->menuValues.size()) {
        m.value = c->menuValues[at];
        return 0;
      }
      return EINVAL;
    }
    case VIDIOC_G_CTRL: {
      auto& c = *static_cast<v4l2_control*>(arg);
      if (n.index(c.id) < 0) return EINVAL;
      c.value = valueLocked(n, c.id);
      return 0;
    }
    case VIDIOC_S_CTRL: {
      auto& c = *static_cast<v4l2_control*>(arg);
      const int i = n.index(c.id);
      if (i < 0) return EINVAL;
      const FakeControl& spec = n.spec.controls[i];
      if (n.ownedByAuto(c.id)) return EACCES;  // as a UVC camera answers for an inactive control
      if (spec.flags & V4L2_CTRL_FLAG_READ_ONLY) return EACCES;
      // Buttons store no value and leave here before the range check, which their empty range
      // would fail.
      if (spec.type == V4L2_CTRL_TYPE_BUTTON) {
        if (c.id == V4L2_CID_FLASH_STROBE) {
          // Only a flash set to strobe on command strobes.
          if (n.raw(V4L2_CID_FLASH_LED_MODE, 0) != V4L2_FLASH_LED_MODE_FLASH ||
              n.raw(V4L2_CID_FLASH_STROBE_SOURCE, V4L2_FLASH_STROBE_SOURCE_SOFTWARE) != V4L2_FLASH_STROBE_SOURCE_SOFTWARE)
            return EBUSY;
          n.flashFrames = kFlashFrames;
          ++n.strobes;
        } else if (c.id == V4L2_CID_FLASH_STROBE_STOP) {
          n.flashFrames = 0;
        }
        return 0;
      }
      // A value out of range is refused, not moved to the nearest limit.
      if (c.value < spec.minimum || c.value > spec.maximum) return ERANGE;
      if (spec.type == V4L2_CTRL_TYPE_MENU &&
          (size_t(c.value - spec.minimum) >= spec.menuNames.size() || spec.menuNames[c.value - spec.minimum].empty()))
        return EINVAL;
      n.values[i] = c.value;
      // Leaving the flash mode ends a strobe that is still lighting frames.
      if (c.id == V4L2_CID_FLASH_LED_MODE && c.value != V4L2_FLASH_LED_MODE_FLASH) n.flashFrames = 0;
      return 0;
    }
    default: return ENOTTY;
  }
}

void* FakeWebcam::mmap(size_t length, int, int, int fd, off_t offset) {
  std::lock_guard lock(mutex_);
  int error = 0;
  Node* n = nodeOf(fd, &error);
  // Undoes the offset given out by VIDIOC_QUERYBUF.
  const size_t index = size_t(offset) / 0x100000;
  if (!error && (n->streamer != fd || index >= n->buffers.size() || length > n->buffers[index].memory->size()))
    error = EINVAL;
  if (error) {
    errno = error;
    return MAP_FAILED;
  }
  auto memory = n->buffers[index].memory;
  void* address = memory->data();
  // Mappings are kept by address, so a buffer can be mapped only once at a time.
  if (mappings_.count(address)) {
    errno = EINVAL;
    return MAP_FAILED;
  }
  // The mapping holds its own share of the memory, which keeps the address valid after the buffers
  // are cleared by closing, unplugging or a new request.
  mappings_[address] = Mapping{std::move(memory), length};
  return address;
}

int FakeWebcam::munmap(void* address, size_t length) {
  std::lock_guard lock(mutex_);
  const auto it = mappings_.find(address);
  // Both the start and the length must match the mapping; parts of one cannot be unmapped.
  if (it == mappings_.end() || it->second.length != length) {
    errno = EINVAL;
    return -1;
  }
  mappings_.erase(it);
  return 0;
}

// Waits for a frame and also makes it, on the caller's thread. Returns 1 with the events, 0 at the
// time-out, or -1 for an unknown descriptor.
int FakeWebcam::poll(int fd, short events, int timeoutMs, short* revents) {
  std::unique_lock lock(mutex_);
  *revents = 0;
  // The time-out runs in real time even when frames follow a virtual clock. A negative one counts
  // as 0, so the state is looked at once without waiting.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(0, timeoutMs));
  const auto it = opens_.find(fd);
  if (it == opens_.end()) {
    errno = EBADF;
    return -1;
  }
  // Copied because the entry may be erased by close while this call sleeps with the mutex
  // released.
  const Open open = it->second;
  Node& n = *nodes_[open.node];
  // Numbers this call, so that waitUntilIdle can tell it from polls begun earlier.
  const uint64_t call = ++n.polls;
  const dispatch::TimePoint entered = clock_->now();
  for (;;) {
    // Checked again each round, as the node can be unplugged, stopped or closed during the wait.
    if (!n.plugged || open.generation != n.generation || !n.streaming || n.streamer != fd) {
      *revents = POLLERR | ((events & POLLIN) ? POLLHUP : 0);
      return 1;
    }
    if (std::any_of(n.buffers.begin(), n.buffers.end(), [](const Node::Buffer& b) { return b.done; })) {
      *revents = events & (POLLIN | POLLRDNORM);
      return *revents ? 1 : 0;
    }
    const auto queued =
        std::find_if(n.buffers.begin(), n.buffers.end(), [](const Node::Buffer& b) { return b.queued; });
    const dispatch::TimePoint now = clock_->now();
    // With no buffer queued, a due frame is not made and does not count as sent.
    if (!n.silent && queued != n.buffers.end() && now >= n.due) {
      render(n);
      // A frame larger than its buffer is cut to fit.
      const size_t bytes = std::min(n.frame.size(), queued->memory->size());
      std::memcpy(queued->memory->data(), n.frame.data(), bytes);
      queued->bytesUsed = uint32_t(bytes);
      queued->error = n.errorFrames > 0;
      if (queued->error) {
        // Cut short and overwritten, as a transfer that broke off.
        --n.errorFrames;
        std::fill(queued->memory->begin(), queued->memory->begin() + long(bytes / 2), uint8_t(0xFF));
        queued->bytesUsed = uint32_t(bytes / 3);
      }
      queued->sequence = uint32_t(n.sent++);
      ++n.sinceStreamOn;
      if (n.flashFrames > 0) --n.flashFrames;
      queued->queued = false;
      queued->done = true;
      // A frame missed is skipped, as a camera's sensor does not wait.
      n.due = std::max(n.due + n.frameInterval(), now);
      // The next round finds the filled buffer and reports it.
      continue;
    }
    // Nothing to hand over now: whoever waits for that is told.
    if (n.idlePoll != call || n.idleAt != now) {
      n.idlePoll = call;
      n.idleAt = now;
      changed_.notify_all();
    }
    const auto realNow = std::chrono::steady_clock::now();
    // A virtual clock moved on with nothing due: the caller hears of it at
    // once (as at the end of its time-out), so that it looks at its own
    // deadlines for the new time without waiting out the wall-time slice.
    if (realNow >= deadline || (virtualTime_ && now != entered)) return 0;
    auto wake = deadline;
    if (!n.silent && queued != n.buffers.end()) {
      // A real clock allows sleeping right up to the due time. A virtual one announces nothing
      // when it moves, so it is looked at again every millisecond. A silent node, or one without a
      // queued buffer, sleeps to the deadline unless changed_ wakes it.
      if (virtualTime_)
        wake = std::min(deadline, realNow + kVirtualTimeSlice);
      else
        wake = std::min(deadline, realNow + std::chrono::duration_cast<std::chrono::steady_clock::duration>(n.due - now));
    }
    // Releases the mutex while asleep, so other calls may change anything; the loop starts over
    // from its first check, and a wake-up without cause does no harm.
    changed_.wait_until(lock, wake);
  }
}

}  // namespace capture
