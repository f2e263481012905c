#pragma once
// The sharers: one per way of posting, each made by its class name
// (makeSharer) after registerSharerClasses() has run:
//
//   "MailSharer"             mail, as an .eml in the mail outbox
//   "InstagramSharer"        Instagram (when Instagram is installed)
//   "TwitterAccountSharer"   Twitter through the device's own account
//   "TwitterSharer"          Twitter with the framework's own sign-in
//   "FacebookAccountSharer"  Facebook through the device's own account
//   "FacebookSharer"         Facebook with the framework's own sign-in
//   "FlickrSharer", "GooglePlusSharer", "SinaWeiboSharer"  own sign-in
//
// What the device offers (system accounts, Instagram installed) is read from
// $FOTAVIA_HOME/Sharing/device.json each time it is asked, all off when the
// file or a flag is missing:
//   {"twitterSystemAccount": true, "facebookSystemAccount": false,
//    "instagramInstalled": true}
//
// share(image, title) posts one image with its caption. There is no network:
// a post waits in $FOTAVIA_HOME/Outbox/<service>/ as the image
// (<name>.jpg) and then its caption (<name>.json: service, sharer, title,
// image file, time), under a generated name, when the configuration allows
// offline queueing; otherwise it is refused. A post waiting in the outbox
// signs nothing in: a service holds a sign-in only when one took place.
// Mail needs no queueing permission: it writes an .eml with the caption as
// subject and body (HTML when so configured) and the image as a JPEG of the
// configured quality. Through shareWithOutcome a mail goes instead to the
// desktop's own mail program where one is set up (mail/desktop_mail.h), the
// JPEG waiting as <name>.jpg in the mail outbox for it to attach. Instagram
// letter-boxes a picture that is not square onto the configured colour when
// so configured.
//
// Main thread only.

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/graphics/image.h"
#include "platform/social/sharing.h"

namespace social {

// How a share ended: what went wrong (empty when it went well) and the file
// it left behind.
struct ShareOutcome {
  std::string error;
  // The folder `error` is about (an outbox that could not take the file);
  // empty when it is about none.
  std::string folder;
  std::string path;
  // The mail is open in the desktop's mail program; `path` is its photo.
  bool toMailProgram = false;
  // Why the mail program did not take the mail, which then waits in the
  // outbox (`path`); empty otherwise.
  std::string mailProgramError;
};

class Sharer {
 public:
  virtual ~Sharer();

  virtual const char* className() const = 0;
  virtual Service service() const = 0;
  virtual bool canShare() const = 0;
  // Signs in with the framework's own sign-in (not a system account).
  virtual bool usesOwnSignIn() const { return false; }

  // Own sign-in: whether the framework holds it; otherwise always true.
  bool isAuthorized() const;
  // Clears the own sign-in (nothing for the others).
  void logout();

  // Empty on success, else what went wrong (also logged, never with a
  // credential), followed by the folder it is about after a colon. The path
  // of the queued picture (a post) or message (a mail) is written to
  // `queued`.
  std::string share(const gfx::Image& image, const std::string& title, std::string* queued = nullptr);
  // share() with its outcome told to `done` on the main thread: at once, or
  // for a mail handed to the desktop's mail program once that program has
  // ended (a mail it did not take then waits in the outbox).
  using Done = std::function<void(const ShareOutcome&)>;
  virtual void shareWithOutcome(const gfx::Image& image, const std::string& title, Done done);

 protected:
  // The share done now, without a mail program.
  ShareOutcome shareNow(const gfx::Image& image, const std::string& title);
  virtual ShareOutcome post(const gfx::Image& image, const std::string& title);
  // Why canShare() is false, for the person.
  virtual ShareOutcome refusal() const;
};

void registerSharerClasses();
// nullptr for a name that is not a sharer's.
std::shared_ptr<Sharer> makeSharer(std::string_view className);

// The device flags of device.json; false when missing.
bool deviceFlag(std::string_view name);

}  // namespace social
