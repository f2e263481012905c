#pragma once
// social::SharingFramework: the sharing framework the application talks to.
// The application hands it one configuration provider at launch; the
// framework asks that provider its questions (the identifiers of the
// application at each service among them). It tells whether a service holds
// a sign-in, logs a service out, and takes the sign-in answers that come
// back as URLs (Facebook, Google+) and the application's activation.
//
// There is no network here: a sign-in answer only marks the service signed
// in (nothing of the answer is kept), and posts go to the outbox through the
// sharers (sharers.h). Which services hold a sign-in is kept in
// $FOTAVIA_HOME/Sharing/authorizations.json, so it survives a restart until
// the service is logged out; only the fact is kept, never a credential. Of a
// file that cannot be read whole the sign-ins that can still be read are
// taken, and the file is moved aside (authorizations.json.bad, then .bad-2,
// ...) before the next write replaces it.
//
// Identifiers and keys are settings read at run time (user defaults
// "SharingFacebookAppID", "SharingGooglePlusClientID",
// "SharingTwitterConsumerKey", "SharingTwitterConsumerSecret",
// "SharingFlickrConsumerKey", "SharingFlickrSecret"), never built in and
// never logged. Main thread only.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/graphics/color.h"

namespace social {

// The framework's questions. The default answers are those of an
// application that configured nothing, except the identifiers, read from the
// settings each time they are asked for.
class ConfigurationProvider {
 public:
  virtual ~ConfigurationProvider();
  virtual std::string appName() const { return ""; }
  virtual std::string appURL() const { return ""; }
  virtual std::string facebookAppId() const;
  virtual std::string facebookLocalAppId() const { return ""; }
  virtual std::string googlePlusClientId() const;
  virtual std::string twitterConsumerKey() const;
  virtual std::string twitterSecret() const;
  virtual std::string twitterCallbackUrl() const { return ""; }
  virtual std::string flickrConsumerKey() const;
  virtual std::string flickrSecretKey() const;
  virtual std::string flickrCallbackUrl() const { return ""; }
  virtual std::string flickrPermissions() const { return "read"; }
  // Posts wait in the outbox while there is no network; off: a post is
  // refused.
  virtual bool allowOfflineQueue() const { return false; }

  // Instagram takes square pictures: a picture that is not square is
  // letter-boxed onto a square of the colour when this is on.
  virtual bool instagramLetterBoxImages() const { return false; }
  virtual gfx::Color instagramLetterBoxColor() const { return gfx::Color::white(1); }
  virtual bool instagramOnlyPhotoFiles() const { return false; }

  virtual std::vector<std::string> mailToRecipients() const { return {}; }
  virtual bool isMailHTML() const { return false; }
  // 0..1, the quality of the JPEG attached to a mail.
  virtual double mailJPGQuality() const { return 0.9; }

  // The sharers offered first for each kind of item (sharer names of the
  // framework's menu: "Mail", "Facebook", ...).
  virtual std::vector<std::string> defaultFavoriteURLSharers() const { return {}; }
  virtual std::vector<std::string> defaultFavoriteImageSharers() const { return {}; }
  virtual std::vector<std::string> defaultFavoriteTextSharers() const { return {}; }
  virtual std::vector<std::string> defaultFavoriteFileSharers(const std::string& /*mimeType*/) const { return {}; }
  virtual bool autoOrderFavoriteSharers() const { return false; }
  virtual int maxFavCount() const { return 3; }
};

enum class Service { Facebook, GooglePlus, Twitter, Flickr, SinaWeibo, Instagram, Mail };

class SharingFramework {
 public:
  virtual ~SharingFramework();

  // The process's framework (the stand-in below unless another was
  // installed).
  static SharingFramework& shared();
  // Replaces the process's framework (tests install a recording one);
  // nullptr puts the stand-in back.
  static void setShared(std::shared_ptr<SharingFramework> framework);

  // The provider asked from now on; nullptr goes back to the default one.
  void setConfiguration(std::shared_ptr<ConfigurationProvider> provider);
  const ConfigurationProvider& configuration() const;

  // A stored sign-in of the framework's own (not a system account).
  bool isAuthorized(Service service) const;
  // Stores the sign-in (the own sign-in of a sharer ended well).
  void authorize(Service service);
  void logout(Service service);
  // Sign-in begun (the share screen sends the user away to sign in); the
  // answer comes back as a URL, or never.
  void beginSignIn(Service service);
  bool isSigningIn(Service service) const;

  // Facebook's sign-in answer "fb<app id><local suffix>://authorize#…":
  // true when the URL is one (then a sign-in begun ends: signed in when the
  // answer carries an access token, else not); false for any other URL.
  virtual bool facebookHandleOpenURL(const std::string& url, const std::string& sourceApplication);
  // Back in the foreground: a Facebook sign-in that did not answer is over.
  virtual void facebookHandleDidBecomeActive();
  virtual void facebookHandleWillTerminate();
  // Google+'s sign-in answer "<bundle id>:/oauth2callback?code=…": true when
  // the URL is one for the configured client.
  virtual bool googlePlusHandleURL(const std::string& url, const std::string& sourceApplication,
                                   const std::string& annotation);

 private:
  void finishSignIn(Service service, bool granted);
  void storeAuthorization(Service service, bool authorized);
  std::shared_ptr<ConfigurationProvider> provider_;
  std::map<Service, bool> signingIn_;
};

// The service's folder name in the outbox and the authorization file:
// "facebook", "googleplus", "twitter", "flickr", "sinaweibo", "instagram",
// "mail".
const char* serviceKey(Service service);

// The scheme of a URL ("fb123" of "fb123://authorize"); empty when it has
// none.
std::string schemeOfURL(const std::string& url);

}  // namespace social
