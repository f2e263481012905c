#pragma once
// PXShareConfigurator: the sharing framework's configuration for Fotavia,
// made once at launch (registered as "PXShareConfigurator") and handed to
// the framework before anything is shared. It holds nothing: every answer
// is a constant.
//
// Service keys, secrets and identifiers are never built in: they are the
// settings the framework's own provider reads at run time (empty when
// unset), and so is the Twitter callback address ("SharingTwitterCallbackURL").
// The answers for the services Fotavia does not offer are empty, as the
// framework asks them all the same.

#include <optional>
#include <string>
#include <vector>

#include "platform/graphics/color.h"
#include "platform/social/sharing.h"

class PXShareConfigurator : public social::ConfigurationProvider {
 public:
  enum class BarStyle { Default, Black };
  enum class ModalPresentationStyle { FullScreen, FormSheet };
  enum class ModalTransitionStyle { CoverVertical, CrossDissolve };

  // ---- what the framework asks (social::ConfigurationProvider)
  std::string appName() const override { return "Fotavia"; }
  std::string appURL() const override { return ""; }
  std::string facebookLocalAppId() const override { return "pro"; }
  std::string twitterCallbackUrl() const override;
  std::string flickrCallbackUrl() const override { return "fotavia://flickr"; }
  std::string flickrPermissions() const override { return "write"; }
  bool allowOfflineQueue() const override { return true; }
  bool instagramLetterBoxImages() const override { return true; }
  gfx::Color instagramLetterBoxColor() const override { return gfx::Color::white(1); }
  bool instagramOnlyPhotoFiles() const override { return true; }
  std::vector<std::string> mailToRecipients() const override { return {}; }
  bool isMailHTML() const override { return true; }
  double mailJPGQuality() const override { return 1.0; }
  std::vector<std::string> defaultFavoriteURLSharers() const override { return {"Twitter", "Facebook", "Pocket"}; }
  std::vector<std::string> defaultFavoriteImageSharers() const override { return {"Mail", "Facebook", "Copy"}; }
  std::vector<std::string> defaultFavoriteTextSharers() const override { return {"Mail", "Twitter", "Facebook"}; }
  // Mail and Evernote, with Tumblr for a video, sound or picture; an empty
  // type is a file of no known type.
  std::vector<std::string> defaultFavoriteFileSharers(const std::string& mimeType) const override;
  bool autoOrderFavoriteSharers() const override { return true; }
  int maxFavCount() const override { return 3; }

  // ---- the rest of the configuration
  std::optional<std::vector<std::string>> facebookWritePermissions() const {
    return std::vector<std::string>{"publish_actions"};
  }
  std::optional<std::vector<std::string>> facebookReadPermissions() const { return std::nullopt; }
  bool forcePreIOS6FacebookPosting() const { return false; }
  int twitterUseXAuth() const { return 0; }
  std::string twitterUsernameXAuth() const { return ""; }
  bool forcePreIOS5TwitterAccess() const { return false; }
  int shareSignature() const { return 0; }
  std::vector<std::string> textMessageToRecipients() const { return {}; }

  // Services not offered.
  std::string vkontakteAppId() const { return ""; }
  std::string pocketConsumerKey() const { return ""; }
  std::string diigoKey() const { return ""; }
  std::string evernoteHost() const { return ""; }
  std::string evernoteConsumerKey() const { return ""; }
  std::string evernoteSecret() const { return ""; }
  std::string linkShortenerLogin() const { return ""; }
  std::string linkShortenerKey() const { return ""; }
  std::string linkedInConsumerKey() const { return ""; }
  std::string linkedInSecret() const { return ""; }
  std::string linkedInCallbackUrl() const { return ""; }
  std::string readabilityConsumerKey() const { return ""; }
  std::string readabilitySecret() const { return ""; }
  int readabilityUseXAuth() const { return 1; }
  std::string foursquareV2ClientId() const { return ""; }
  std::string foursquareV2RedirectURI() const { return ""; }
  std::string tumblrConsumerKey() const { return ""; }
  std::string tumblrSecret() const { return ""; }
  std::string tumblrCallbackUrl() const { return ""; }
  std::string hatenaConsumerKey() const { return ""; }
  std::string hatenaSecret() const { return ""; }
  std::string hatenaScope() const { return "write_public,read_public"; }
  std::string plurkAppKey() const { return ""; }
  std::string plurkAppSecret() const { return ""; }
  std::string plurkCallbackURL() const { return ""; }
  std::string youTubeAppClientID() const { return ""; }
  std::string youTubeAppClientSecret() const { return ""; }
  std::string dropboxAppKey() const { return ""; }
  std::string dropboxAppSecret() const { return ""; }
  std::string dropboxRootFolder() const { return "sandbox"; }
  bool dropboxShouldOverwriteExistedFile() const { return true; }
  std::optional<std::string> dropboxDestinationFolder() const { return std::nullopt; }
  std::string bufferClientID() const { return ""; }
  std::string bufferClientSecret() const { return ""; }
  bool bufferShouldShortenURLs() const { return true; }

  // The framework's own screens and bookkeeping. A colour of none is the
  // framework's own.
  bool usePlatformShareUI() const { return true; }
  BarStyle barStyle() const { return BarStyle::Default; }
  std::optional<gfx::Color> barTintForView() const { return std::nullopt; }
  std::optional<gfx::Color> formFontColor() const { return std::nullopt; }
  std::optional<gfx::Color> formBackgroundColor() const { return std::nullopt; }
  ModalPresentationStyle modalPresentationStyle() const { return ModalPresentationStyle::FormSheet; }
  ModalTransitionStyle modalTransitionStyle() const { return ModalTransitionStyle::CoverVertical; }
  int shareMenuAlphabeticalOrder() const { return 0; }
  std::string shareMenuCellClass() const { return "TableViewCell"; }
  bool showActionSheetMoreButton() const { return true; }
  bool allowAutoShare() const { return true; }
  int printOutputType() const { return 1; }
  std::optional<std::string> facebookLinkPicture() const { return std::nullopt; }
  std::optional<std::string> facebookLinkDescription() const { return std::nullopt; }
  // The zero rectangle in its string form.
  std::string popoverSourceRect() const { return "{{0, 0}, {0, 0}}"; }
};

// The setting that holds the Twitter callback address.
inline constexpr const char* PXTwitterCallbackURLSetting = "SharingTwitterCallbackURL";
