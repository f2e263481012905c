// Feeds damaged saved chains and hostile filter records to the readers and
// renders what they accept, as a user opening a damaged file would.
//
//   fotavia_chain_fuzz [--inputs N] [--seed S | --seeds FIRST-LAST] [--seconds-per-input T]
//
// Inputs are mutations of the bundled chains "01.qtf" ... "18.qtf" and of a
// chain holding one filter of every registered class, and records of every
// registered class whose values are replaced by hostile ones (NaN, huge
// numbers, a number of the other kind, odd strings, arrays of odd lengths).
// The same seed gives the same inputs; with --seeds, N inputs of each seed
// in turn (many short runs reach more than one long one). It fails (exit 1) when a render makes
// a picture far larger than its input or one input takes longer than T
// seconds; a crash or a sanitizer report fails it too. Memory exhaustion is
// caught by the caller's limit (CI sets the sanitizer's RSS limit).

#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "engine/core_data_manager.h"
#include "engine/diy_filter.h"
#include "engine/filter.h"
#include "engine/filter_io_manager.h"
#include "engine/image_wrapper.h"
#include "filters/register_filters.h"
#include "platform/foundation/binary.h"
#include "platform/foundation/class_registry.h"
#include "platform/foundation/log.h"
#include "platform/foundation/paths.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct Options {
  long inputs = 200;
  uint32_t seed = 1;
  uint32_t lastSeed = 1;
  double secondsPerInput = 60;
};

Options parseOptions(int argc, char** argv) {
  Options o;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string flag = argv[i];
    if (flag == "--inputs") o.inputs = std::strtol(argv[i + 1], nullptr, 10);
    else if (flag == "--seed") o.seed = o.lastSeed = static_cast<uint32_t>(std::strtoul(argv[i + 1], nullptr, 10));
    else if (flag == "--seeds") {
      char* dash = nullptr;
      o.seed = static_cast<uint32_t>(std::strtoul(argv[i + 1], &dash, 10));
      o.lastSeed = *dash == '-' ? static_cast<uint32_t>(std::strtoul(dash + 1, nullptr, 10)) : o.seed;
    }
    else if (flag == "--seconds-per-input") o.secondsPerInput = std::strtod(argv[i + 1], nullptr);
    else std::fprintf(stderr, "unknown option %s\n", argv[i]);
  }
  return o;
}

Bytes readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void writeFile(const std::filesystem::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

std::vector<std::string> filterClasses() {
  std::vector<std::string> names;
  for (const std::string& name : fnd::ClassRegistry<PXFilter>::shared().names()) {
    if (name != "PXDIYFilter") names.push_back(name);
  }
  return names;
}

// A filter of that class with a value in every declared parameter: the
// middle of each range, the first allowed name, an array of its least length.
std::shared_ptr<PXFilter> filledFilter(const std::string& className) {
  auto filter = fnd::ClassRegistry<PXFilter>::shared().make(className);
  if (!filter) return nullptr;
  auto& c = *filter->parameterValueContainer();
  for (const PXParameterRow& row : filter->recordDeclarations()) {
    const double middle = row.minValue <= row.maxValue ? (row.minValue + row.maxValue) / 2 : 0;
    switch (row.type) {
      case PXFilterParameterValueTypeFloat: c.setFloatValue_forParameter(float(middle), row.internalName); break;
      case PXFilterParameterValueTypeInt: c.setIntValue_forParameter(int32_t(middle), row.internalName); break;
      case PXFilterParameterValueTypeString:
        if (!row.allowedNames.empty()) c.setStringValue_forParameter(row.allowedNames.front(), row.internalName);
        break;
      default: break;
    }
  }
  return filter;
}

// Everything an input may be built from.
struct Corpus {
  std::vector<Bytes> chains;
  std::vector<std::string> classes;
  // Per class the parameter names its declarations and the bundled chains use.
  std::map<std::string, std::set<std::string>> names;
};

Corpus buildCorpus() {
  Corpus corpus;
  corpus.classes = filterClasses();
  for (int i = 1; i <= 18; ++i) {
    char file[16];
    std::snprintf(file, sizeof file, "%02d.qtf", i);
    if (const auto path = fnd::bundlePathForResource(file)) {
      corpus.chains.push_back(readFile(*path));
      if (const auto chain = PXFilterIOManager::sharedSingleton().loadQTFFile(*path)) {
        for (const auto& step : chain->getFiltersArray()) {
          for (const std::string& name : step->parameterValueContainer()->parameterNames()) {
            corpus.names[step->className()].insert(name);
          }
        }
      }
    } else {
      std::fprintf(stderr, "the bundle has no %s\n", file);
    }
  }
  PXDIYFilter::FilterList every;
  for (const std::string& name : corpus.classes) {
    auto filter = filledFilter(name);
    if (!filter) continue;
    for (const PXParameterRow& row : filter->recordDeclarations()) {
      corpus.names[name].insert(std::string(row.internalName));
    }
    every.push_back(std::move(filter));
  }
  std::string reason;
  const fnd::Data all = PXFilterIOManager::fileDataForFilterArray(every, reason);
  if (all.empty()) std::fprintf(stderr, "the chain of every filter cannot be written: %s\n", reason.c_str());
  corpus.chains.emplace_back(all.begin(), all.end());
  return corpus;
}

class Mutator {
 public:
  explicit Mutator(uint32_t seed) : random_(seed) {}

  uint32_t below(uint32_t n) { return n == 0 ? 0 : std::uniform_int_distribution<uint32_t>(0, n - 1)(random_); }

  float hostileFloat() {
    static const float kValues[] = {std::numeric_limits<float>::quiet_NaN(),
                                    std::numeric_limits<float>::infinity(),
                                    -std::numeric_limits<float>::infinity(),
                                    std::numeric_limits<float>::max(),
                                    -std::numeric_limits<float>::max(),
                                    1e5f, -1e5f, 65536.0f, 1e-30f, -1.0f, 0.0f, 2147483648.0f};
    return kValues[below(std::size(kValues))];
  }
  int32_t hostileInt() {
    static const int32_t kValues[] = {INT32_MAX, INT32_MIN, -1, 0, 65536, 1048576, 1 << 30, 255, 256, 27};
    return kValues[below(std::size(kValues))];
  }
  std::string hostileString() {
    static const char* kValues[] = {"", "../../../etc/passwd", "/dev/zero", "pattern_", "xpattern_shapeCircle_1_distributionGrid_1",
                                    "pattern_shapeCircle_0.0001_distributionGrid_100000",
                                    "pattern_shapeHelix_1e30_distributionBeehive_1e30", "none", "original",
                                    "lut_b1.tex", "\x01\x02\xff", "%s%s%n"};
    if (below(8) == 0) return std::string(4096 + below(4096), 'a');
    return kValues[below(std::size(kValues))];
  }

  // One value of a random kind under the name.
  void setHostile(PXFilterParameterValueContainer& c, const std::string& name) {
    switch (below(7)) {
      case 0: c.setFloatValue_forParameter(hostileFloat(), name); break;
      case 1: c.setIntValue_forParameter(hostileInt(), name); break;
      case 2: c.setStringValue_forParameter(hostileString(), name); break;
      case 3: {
        std::vector<float> values(below(3) == 0 ? 100000 : below(12));
        for (float& v : values) v = below(2) ? hostileFloat() : 0.5f;
        c.setFloat32CArrayValue_count_forParameter(values.data(), uint32_t(values.size()), name);
        break;
      }
      case 4: {
        std::vector<int32_t> values(below(3) == 0 ? 100000 : below(12));
        for (int32_t& v : values) v = hostileInt();
        c.setIntNSArrayValue_forParameter(std::move(values), name);
        break;
      }
      case 5: {
        std::vector<uint8_t> values(below(600));
        for (uint8_t& v : values) v = uint8_t(below(256));
        c.setUnsignedCharCArrayValue_count_forParameter(values.data(), uint32_t(values.size()), name);
        break;
      }
      default: {
        std::vector<gfx::Point> points(below(3) == 0 ? 100000 : below(12));
        for (gfx::Point& p : points) p = {hostileFloat(), hostileFloat()};
        c.setCGPointNSArrayValue_forParameter(std::move(points), name);
        break;
      }
    }
  }

  // The bytes changed in one of several ways a damaged file shows.
  void mutate(Bytes& bytes) {
    const int edits = 1 + int(below(4));
    for (int e = 0; e < edits && !bytes.empty(); ++e) {
      const size_t at = below(uint32_t(bytes.size()));
      switch (below(6)) {
        case 0: bytes[at] ^= uint8_t(1u << below(8)); break;
        case 1: bytes[at] = uint8_t(below(256)); break;
        case 2: {  // a 32-bit field replaced by a hostile number
          if (at + 4 > bytes.size()) break;
          uint32_t word = 0;
          if (below(2)) {
            const float f = hostileFloat();
            std::memcpy(&word, &f, 4);
          } else {
            const int32_t i = hostileInt();
            std::memcpy(&word, &i, 4);
          }
          std::memcpy(bytes.data() + at, &word, 4);
          break;
        }
        case 3: bytes.resize(at); break;
        case 4: {  // a run copied elsewhere
          const size_t from = below(uint32_t(bytes.size())), n = std::min<size_t>(below(64), bytes.size() - from);
          bytes.insert(bytes.begin() + std::ptrdiff_t(at), bytes.begin() + std::ptrdiff_t(from),
                       bytes.begin() + std::ptrdiff_t(from + n));
          break;
        }
        default: bytes.erase(bytes.begin() + std::ptrdiff_t(at), bytes.begin() + std::ptrdiff_t(std::min(bytes.size(), at + 1 + below(16))));
      }
    }
  }

 private:
  std::mt19937 random_;
};

std::shared_ptr<PXImageWrapper> photo(int w, int h) {
  auto pixels = std::make_unique<uint8_t[]>(size_t(w) * size_t(h) * 4);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      uint8_t* p = pixels.get() + (size_t(y) * size_t(w) + size_t(x)) * 4;
      p[0] = uint8_t(x * 255 / std::max(1, w - 1));
      p[1] = uint8_t(y * 255 / std::max(1, h - 1));
      p[2] = uint8_t((x * y) & 255);
      p[3] = 255;
    }
  }
  return PXImageWrapper::initWithPixelData_width_height(std::move(pixels), w, h);
}

struct Sizes {
  int w, h;
};
constexpr Sizes kPhotoSizes[] = {{48, 32}, {3, 3}, {1, 1}, {33, 65}};

// The largest picture a filter may make of a w x h one: a frame's canvas is
// at most four times the longer side, and at least 256 pixels.
bool sizeIsBounded(const PXImageWrapper& out, int w, int h) {
  const double bound = std::max(4.0 * std::max(w, h), 256.0) + 1;
  return out.getWidth() <= bound && out.getHeight() <= bound;
}

}  // namespace

int main(int argc, char** argv) {
  const Options options = parseOptions(argc, argv);
  size_t logLines = 0;
  const fnd::LogSink previousSink = fnd::setLogSink([&](std::string_view) { ++logLines; });
  PXCoreDataManager& manager = PXCoreDataManager::sharedSingleton();
  manager.initOpenGLES();
  if (!useUIGLContext()) {
    std::fprintf(stderr, "no GL context\n");
    return 2;
  }
  registerAllFilterClasses();
  registerDIYFilterBlend();
  const Corpus corpus = buildCorpus();
  if (corpus.chains.size() < 2 || corpus.classes.empty()) {
    std::fprintf(stderr, "nothing to start from: %zu chains, %zu classes\n", corpus.chains.size(),
                 corpus.classes.size());
    return 2;
  }
  const std::filesystem::path scratch =
      std::filesystem::temp_directory_path() / ("fotavia-fuzz-" + std::to_string(getpid()) + ".qtf");

  long loaded = 0, failures = 0;
  for (uint32_t seed = options.seed; seed <= options.lastSeed && seed >= options.seed; ++seed) {
    Mutator mutator(seed);
    for (long input = 0; input < options.inputs; ++input) {
      const auto started = std::chrono::steady_clock::now();
      const Sizes size = kPhotoSizes[mutator.below(std::size(kPhotoSizes))];
      auto image = photo(size.w, size.h);
      std::string what;
      if (input % 2 == 0) {
        // A damaged chain file.
        const size_t which = mutator.below(uint32_t(corpus.chains.size()));
        Bytes bytes = corpus.chains[which];
        mutator.mutate(bytes);
        writeFile(scratch, bytes);
        what = "chain " + std::to_string(which) + " mutated";
        if (const auto chain = PXFilterIOManager::sharedSingleton().loadQTFFile(scratch)) {
          ++loaded;
          chain->processGuarded(*image);
        }
      } else {
        // A hostile record of one class, through the record reader.
        const std::string& className = corpus.classes[mutator.below(uint32_t(corpus.classes.size()))];
        auto source = filledFilter(className);
        if (!source) continue;
        std::vector<std::string> names;
        if (const auto it = corpus.names.find(className); it != corpus.names.end()) {
          names.assign(it->second.begin(), it->second.end());
        }
        names.push_back("parameter");
        names.push_back("blendFactor");
        const int count = 1 + int(mutator.below(3));
        what = "record of " + className + ":";
        for (int k = 0; k < count; ++k) {
          const std::string& name = names[mutator.below(uint32_t(names.size()))];
          mutator.setHostile(*source->parameterValueContainer(), name);
          what += " " + name;
        }
        // Written field by field: a class whose saveToData refreshes its own
        // keys first would put the hostile values right again.
        fnd::BinaryWriter writer;
        writer.writeMagic("FHD");
        writer.writeString(source->internalName());
        writer.writeString(source->name());
        source->parameterValueContainer()->writeBlock(writer);
        const fnd::Data record = writer.take();
        auto fresh = fnd::ClassRegistry<PXFilter>::shared().make(className);
        if (fresh && fresh->loadFromData(record) != 0) {
          ++loaded;
          fresh->processGuarded(*image);
        }
      }
      const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
      if (!image->isEmpty() && !sizeIsBounded(*image, size.w, size.h)) {
        std::fprintf(stderr, "seed %u input %ld (%s): a %d x %d photo became %d x %d\n", seed, input, what.c_str(),
                     size.w, size.h, image->getWidth(), image->getHeight());
        ++failures;
      }
      if (seconds > options.secondsPerInput) {
        std::fprintf(stderr, "seed %u input %ld (%s) took %.1f s\n", seed, input, what.c_str(), seconds);
        ++failures;
      }
    }
  }
  std::filesystem::remove(scratch);
  fnd::setLogSink(previousSink);
  std::printf("%ld inputs of each seed %u to %u, %ld loaded and rendered, %zu log lines, %ld failures\n",
              options.inputs, options.seed, options.lastSeed, loaded, logLines, failures);
  return failures == 0 ? 0 : 1;
}
