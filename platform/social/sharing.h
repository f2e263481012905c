#pragma once
// social::SharingFramework: the sharing framework the application talks to.
// The application hands it one configuration provider at launch; the
// framework asks that provider its questions (the identifiers of the
// application at each service among them). It tells whether a service holds
// a sign-in, logs a service out, and takes the sign-in answers that come
// back as URLs (Facebook, Google+) and the application's activation.
//
// There is no network here: a sign-in answer only marks the service signed
// in (nothing of the answer is kept), and posts go to an outbox that comes
// with the share screen.
//
// Identifiers are settings read at run time (user defaults
// "SharingFacebookAppID", "SharingGooglePlusClientID"), never built in and
// never logged. Main thread only.

#include <map>
#include <memory>
#include <string>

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
  virtual bool allowOfflineQueue() const { return false; }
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

  bool isAuthorized(Service service) const;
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
  std::shared_ptr<ConfigurationProvider> provider_;
  std::map<Service, bool> authorized_;
  std::map<Service, bool> signingIn_;
};

// The scheme of a URL ("fb123" of "fb123://authorize"); empty when it has
// none.
std::string schemeOfURL(const std::string& url);

}  // namespace social
