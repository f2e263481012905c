/*
 * Remembers which services hold a sign-in, as booleans in one JSON file, and turns the sign-in
 * answers that arrive as URLs into such entries. The file is read afresh for each question, and a
 * change reads it, alters one entry and writes the whole object back, so no copy is cached.
 * Sign-ins that have begun but not ended live only in signingIn_ and are gone after a restart. The
 * URL handlers check the configured identifier first, then the shape of the URL, and end through
 * finishSignIn().
 */
#include "platform/social/sharing.h"

#include <algorithm>
#include <cctype>
#include <optional>

#include <nlohmann/json.hpp>

#include <system_error>

#include "platform/foundation/file_io.h"
#include "platform/foundation/flat_json.h"
#include "platform/foundation/log.h"
#include "platform/foundation/paths.h"
#include "platform/foundation/user_defaults.h"

namespace social {

namespace {

// The slot is allocated once and never freed, so code running during static destruction at exit
// can still reach the framework. It is returned by reference because shared() fills it and
// setShared() replaces it.
std::shared_ptr<SharingFramework>& installed() {
  static auto* framework = new std::shared_ptr<SharingFramework>();
  return *framework;
}

const ConfigurationProvider& defaultProvider() {
  static const auto* provider = new ConfigurationProvider();
  return *provider;
}

// What follows "scheme:" with the slashes that may open it.
std::string afterScheme(const std::string& url) {
  const size_t colon = url.find(':');
  if (colon == std::string::npos) return {};
  size_t i = colon + 1;
  while (i < url.size() && url[i] == '/') ++i;
  return url.substr(i);
}

bool startsWith(const std::string& text, const std::string& prefix) {
  return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

// True when the part of the URL after '?' or '#' holds `key=` with a value.
bool hasParameter(const std::string& url, const std::string& key) {
  const size_t start = url.find_first_of("?#");
  if (start == std::string::npos) return false;
  size_t i = start + 1;
  while (i < url.size()) {
    // '#' also ends a pair, so a query followed by a fragment is searched as one list. The last
    // pair has no separator; taking the end of the text for it lets the loop stop.
    size_t end = url.find_first_of("&#", i);
    if (end == std::string::npos) end = url.size();
    const std::string pair = url.substr(i, end - i);
    // The "=" belongs to the match, so "code" is not found in "codec=1". The size check refuses an
    // empty value: "access_token=" is 13 characters and fails, "access_token=abc" is 16 and
    // passes.
    if (startsWith(pair, key + "=") && pair.size() > key.size() + 1) return true;
    i = end + 1;
  }
  return false;
}

std::filesystem::path authorizationsFile() { return fnd::homeRoot() / "Sharing" / "authorizations.json"; }

struct StoredAuthorizations {
  nlohmann::json entries = nlohmann::json::object();
  // The file is there but could not be read whole: what it holds beyond
  // `entries` must not be lost to the next write.
  bool damaged = false;
};

// The stored sign-ins. Of a damaged file (logged) the entries that can
// still be read are taken: a file cut short keeps those before the cut, an
// entry nested deeper than the file's flat shape is dropped without costing
// the others, and nothing deep is ever built.
StoredAuthorizations readAuthorizations() {
  const std::filesystem::path path = authorizationsFile();
  StoredAuthorizations stored;
  std::error_code ec;
  // No file is the ordinary first run: no entries and no damage, so the next write has nothing to
  // move aside.
  if (!std::filesystem::exists(path, ec)) return stored;
  const auto bytes = fnd::readFile(path, 64 * 1024);
  if (!bytes) {
    stored.damaged = true;  // readFile has logged why
    return stored;
  }
  std::vector<std::string> nested;
  // The object parsed, but dropped nested entries still count as damage, because writing the
  // remaining entries back would erase them for good.
  if (std::optional<nlohmann::json> json = fnd::parseFlatJsonObject(*bytes, &nested)) {
    stored.entries = std::move(*json);
    if (!nested.empty()) {
      stored.damaged = true;
      fnd::logf("sharing: %zu stored sign-in entries hold nested values and are dropped", nested.size());
    }
    return stored;
  }
  stored.entries = fnd::readableFlatJsonEntries(*bytes);
  stored.damaged = true;
  fnd::logf("sharing: the stored sign-ins are damaged; the %zu entries before the damage are taken",
            stored.entries.size());
  return stored;
}

}  // namespace

// These strings are keys in the stored file, so changing one orphans the sign-ins saved under it.
// The switch has no default, which lets a compiler warn about a service added without a key.
const char* serviceKey(Service service) {
  switch (service) {
    case Service::Facebook:
      return "facebook";
    case Service::GooglePlus:
      return "googleplus";
    case Service::Twitter:
      return "twitter";
    case Service::Flickr:
      return "flickr";
    case Service::SinaWeibo:
      return "sinaweibo";
    case Service::Instagram:
      return "instagram";
    case Service::Mail:
      return "mail";
  }
  return "unknown";
}

ConfigurationProvider::~ConfigurationProvider() = default;

std::string ConfigurationProvider::twitterConsumerKey() const {
  return fnd::UserDefaults::shared().getString("SharingTwitterConsumerKey");
}

std::string ConfigurationProvider::twitterSecret() const {
  return fnd::UserDefaults::shared().getString("SharingTwitterConsumerSecret");
}

std::string ConfigurationProvider::flickrConsumerKey() const {
  return fnd::UserDefaults::shared().getString("SharingFlickrConsumerKey");
}

std::string ConfigurationProvider::flickrSecretKey() const {
  return fnd::UserDefaults::shared().getString("SharingFlickrSecret");
}

std::string ConfigurationProvider::facebookAppId() const {
  return fnd::UserDefaults::shared().getString("SharingFacebookAppID");
}

std::string ConfigurationProvider::googlePlusClientId() const {
  return fnd::UserDefaults::shared().getString("SharingGooglePlusClientID");
}

SharingFramework::~SharingFramework() = default;

// The framework is made on first use, and again after setShared(nullptr), then with no provider
// and no sign-in begun. Don't keep the returned reference across setShared(), which may destroy
// the object behind it.
SharingFramework& SharingFramework::shared() {
  auto& framework = installed();
  if (!framework) framework = std::make_shared<SharingFramework>();
  return *framework;
}

void SharingFramework::setShared(std::shared_ptr<SharingFramework> framework) { installed() = std::move(framework); }

void SharingFramework::setConfiguration(std::shared_ptr<ConfigurationProvider> provider) {
  provider_ = std::move(provider);
}

// There is always a provider to ask, the default one when none is set. The reference to a set
// provider may end with the next setConfiguration().
const ConfigurationProvider& SharingFramework::configuration() const {
  return provider_ ? *provider_ : defaultProvider();
}

bool SharingFramework::isAuthorized(Service service) const {
  const nlohmann::json stored = readAuthorizations().entries;
  const auto it = stored.find(serviceKey(service));
  // Only a JSON true counts; a 1 or a "true" string reads as not signed in. The type is checked
  // first because get<bool>() throws on any other type.
  return it != stored.end() && it->is_boolean() && it->get<bool>();
}

void SharingFramework::storeAuthorization(Service service, bool authorized) {
  StoredAuthorizations read = readAuthorizations();
  nlohmann::json& stored = read.entries;
  if (authorized) {
    stored[serviceKey(service)] = true;
  } else {
    // A logged-out service has no entry rather than a false one. Erasing a key that is absent does
    // nothing, so logging out twice is harmless.
    stored.erase(serviceKey(service));
  }
  const std::filesystem::path path = authorizationsFile();
  if (read.damaged) {
    // The damaged bytes are the only copy of what could not be read.
    const std::filesystem::path aside = fnd::moveAside(path, ".bad");
    // Giving up here leaves the damaged file where it is, at the price of this change not being
    // stored. The move has to come before the write below, which replaces the file at the same
    // path.
    if (aside.empty()) {
      fnd::logf("sharing: the sign-in of %s is not stored: the damaged sign-in file could not be kept aside",
                serviceKey(service));
      return;
    }
    fnd::logf("sharing: the damaged sign-in file is kept as %s", aside.filename().c_str());
  }
  std::error_code ec;
  std::filesystem::create_directories(path.parent_path(), ec);
  const std::string text = stored.dump(2);
  // ec still holds the result of creating the folder, which is no error when the folder already
  // exists. A failure is only logged; callers are not told.
  if (ec || !fnd::writeFileAtomically(path, fnd::Data(text.begin(), text.end()))) {
    fnd::logf("sharing: the sign-in of %s could not be stored", serviceKey(service));
  }
}

void SharingFramework::authorize(Service service) {
  signingIn_[service] = false;
  storeAuthorization(service, true);
}

void SharingFramework::logout(Service service) {
  storeAuthorization(service, false);
  signingIn_[service] = false;
}

void SharingFramework::beginSignIn(Service service) { signingIn_[service] = true; }

bool SharingFramework::isSigningIn(Service service) const {
  // Looked up with find() because operator[] would insert an entry and cannot be used in a const
  // method.
  const auto it = signingIn_.find(service);
  return it != signingIn_.end() && it->second;
}

// A refused answer ends the pending sign-in but leaves alone a sign-in stored earlier; only
// logout() removes that.
void SharingFramework::finishSignIn(Service service, bool granted) {
  signingIn_[service] = false;
  if (granted) storeAuthorization(service, true);
}

bool SharingFramework::facebookHandleOpenURL(const std::string& url, const std::string&) {
  const std::string appId = configuration().facebookAppId();
  // Without this check an unset identifier would leave plain "fb" plus the suffix as the expected
  // scheme. With the identifier "12" and the suffix "x", the URL must start with "fb12x:".
  if (appId.empty()) return false;
  if (schemeOfURL(url) != "fb" + appId + configuration().facebookLocalAppId()) return false;
  if (!startsWith(afterScheme(url), "authorize")) return false;
  // An answer without a token is still this service's URL, so it ends the sign-in as refused and
  // the method returns true.
  finishSignIn(Service::Facebook, hasParameter(url, "access_token"));
  return true;
}

void SharingFramework::facebookHandleDidBecomeActive() {
  // Back without an answer: the user left the sign-in.
  signingIn_[Service::Facebook] = false;
}

void SharingFramework::facebookHandleWillTerminate() { signingIn_[Service::Facebook] = false; }

bool SharingFramework::googlePlusHandleURL(const std::string& url, const std::string&, const std::string&) {
  if (configuration().googlePlusClientId().empty()) return false;
  if (!startsWith(afterScheme(url), "oauth2callback")) return false;
  // The answer "x:/oauth2callback?code=4" signs in; one without a code ends the sign-in as refused
  // and is still reported as handled.
  finishSignIn(Service::GooglePlus, hasParameter(url, "code"));
  return true;
}

std::string schemeOfURL(const std::string& url) {
  const size_t colon = url.find(':');
  // Refusing a colon at position 0 also guarantees that scheme[0] below exists.
  if (colon == std::string::npos || colon == 0) return {};
  const std::string scheme = url.substr(0, colon);
  // RFC 3986: a letter, then letters, digits, "+", "-" and ".".
  if (!std::isalpha(static_cast<unsigned char>(scheme[0]))) return {};
  // The cast matters because the ctype functions are undefined for negative char values. One bad
  // character voids the whole scheme: "fb 1:x" gives an empty string.
  const bool valid = std::all_of(scheme.begin(), scheme.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
  });
  return valid ? scheme : std::string();
}

}  // namespace social
