/*
 * Turns a picture and a title into a post or a mail, by way of sharer objects made from class
 * names. registerSharerClasses must run before makeSharer can find these classes. A share normally
 * passes through shareNow, which checks that the service can be used and may queue, then calls the
 * virtual post. The base post sends nothing over the network: it leaves a JPEG and a JSON caption
 * in the service's outbox folder. InstagramSharer squares the picture first, and MailSharer tries
 * the desktop's mail program before falling back to a queued mail.
 */
#include "platform/social/sharers.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <initializer_list>
#include <cmath>
#include <ctime>
#include <system_error>

#include "platform/foundation/class_registry.h"
#include "platform/foundation/file_io.h"
#include "platform/foundation/log.h"
#include "platform/foundation/outbox.h"
#include "platform/foundation/paths.h"
#include "platform/graphics/bitmap_context.h"
#include "platform/graphics/codec.h"
#include "platform/mail/desktop_mail.h"
#include "platform/mail/message.h"

namespace social {
namespace {

constexpr int kPostJPEGQuality = 90;

const ConfigurationProvider& configuration() { return SharingFramework::shared().configuration(); }

// UTC, as the closing Z says. gmtime_r fills the caller's struct, so threads do not share a
// result; the 20 characters and the terminator fit the buffer.
std::string isoTime() {
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

// Logs the reason and hands it back, so a caller can log and fill in its outcome in one
// expression.
std::string fail(const std::string& reason) {
  fnd::logf("sharing: %s", reason.c_str());
  return reason;
}

// An outbox that could not take a file: why, in the words the person
// reads, and the folder it is about.
ShareOutcome outboxFailed(std::string_view owner, const std::filesystem::path& folder, int error) {
  ShareOutcome outcome;
  // An errno of 0 would describe no failure, so EIO stands in when the cause is not known.
  outcome.error = fnd::outboxFailure(owner, error != 0 ? error : EIO);
  // Only outbox failures set the folder; share() relies on that to decide whether to add it to the
  // text.
  outcome.folder = folder.string();
  fnd::logf("sharing: %s: %s", outcome.error.c_str(), outcome.folder.c_str());
  return outcome;
}

// Writes `bytes` into the folder under a new outbox name with that
// extension, as one of the files named "<name><each of extensions>". Its
// path, or empty with the errno in `error`.
std::filesystem::path writeToOutbox(const std::filesystem::path& folder, const fnd::Data& bytes, const char* extension,
                                    std::initializer_list<std::string_view> extensions, int& error) {
  // The attempt number is ignored because every call asks for a newly generated name. The
  // extension is added here, since the generated name has none.
  return fnd::writeNewFile(
      folder, bytes, [&](int) { return fnd::newOutboxName(folder, extensions) + extension; }, {}, &error);
}

const char* displayName(Service service) {
  switch (service) {
    case Service::Facebook: return "Facebook";
    case Service::GooglePlus: return "Google+";
    case Service::Twitter: return "Twitter";
    case Service::Flickr: return "Flickr";
    case Service::SinaWeibo: return "Sina Weibo";
    case Service::Instagram: return "Instagram";
    case Service::Mail: return "Mail";
  }
  // Reached only by a value outside the enumerators. The switch has no default, so a compiler can
  // warn when a new service lacks a name.
  return "?";
}

// A sharer for services that need nothing beyond the base post. Service and sign-in are fixed by
// the type, name and device flag by the object. Both strings are kept as bare pointers, so they
// must outlive the sharer, as literals do.
template <Service S, bool OwnSignIn>
class PostingSharer : public Sharer {
 public:
  explicit PostingSharer(const char* name, const char* deviceRequirement = nullptr)
      : name_(name), requirement_(deviceRequirement) {}
  const char* className() const override { return name_; }
  Service service() const override { return S; }
  bool usesOwnSignIn() const override { return OwnSignIn; }
  // No requirement means always usable. Otherwise device.json is read again on each call, so a
  // changed flag takes effect without a restart.
  bool canShare() const override { return !requirement_ || deviceFlag(requirement_); }

 private:
  const char* name_;
  const char* requirement_;
};

class InstagramSharer : public PostingSharer<Service::Instagram, false> {
 public:
  InstagramSharer() : PostingSharer("InstagramSharer", "instagramInstalled") {}

 protected:
  // Centres a picture that is not square on a square of the configured colour, with the longer
  // edge as its side, so nothing is cropped or scaled. A square picture, or the setting turned
  // off, goes to the base post unchanged.
  ShareOutcome post(const gfx::Image& image, const std::string& title) override {
    const int w = image.pixelWidth(), h = image.pixelHeight();
    if (w == h || !configuration().instagramLetterBoxImages()) return Sharer::post(image, title);
    const int side = std::max(w, h);
    auto context = gfx::BitmapContext::create(side, side, gfx::PixelLayout::RGBX);
    if (!context) return {.error = fail("the picture for Instagram could not be made")};
    context->setFillColor(configuration().instagramLetterBoxColor());
    // The fill must come before the picture, which it would otherwise cover.
    context->fillRect(gfx::makeRect(0, 0, side, side));
    // For 4000 x 3000 the side is 4000 and the picture starts at y = (4000 - 3000) / 2 = 500, with
    // a band of 500 above and below. The division drops a half, so an odd difference makes one
    // band a pixel wider.
    context->drawImage(gfx::makeRect((side - w) / 2, (side - h) / 2, w, h), image);
    auto square = context->takeImage();
    return Sharer::post(*square, title);
  }
};

// Replaces both ways through the base class: shareWithOutcome may hand the mail to a desktop
// program and answer later, while post, which share() reaches, only queues it and returns at once.
class MailSharer : public Sharer {
 public:
  const char* className() const override { return "MailSharer"; }
  Service service() const override { return Service::Mail; }
  bool canShare() const override { return mail::canQueueMail(); }

  void shareWithOutcome(const gfx::Image& image, const std::string& title, Done done) override {
    // An empty callback is replaced so that the paths below can call it without a test.
    if (!done) done = [](const ShareOutcome&) {};
    const auto program = mail::desktopMailProgram();
    // The base version covers both cases: it reports the refusal when mail cannot be queued, and
    // otherwise queues the mail through post.
    if (!program || !canShare()) {
      Sharer::shareWithOutcome(image, title, std::move(done));
      return;
    }
    mail::Message message;
    // Composing comes before any file is written, so a bad title or a failed encoding leaves
    // nothing in the outbox.
    if (std::string error = compose(image, title, message); !error.empty()) {
      done({.error = error});
      return;
    }
    // The mail program attaches a file: the photo waits beside the queued
    // mails under a generated name.
    const std::filesystem::path folder = fnd::outboxFolder("mail");
    int outboxError = 0;
    if (!fnd::prepareOutboxFolder(folder, nullptr, &outboxError)) {
      done(outboxFailed("mail", folder, outboxError));
      return;
    }
    // Written from the attachment's bytes, so the mail program and a queued mail carry the same
    // JPEG. Naming .eml as well keeps the photo's name apart from those of the queued mails.
    const std::filesystem::path photo =
        writeToOutbox(folder, message.attachments.front().data, ".jpg", {".jpg", ".eml"}, outboxError);
    if (photo.empty()) {
      done(outboxFailed("mail", folder, outboxError));
      return;
    }
    const mail::DesktopMail desktop{message.to, title, title, {photo}};
    // May run after this function has returned, so it owns copies of the message, path and
    // callback. It needs no this, because queue is static, and so does not depend on the sharer
    // still being there.
    auto answered = [message, photo, done](const std::string& programError) {
      ShareOutcome outcome;
      if (programError.empty()) {
        // The photo stays on disk after success, since the mail program was given its path and not
        // its bytes.
        outcome.path = photo.string();
        outcome.toMailProgram = true;
      } else {
        // The queued mail carries the photo itself.
        std::error_code ec;
        // The error code overload does not throw, so a photo that cannot be removed does not stop
        // the mail from being queued.
        std::filesystem::remove(photo, ec);
        outcome = queue(message);
        // Set after queue() because that call replaces the whole outcome. The program's failure is
        // reported even when the mail was queued.
        outcome.mailProgramError = programError;
      }
      done(outcome);
    };
    std::string error;
    // A program that could not be started is treated like one that failed: the photo is removed
    // and the mail queued.
    if (!mail::openInDesktopMail(*program, desktop, answered, &error)) answered(error);
  }

 protected:
  ShareOutcome post(const gfx::Image& image, const std::string& title) override {
    mail::Message message;
    if (std::string error = compose(image, title, message); !error.empty()) return {.error = error};
    return queue(message);
  }

  // canShare gives only yes or no, so the folder is prepared once more to learn the errno. Should
  // that now succeed, the errno stays 0 and the refusal reads as EIO.
  ShareOutcome refusal() const override {
    const std::filesystem::path folder = fnd::outboxFolder("mail");
    int error = 0;
    fnd::prepareOutboxFolder(folder, nullptr, &error);
    return outboxFailed("mail", folder, error);
  }

 private:
  // An empty path means failure. An errno then blames the outbox folder, which is named in the
  // outcome; with 0 the cause lies elsewhere and the reason is given as text, without a folder.
  static ShareOutcome queue(const mail::Message& message) {
    std::string reason;
    int outboxError = 0;
    ShareOutcome outcome;
    outcome.path = mail::queueMessage(message, &reason, &outboxError);
    if (!outcome.path.empty()) return outcome;
    if (outboxError != 0) return outboxFailed("mail", fnd::outboxFolder("mail"), outboxError);
    outcome.error = "The mail could not be written: " + reason;
    return outcome;
  }

  // The mail of the configuration with the picture as its JPEG; empty, or
  // what went wrong.
  static std::string compose(const gfx::Image& image, const std::string& title, mail::Message& message) {
    const ConfigurationProvider& config = configuration();
    // NaN or infinity would make the rounding below meaningless, so either counts as full quality.
    const double quality = std::isfinite(config.mailJPGQuality()) ? config.mailJPGQuality() : 1.0;
    // The subject reaches the mail program as well as the queued headers.
    if (mail::hasControlCharacter(title)) return fail("the mail's subject holds a control character");
    message.to = config.mailToRecipients();
    message.subject = title;
    message.bodyIsHTML = config.isMailHTML();
    // The title is the user's text: unescaped, a "<" in it would be read as markup. A plain mail
    // takes it as it is.
    message.body = message.bodyIsHTML ? "<html><body><p>" + mail::escapeHTML(title) + "</p></body></html>" : title;
    // Maps the fraction to the encoder's 1 to 100: 0.85 gives 85, 0 gives 1 and 1.5 gives 100.
    fnd::Data jpeg = gfx::encodeJPEG(image, std::clamp(int(std::lround(quality * 100)), 1, 100));
    if (jpeg.empty()) return fail("the picture could not be encoded for the mail");
    message.attachments.push_back({std::move(jpeg), "image/jpeg", "photo.jpg"});
    return {};
  }
};

}  // namespace

Sharer::~Sharer() = default;

// A service without a sign-in of its own has nothing to wait for and counts as authorized.
bool Sharer::isAuthorized() const { return !usesOwnSignIn() || SharingFramework::shared().isAuthorized(service()); }

void Sharer::logout() {
  if (usesOwnSignIn()) SharingFramework::shared().logout(service());
}

// A sharer that cannot be used is refused before the queue setting is looked at. Mail ignores that
// setting; for the other services the outbox is the only way out, so turning it off refuses the
// post.
ShareOutcome Sharer::shareNow(const gfx::Image& image, const std::string& title) {
  if (!canShare()) return refusal();
  if (service() != Service::Mail && !configuration().allowOfflineQueue()) {
    return {.error = fail(std::string(displayName(service())) +
                          " cannot be reached (there is no network) and posts may not wait in the outbox")};
  }
  return post(image, title);
}

// The queued path is written only on success, so the caller's string is otherwise left as it was.
// The result is empty on success; an outbox failure reads "reason: folder", other failures the
// reason alone.
std::string Sharer::share(const gfx::Image& image, const std::string& title, std::string* queued) {
  const ShareOutcome outcome = shareNow(image, title);
  if (queued && outcome.error.empty()) *queued = outcome.path;
  return outcome.folder.empty() ? outcome.error : outcome.error + ": " + outcome.folder;
}

// This version does the work in the call itself, so the callback has run by the time it returns.
// An override may answer later, as MailSharer does.
void Sharer::shareWithOutcome(const gfx::Image& image, const std::string& title, Done done) {
  const ShareOutcome outcome = shareNow(image, title);
  if (done) done(outcome);
}

ShareOutcome Sharer::refusal() const {
  return {.error = fail(std::string(displayName(service())) + " cannot be used on this computer")};
}

// A post is two files with one stem, the picture and its caption. The picture is written first
// because its name decides the caption's; either both remain or the failure is reported.
ShareOutcome Sharer::post(const gfx::Image& image, const std::string& title) {
  const std::filesystem::path folder = fnd::outboxFolder(serviceKey(service()));
  const char* owner = displayName(service());
  int error = 0;
  if (!fnd::prepareOutboxFolder(folder, nullptr, &error)) return outboxFailed(owner, folder, error);
  const fnd::Data jpeg = gfx::encodeJPEG(image, kPostJPEGQuality);
  if (jpeg.empty()) return {.error = fail("the picture could not be encoded")};
  const std::filesystem::path picture = writeToOutbox(folder, jpeg, ".jpg", {".jpg", ".json"}, error);
  if (picture.empty()) return outboxFailed(owner, folder, error);
  // The stem ties the pair together: a picture "a.jpg" gets the caption "a.json", whose image
  // field says "a.jpg".
  const std::string name = picture.stem().string();
  const nlohmann::json caption = {{"service", serviceKey(service())},
                                  {"sharer", className()},
                                  {"title", title},
                                  {"image", name + ".jpg"},
                                  {"created", isoTime()}};
  // Captions are the user's text: a broken UTF-8 sequence becomes U+FFFD
  // rather than failing the post.
  const std::string text = caption.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
  // The caption takes the picture's name: no other name will do.
  const std::filesystem::path captionFile = fnd::writeNewFile(
      folder, fnd::Data(text.begin(), text.end()), [&](int n) { return n == 1 ? name + ".json" : std::string(); },
      {}, &error);
  // A picture without its caption is no complete post, so it is taken back. The removal has its
  // own error code, which keeps the errno of the failed write for the report.
  if (captionFile.empty()) {
    std::error_code ec;
    std::filesystem::remove(picture, ec);
    return outboxFailed(owner, folder, error);
  }
  return {.path = picture.string()};
}

// Reads one flag from device.json in the home folder. A missing or unreadable file, damaged JSON,
// an absent key or a value of another type all give false, so a service that needs the flag stays
// unavailable.
bool deviceFlag(std::string_view name) {
  const std::filesystem::path path = fnd::homeRoot() / "Sharing" / "device.json";
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) return false;
  const auto bytes = fnd::readFile(path, 64 * 1024);
  if (!bytes) return false;
  // The last argument turns exceptions off: bad JSON yields a discarded value, which the object
  // test below catches.
  const nlohmann::json json = nlohmann::json::parse(bytes->begin(), bytes->end(), nullptr, false);
  if (!json.is_object()) {
    fnd::log("sharing: device.json is damaged; every flag reads as off");
    return false;
  }
  const auto it = json.find(std::string(name));
  // Only a JSON true turns the flag on; 1 or "true" does not. The type test must come first,
  // because get<bool> throws on other types.
  return it != json.end() && it->is_boolean() && it->get<bool>();
}

// Each entry is a factory, so every make gives a new sharer. For the posting sharers the name is
// written twice, as registry key and as className(); keep them equal, since className() goes into
// the caption. The two Account classes depend on a device flag and have no sign-in of their own,
// unlike their plain counterparts.
void registerSharerClasses() {
  auto& registry = fnd::ClassRegistry<Sharer>::shared();
  registry.add("MailSharer", [] { return std::make_shared<MailSharer>(); });
  registry.add("InstagramSharer", [] { return std::make_shared<InstagramSharer>(); });
  registry.add("TwitterAccountSharer", [] {
    return std::make_shared<PostingSharer<Service::Twitter, false>>("TwitterAccountSharer", "twitterSystemAccount");
  });
  registry.add("TwitterSharer", [] { return std::make_shared<PostingSharer<Service::Twitter, true>>("TwitterSharer"); });
  registry.add("FacebookAccountSharer", [] {
    return std::make_shared<PostingSharer<Service::Facebook, false>>("FacebookAccountSharer", "facebookSystemAccount");
  });
  registry.add("FacebookSharer",
               [] { return std::make_shared<PostingSharer<Service::Facebook, true>>("FacebookSharer"); });
  registry.add("FlickrSharer", [] { return std::make_shared<PostingSharer<Service::Flickr, true>>("FlickrSharer"); });
  registry.add("GooglePlusSharer",
               [] { return std::make_shared<PostingSharer<Service::GooglePlus, true>>("GooglePlusSharer"); });
  registry.add("SinaWeiboSharer",
               [] { return std::make_shared<PostingSharer<Service::SinaWeibo, true>>("SinaWeiboSharer"); });
}

std::shared_ptr<Sharer> makeSharer(std::string_view className) {
  return fnd::ClassRegistry<Sharer>::shared().make(className);
}

}  // namespace social
