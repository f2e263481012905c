/*
 * Works out the configuration answers that need code: the callback address, read from the settings
 * at each call, and the file sharers.
 */
#include "share/share_configurator.h"

#include "platform/foundation/user_defaults.h"

std::string PXShareConfigurator::twitterCallbackUrl() const {
  return fnd::UserDefaults::shared().getString(PXTwitterCallbackURLSetting);
}

std::vector<std::string> PXShareConfigurator::defaultFavoriteFileSharers(const std::string& mimeType) const {
  std::vector<std::string> sharers{"Mail", "Evernote"};
  // At most one prefix can match: "image/png" gives Mail, Evernote, Tumblr.
  for (const char* kind : {"video/", "audio/", "image/"}) {
    if (mimeType.starts_with(kind)) {
      sharers.push_back("Tumblr");
      break;
    }
  }
  return sharers;
}
