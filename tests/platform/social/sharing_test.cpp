// The sharing framework stand-in: its configuration, and the sign-in answers
// it takes from URLs.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/log.h"
#include "platform/foundation/user_defaults.h"
#include "platform/social/sharing.h"
#include "tests/support/scoped_env.h"
#include "tests/support/test_support.h"

namespace sharing_test {

// Tests the sharing framework by itself: how it reads identifiers from the settings, which sign-in
// URLs it takes, and how it treats its file of sign-ins. Each test has its own framework and a
// temporary home, and the two meet in Sharing/authorizations.json, which the later tests write by
// hand before asking the framework about it. Signing in or out rewrites that file, so those tests
// check both what could be read from a damaged file and where its bytes went. The provider below
// gives only a name and a suffix; the identifiers come from the settings.
class Configured : public social::ConfigurationProvider {
 public:
  std::string appName() const override { return "Fotavia"; }
  std::string facebookLocalAppId() const override { return "pro"; }
};

class SharingTest : public ::testing::Test {
 protected:
  // The home is set before the defaults are reloaded, so an identifier stored by an earlier test
  // is forgotten and each test starts with none.
  SharingTest() : home_("FOTAVIA_HOME", dir_.path().string()) { fnd::UserDefaults::shared().reload(); }
  ~SharingTest() override { fnd::UserDefaults::shared().reload(); }
  testsupport::TempDir dir_;
  ScopedEnv home_;
  social::SharingFramework framework;
};

// A scheme starts with a letter, holds no space and ends at the first colon, whether or not
// slashes follow. Its case is kept. Whatever does not fit gives an empty string.
TEST(SchemeOfURL, TakesTheLeadingSchemeOnly) {
  EXPECT_EQ(social::schemeOfURL("fb123pro://authorize#access_token=x"), "fb123pro");
  EXPECT_EQ(social::schemeOfURL("com.fotavia.Fotavia:/oauth2callback"), "com.fotavia.Fotavia");
  EXPECT_EQ(social::schemeOfURL("no scheme here"), "");
  EXPECT_EQ(social::schemeOfURL(":empty"), "");
  EXPECT_EQ(social::schemeOfURL("1abc://x"), "");
  EXPECT_EQ(social::schemeOfURL("a b://x"), "");
}

TEST_F(SharingTest, IdentifiersComeFromTheSettingsThroughAnyProvider) {
  EXPECT_EQ(framework.configuration().facebookAppId(), "");
  fnd::UserDefaults::shared().setString("SharingFacebookAppID", "4711");
  fnd::UserDefaults::shared().setString("SharingGooglePlusClientID", "client-1");
  framework.setConfiguration(std::make_shared<Configured>());
  EXPECT_EQ(framework.configuration().appName(), "Fotavia");
  EXPECT_EQ(framework.configuration().facebookAppId(), "4711");
  EXPECT_EQ(framework.configuration().googlePlusClientId(), "client-1");
  // Setting no provider leaves a default one in place, so configuration() can still be called.
  framework.setConfiguration(nullptr);
  EXPECT_EQ(framework.configuration().appName(), "");
}

TEST_F(SharingTest, SignInAnswersMarkTheServiceAndKeepNothingElse) {
  framework.setConfiguration(std::make_shared<Configured>());
  EXPECT_FALSE(framework.facebookHandleOpenURL("fb4711pro://authorize#access_token=abc", "")) << "no identifier";
  fnd::UserDefaults::shared().setString("SharingFacebookAppID", "4711");
  fnd::UserDefaults::shared().setString("SharingGooglePlusClientID", "client-1");

  framework.beginSignIn(social::Service::Facebook);
  // The expected scheme is fb, then the app ID, then the provider's suffix: fb4711pro. Without the
  // suffix the URL is left for another handler, and the sign-in goes on waiting.
  EXPECT_FALSE(framework.facebookHandleOpenURL("fb4711://authorize#access_token=abc", "")) << "wrong suffix";
  // True means that the URL was meant for this service, not that the sign-in worked: a denial is
  // taken, ends the wait and authorizes nothing.
  EXPECT_TRUE(framework.facebookHandleOpenURL("fb4711pro://authorize#error=access_denied", ""));
  EXPECT_FALSE(framework.isAuthorized(social::Service::Facebook));
  EXPECT_FALSE(framework.isSigningIn(social::Service::Facebook));
  // The token is found wherever it stands in the fragment. The wait ended with the denial above,
  // so an answer is taken even when no sign-in is under way.
  EXPECT_TRUE(framework.facebookHandleOpenURL("fb4711pro://authorize#expires_in=60&access_token=abc", ""));
  EXPECT_TRUE(framework.isAuthorized(social::Service::Facebook));
  framework.logout(social::Service::Facebook);
  EXPECT_FALSE(framework.isAuthorized(social::Service::Facebook));

  framework.beginSignIn(social::Service::Facebook);
  // The user can come back to the program without any URL arriving. The wait has to end then too,
  // or the service would look busy for good.
  framework.facebookHandleDidBecomeActive();
  EXPECT_FALSE(framework.isSigningIn(social::Service::Facebook)) << "back without an answer";

  // The scheme alone is not enough; the path must be the callback's.
  EXPECT_FALSE(framework.googlePlusHandleURL("com.fotavia.fotavia:/elsewhere?code=1", "", ""));
  EXPECT_TRUE(framework.googlePlusHandleURL("com.fotavia.fotavia:/oauth2callback?code=4/xyz", "", ""));
  EXPECT_TRUE(framework.isAuthorized(social::Service::GooglePlus));
}

TEST_F(SharingTest, ADeeplyNestedSignInEntryIsDroppedAndTheOthersAreKept) {
  // 32000 levels in 64 KB, within the reader's size cap. Written back with
  // a pretty-printer it became gigabytes, and the next launch forgot every
  // sign-in.
  const std::filesystem::path file = dir_.path() / "Sharing" / "authorizations.json";
  std::filesystem::create_directories(file.parent_path());
  // The stream is a temporary, so the file is written out and closed at the end of this statement,
  // before the framework reads it.
  std::ofstream(file) << R"({"facebook": true, "twitter": )" << std::string(32000, '[') << std::string(32000, ']')
                      << R"(, "flickr": true})";
  {
    fnd::LogCapture log;
    ASSERT_TRUE(framework.isAuthorized(social::Service::Facebook));
    ASSERT_EQ(log.countContaining("nested"), 1u);
  }
  EXPECT_FALSE(framework.isAuthorized(social::Service::Twitter));
  // Any change writes the whole file again. Under 100 bytes afterwards means that the 64000
  // brackets were not carried over, while Flickr, which stood after them, was.
  framework.logout(social::Service::Facebook);
  EXPECT_LT(std::filesystem::file_size(file), 100u);
  EXPECT_FALSE(framework.isAuthorized(social::Service::Facebook));
  EXPECT_TRUE(framework.isAuthorized(social::Service::Flickr));
}

// Read in binary, as one of the damaged files below holds zero bytes that must compare equal.
std::string contentOf(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST_F(SharingTest, ADamagedSignInFileKeepsWhatCanBeReadAndIsKeptAsideBeforeTheNextWrite) {
  using social::Service;
  struct Case {
    const char* what;
    std::string bytes;
    std::vector<Service> kept;
  };
  const std::string whole = "{\n  \"facebook\": true,\n  \"flickr\": true,\n  \"googleplus\": true\n}";
  // The first cut falls at 43 + 12 = 55, right after the colon of the third key, so that entry has
  // no value. The second drops only the last line break and brace, so all three entries are whole.
  // The third puts zeros over bytes 30 to 41, from the last letter of flickr up to the quote
  // before googleplus: the entry after the damage is intact but not kept, since reading stops
  // where the damage begins. The last is well formed, but too large to be read at all.
  const Case cases[] = {
      {"cut short in the third entry", whole.substr(0, whole.find("googleplus") + 12), {Service::Facebook, Service::Flickr}},
      {"cut short after the last value", whole.substr(0, whole.size() - 2),
       {Service::Facebook, Service::Flickr, Service::GooglePlus}},
      {"overwritten part-way", whole.substr(0, 30) + std::string(12, '\0') + whole.substr(42), {Service::Facebook}},
      {"not an object", "[\"facebook\", true]", {}},
      {"larger than any sign-in file", R"({"facebook": true, "pad": ")" + std::string(70000, 'x') + "\"}", {}},
  };
  const std::filesystem::path file = dir_.path() / "Sharing" / "authorizations.json";
  // One framework serves every case, so the results also show that it reads the file again and
  // does not answer from the case before.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The whole folder goes, along with the copy set aside by the case before; otherwise the next
    // copy would get a numbered name and the check on .bad would read old bytes.
    std::filesystem::remove_all(file.parent_path());
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << c.bytes;

    // This is the write that would replace the damaged file. It must set the bytes aside first and
    // carry over the entries that could be read.
    framework.authorize(Service::Twitter);

    EXPECT_TRUE(framework.isAuthorized(Service::Twitter));
    for (Service service : {Service::Facebook, Service::Flickr, Service::GooglePlus}) {
      const bool kept = std::find(c.kept.begin(), c.kept.end(), service) != c.kept.end();
      EXPECT_EQ(framework.isAuthorized(service), kept) << social::serviceKey(service);
    }
    EXPECT_EQ(contentOf(file.string() + ".bad"), c.bytes) << "the damaged bytes, kept aside";
  }
}

TEST_F(SharingTest, EachDamagedSignInFileIsKeptAsideWithoutReplacingAnEarlierOne) {
  const std::filesystem::path file = dir_.path() / "Sharing" / "authorizations.json";
  std::filesystem::create_directories(file.parent_path());
  std::ofstream(file) << R"({"facebook": true, "flic)";
  // Twitter was not signed in, yet this logout still writes the file, and so sets the first
  // damaged one aside as .bad.
  framework.logout(social::Service::Twitter);
  std::ofstream(file) << R"({"flickr": true, "twit)";
  {
    fnd::LogCapture log;
    framework.authorize(social::Service::Twitter);
    EXPECT_EQ(log.countContaining("authorizations.json.bad-2"), 1u);
  }
  EXPECT_EQ(contentOf(file.string() + ".bad"), R"({"facebook": true, "flic)");
  EXPECT_EQ(contentOf(file.string() + ".bad-2"), R"({"flickr": true, "twit)");
  EXPECT_TRUE(framework.isAuthorized(social::Service::Flickr));
  EXPECT_TRUE(framework.isAuthorized(social::Service::Twitter));
  // The second file was written over the first, and the copies set aside are never read back for
  // sign-ins.
  EXPECT_FALSE(framework.isAuthorized(social::Service::Facebook)) << "the second file no longer held it";
}

}  // namespace
