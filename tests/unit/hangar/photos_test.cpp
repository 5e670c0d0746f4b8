// Aircraft photos: reading the photo service's answer, the tint of a picture, and the two commands
// against the service's TLS fake with a fake clock: the registrations tried, what is kept and for
// how long, the picture client's redirects and its body cap; and the photo page opened.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "core/record.h"
#include "fakes/photo_hosts.h"
#include "fakes/tls_client_hook.h"
#include "fakes/tls_site.h"
#include "hangar/photos.h"
#include "shots/picture.h"
#include "support/run_task.h"

namespace tbn::hangar {
namespace {

using tbn::testing::FakeSite;
namespace test_hosts = tbn::testing::photo_hosts;
using Rgb = std::array<std::uint8_t, 3>;

PhotoHosts hosts() {
  return {test_hosts::api, test_hosts::main_domain, test_hosts::image_domain, test_hosts::web_host,
          test_hosts::provider};
}

// A PNG whose rows from `split` down are `bottom` and whose rows above are `top`.
std::string png(std::uint32_t width, std::uint32_t height, std::uint32_t split, Rgb bottom, Rgb top = {0, 0, 255}) {
  // Three bytes a pixel, appended row by row from the top, so the buffer ends at width times
  // height times 3.
  picture::Image image{width, height, 3, {}};
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      const Rgb& c = y >= split ? bottom : top;
      image.pixels.insert(image.pixels.end(), c.begin(), c.end());
    }
  }
  return picture::encode_png(image);
}

// The default top colour is blue, so a tint that wrongly took in the upper rows would show in the
// hue.
TEST(PictureTint, TheMeanOfTheLowerRowsAsADarkColour) {
  const Rgb red{255, 0, 0};
  struct Case {
    const char* name;
    std::string bytes;
    const char* tint;  // null: none
  };
  // The hue is the mean colour's own, the saturation is capped at 45% and the lightness is fixed
  // at 17%. Slate has (80 - 40) / (80 + 40), so 33%, under the cap. Of 100 rows, the lower part
  // starts at row 55: one blue row among 45 turns red by about 1.4 degrees, to 359. A single row
  // still counts as the lower part, and a width of 4,096 is the largest accepted.
  const Case cases[] = {
      {"red", png(10, 10, 5, red), "hsl(0 45% 17%)"},
      {"green", png(10, 10, 5, {0, 255, 0}), "hsl(120 45% 17%)"},
      {"blue", png(10, 10, 5, {0, 0, 255}, red), "hsl(240 45% 17%)"},
      {"slate", png(10, 10, 5, {40, 60, 80}), "hsl(210 33% 17%)"},
      {"white", png(10, 10, 5, {255, 255, 255}), "hsl(0 0% 17%)"},
      {"black", png(10, 10, 5, {0, 0, 0}), "hsl(0 0% 17%)"},
      {"one row", png(3, 1, 0, red), "hsl(0 45% 17%)"},
      {"100 rows from row 55", png(4, 100, 55, red), "hsl(0 45% 17%)"},
      {"100 rows, row 55 blue", png(4, 100, 56, red), "hsl(359 45% 17%)"},
      {"a grey JPEG", picture::encode_jpeg(picture::Image{16, 16, 3, std::vector<std::uint8_t>(768, 128)}, 90),
       "hsl(0 0% 17%)"},
      {"4096 wide", png(4096, 1, 0, red), "hsl(0 45% 17%)"},
      {"4097 wide", png(4097, 1, 0, red), nullptr},
      {"not a picture", "GIF89a not one we read", nullptr},
      {"cut short", png(10, 10, 5, red).substr(0, 60), nullptr},
      {"nothing", "", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<std::string> tint = picture_tint(c.bytes);
    if (c.tint != nullptr) {
      EXPECT_EQ(tint.value_or("none"), c.tint);
    } else {
      // The tint is read for the message only when the check fails, which is just when there is
      // one.
      EXPECT_FALSE(tint) << *tint;
    }
  }
}

TEST(HttpsUrlOnHosts, TheHostOrASubdomainOverHttpsOnly) {
  const std::vector<std::string> domains{"plnspttrs.test", "planespotters.test"};
  // The host is compared without regard to case, and a port, user part, query or fragment doesn't
  // matter. A longer host must end in a dot and the domain: evilplnspttrs.test merely ends in the
  // same letters, and plnspttrs.test.example merely begins with them. An address with no host or
  // no scheme is refused.
  const std::pair<const char*, bool> cases[] = {
      {"https://plnspttrs.test/a.jpg", true},
      {"https://t.cdn.plnspttrs.test/a.jpg", true},
      {"HTTPS://CDN.Plnspttrs.TEST:8443/a.jpg?x#y", true},
      {"https://user:pw@planespotters.test/", true},
      {"http://plnspttrs.test/a.jpg", false},
      {"https://evilplnspttrs.test/a.jpg", false},
      {"https://plnspttrs.test.example/a.jpg", false},
      {"ftp://plnspttrs.test/a.jpg", false},
      {"https:///a.jpg", false},
      {"plnspttrs.test/a.jpg", false},
      {"", false},
  };
  for (const auto& [text, on] : cases) EXPECT_EQ(https_url_on_hosts(text, domains), on) << text;
}

// The text as given comes first, then the two guesses. A text that already has a hyphen gets no
// guesses, and neither does one under four characters: N123 gives three forms, N12 just itself.
TEST(RegistrationVariants, AHyphenAfterTheSecondThenTheFirstCharacter) {
  using V = std::vector<std::string>;
  EXPECT_EQ(registration_variants("DAIAB"), (V{"DAIAB", "DA-IAB", "D-AIAB"}));
  EXPECT_EQ(registration_variants("N123"), (V{"N123", "N1-23", "N-123"}));
  EXPECT_EQ(registration_variants("D-AIAB"), (V{"D-AIAB"}));
  EXPECT_EQ(registration_variants("N12"), (V{"N12"}));
  EXPECT_EQ(registration_variants("GA"), (V{"GA"}));
}

TEST(ReadPhoto, TheFirstPhotoWithAPictureOnTheImageDomain) {
  const std::string pic = R"({"src":"https://t.plnspttrs.test/1.jpg"})";
  const std::string link = R"("link":"https://www.planespotters.test/photo/1")";
  struct Case {
    const char* name;
    std::string answer;
    const char* expected;
  };
  // Only the first entry of the list counts, even if it isn't an object. If it has
  // thumbnail_large, that member alone decides: null or one without src gives no photo, though a
  // good thumbnail stands beside it. A picture off the image domain or over http also gives none,
  // whereas a bad photographer or link merely becomes null and the photo is kept.
  const Case cases[] = {
      {"large first", R"({"photos":[{"thumbnail_large":)" + pic + R"(,"thumbnail":{"src":"https://t.plnspttrs.test/2.jpg"},"photographer":"Jo",)" + link + "}]}",
       R"({"url":"https://t.plnspttrs.test/1.jpg","photographer":"Jo","provider":"Planespotters.test","link":"https://www.planespotters.test/photo/1"})"},
      {"the small one", R"({"photos":[{"thumbnail":)" + pic + R"(,"photographer":5},{"thumbnail":)" + pic + "}]}",
       R"({"url":"https://t.plnspttrs.test/1.jpg","photographer":null,"provider":"Planespotters.test","link":null})"},
      {"link over http", R"({"photos":[{"thumbnail":)" + pic + R"(,"link":"http://www.planespotters.test/photo/1"}]})",
       R"({"url":"https://t.plnspttrs.test/1.jpg","photographer":null,"provider":"Planespotters.test","link":null})"},
      {"link on a subdomain", R"({"photos":[{"thumbnail":)" + pic + R"(,"link":"https://m.www.planespotters.test/photo/1"}]})",
       R"({"url":"https://t.plnspttrs.test/1.jpg","photographer":null,"provider":"Planespotters.test","link":null})"},
      {"large without src", R"({"photos":[{"thumbnail_large":{"size":1},"thumbnail":)" + pic + "}]}", "null"},
      {"large null", R"({"photos":[{"thumbnail_large":null,"thumbnail":)" + pic + "}]}", "null"},
      {"picture elsewhere", R"({"photos":[{"thumbnail":{"src":"https://example.test/1.jpg"}}]})", "null"},
      {"picture over http", R"({"photos":[{"thumbnail":{"src":"http://t.plnspttrs.test/1.jpg"}}]})", "null"},
      {"first not an object", R"({"photos":["x",{"thumbnail":)" + pic + "}]}", "null"},
      {"empty", R"({"photos":[]})", "null"},
      {"no photos", R"({})", "null"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<Photo> photo = read_photo(rec::parse(c.answer), hosts());
    EXPECT_EQ(photo ? rec::to_text(*photo) : "null", c.expected);
  }
}

TEST(OpenPhotoPage, OnlyHttpsPagesOnTheWebHostItself) {
  std::vector<std::string> opened;
  // Stands in for the browser: it notes what it is given and reports no trouble.
  const Opener open = [&opened](const std::string& url) -> std::optional<std::string> {
    opened.push_back(url);
    return std::nullopt;
  };
  for (const char* url : {"https://www.planespotters.test/photo/1/d-aiab", "https://WWW.Planespotters.TEST:443/photo/2",
                          "https://planespotters.test/photo/1", "http://www.planespotters.test/photo/1",
                          "https://jo@www.planespotters.test/photo/1", "https://a.www.planespotters.test/photo/1",
                          "javascript:alert(1)", "not an address"})
    open_photo_page(url, hosts(), open);
  // Two of the eight get through, and the second shows that the opener receives the normalised
  // address: host in lower case, the default port 443 gone. The link must be on the web host
  // exactly, so its parent domain and its subdomains are refused, as is a user part.
  EXPECT_EQ(opened, (std::vector<std::string>{"https://www.planespotters.test/photo/1/d-aiab",
                                              "https://www.planespotters.test/photo/2"}));
}

// photo() and tint() run the service's tasks on the runtime, and the TLS hook leads their
// connections to the local site, which records each request. Since kept answers cause no request,
// the tests mostly read the service's memory from the request count.
class PhotoServiceAgainstFake : public ::testing::Test {
 protected:
  // The members exist before this body runs, so the site already has its port and authority. The
  // destructor ends the routing while the site is still there.
  PhotoServiceAgainstFake() { tbn::testing::route_tls_to(site.port(), site.authority_pem()); }
  ~PhotoServiceAgainstFake() override { tbn::testing::stop_routing_tls(); }

  app::Result<std::optional<Photo>> photo(const std::string& registration) {
    return tbn::testing::run_task(runtime, service.aircraft_photo(runtime, registration));
  }
  // The photo's JSON, "null", or the sentence.
  std::string photo_text(const std::string& registration) {
    const auto answer = photo(registration);
    // A failure has to be handled first: an answer has a value, possibly an empty one, only when
    // it is ok.
    if (!answer.ok()) return answer.sentence();
    return answer.value() ? rec::to_text(*answer.value()) : "null";
  }
  std::string tint(const std::string& url) {
    // A refused address, a failed fetch and a picture without a tint all read as null here, so
    // tests tell them apart by the requests made.
    return tbn::testing::run_task(runtime, service.photo_tint(runtime, url)).value_or("null");
  }
  std::vector<std::string> asked() const {
    std::vector<std::string> paths;
    for (const auto& request : site.requests()) paths.push_back(request.target);
    return paths;
  }
  static std::string picture_url(const std::string& path) { return "https://cdn." + test_hosts::image_domain + path; }
  // The bytes are sent as image/png whatever they are, which lets tests serve things that aren't
  // pictures.
  static FakeSite::Answer picture(std::string bytes) {
    FakeSite::Answer answer;
    answer.body = std::move(bytes);
    answer.headers = {{"Content-Type", "image/png"}};
    return answer;
  }
  static FakeSite::Answer redirect(const std::string& to) {
    FakeSite::Answer answer;
    answer.status = 302;
    answer.headers = {{"Location", to}};
    return answer;
  }

  // The site's certificate has to cover the names the service asks for, since connections are only
  // rerouted and still speak TLS.
  tbn::testing::TlsFakeSite site{test_hosts::certificate_names()};
  Runtime runtime{1, 2};
  FakeClock clock{1'700'000'000};
  PhotoService service{hosts(), clock};
};

constexpr const char* kPhotoAnswer =
    R"({"photos":[{"thumbnail_large":{"src":"https://t.plnspttrs.test/1.jpg"},"photographer":"Jo","link":"https://www.planespotters.test/photo/1"}]})";

// The first form has no photos and the second a large picture without src, so both count as having
// none and the search goes on to the third.
TEST_F(PhotoServiceAgainstFake, TriesTheVariantsInOrderAndKeepsTheFirstPhotoForADay) {
  site.otherwise("/pub/photos/reg/DAIAB", FakeSite::Answer::json(200, R"({"photos":[]})"));
  site.otherwise("/pub/photos/reg/DA-IAB",
                 FakeSite::Answer::json(200, R"({"photos":[{"thumbnail_large":{},"thumbnail":{"src":"https://t.plnspttrs.test/2.jpg"}}]})"));
  site.otherwise("/pub/photos/reg/D-AIAB", FakeSite::Answer::json(200, kPhotoAnswer));
  const std::string expected =
      R"({"url":"https://t.plnspttrs.test/1.jpg","photographer":"Jo","provider":"Planespotters.test","link":"https://www.planespotters.test/photo/1"})";
  EXPECT_EQ(photo_text(" daiab "), expected);
  // The blanks and small letters of the request are tidied before the forms are made, so the paths
  // are in capitals.
  EXPECT_EQ(asked(), (std::vector<std::string>{"/pub/photos/reg/DAIAB", "/pub/photos/reg/DA-IAB", "/pub/photos/reg/D-AIAB"}));
  EXPECT_EQ(site.requests().front().header("host"), test_hosts::api);

  // A photo is kept for less than 86,400 seconds: at 86,399 no request is made, and one second
  // later all three forms are asked again, which takes the count from 3 to 6.
  clock.advance(std::chrono::seconds(86'399));
  EXPECT_EQ(photo_text("DAIAB"), expected);
  EXPECT_EQ(site.requests().size(), 3u) << "kept";
  clock.advance(std::chrono::seconds(1));
  EXPECT_EQ(photo_text("DAIAB"), expected);
  EXPECT_EQ(site.requests().size(), 6u) << "a day old";

  // With a hyphen, only the registration itself.
  EXPECT_EQ(photo_text(" d-aiab"), expected);
  EXPECT_EQ(asked().back(), "/pub/photos/reg/D-AIAB");
  // One more request, although this photo was just fetched for DAIAB: answers are kept under the
  // registration asked for, not the form that had the photo.
  EXPECT_EQ(site.requests().size(), 7u);
}

TEST_F(PhotoServiceAgainstFake, NoPhotoAnywhereIsKeptAndAFailureIsNot) {
  for (const char* path : {"/pub/photos/reg/GABCD", "/pub/photos/reg/GA-BCD", "/pub/photos/reg/G-ABCD"})
    site.otherwise(path, FakeSite::Answer::json(200, R"({"photos":[]})"));
  EXPECT_EQ(photo_text("GABCD"), "null");
  // Finds the answer kept for GABCD, as both tidy to the same text, so the three requests of the
  // first call remain the total.
  EXPECT_EQ(photo_text("gabcd"), "null");
  EXPECT_EQ(site.requests().size(), 3u);

  struct Case {
    const char* name;
    FakeSite::Answer answer;
    const char* sentence;
  };
  // An empty list means there is no photo, but a missing or malformed list is a failure with its
  // own sentence, just like a refusal or an unreadable body.
  const Case cases[] = {
      {"no photos list", FakeSite::Answer::json(200, "{}"), "Planespotters' answer had no photos in it"},
      {"photos not a list", FakeSite::Answer::json(200, R"({"photos":{}})"), "Planespotters' answer had no photos in it"},
      {"refused", FakeSite::Answer::json(503, "{}"), "Planespotters couldn't answer just now: try again later"},
      {"not JSON", FakeSite::Answer::json(200, "<html>"), "Planespotters's answer made no sense: try again later"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Queued answers are used once. Each pass asks for the same N1, so a failure kept from the
    // pass before would show as a missing request.
    site.queue("/pub/photos/reg/N1", c.answer);
    const std::size_t before = site.requests().size();
    EXPECT_EQ(photo_text("N1"), c.sentence);
    // N1 is too short for a form with a hyphen, so one request is the whole attempt.
    EXPECT_EQ(site.requests().size(), before + 1) << "no other variant asked";
  }
  site.otherwise("/pub/photos/reg/N1", FakeSite::Answer::json(200, kPhotoAnswer));
  EXPECT_NE(photo_text("N1"), "null") << "asked again after a failure";
}

// These fail the registration rules before any form is made. The answer is no photo, not an error
// sentence.
TEST_F(PhotoServiceAgainstFake, AnUnusableRegistrationAsksNobody) {
  for (const char* registration : {"X", "ABCDEFGHIJK", "D ABC", "D.ABC", "  "}) EXPECT_EQ(photo_text(registration), "null");
  EXPECT_TRUE(site.requests().empty());
}

TEST_F(PhotoServiceAgainstFake, TintsPicturesFromTheServiceAndKeepsThem) {
  site.otherwise("/red.png", picture(png(8, 8, 4, {255, 0, 0})));
  EXPECT_EQ(tint(picture_url("/red.png")), "hsl(0 45% 17%)");
  EXPECT_EQ(tint(picture_url("/red.png")), "hsl(0 45% 17%)");
  EXPECT_EQ(site.requests().size(), 1u);
  EXPECT_EQ(site.requests().front().header("host"), "cdn." + test_hosts::image_domain);

  // Wrong scheme, another domain, a domain that merely ends alike, and no scheme: each is refused
  // before anything is sent, so the count stays at 1.
  for (const std::string& url : std::vector<std::string>{"http://cdn.plnspttrs.test/red.png", "https://example.test/red.png",
                                                        "https://evilplnspttrs.test/red.png", "red.png"})
    EXPECT_EQ(tint(url), "null") << url;
  EXPECT_EQ(site.requests().size(), 1u) << "nothing fetched off the service's domains";

  // A refusal isn't kept; a picture without a tint is.
  site.queue("/gone.png", FakeSite::Answer::json(404, "{}"));
  // Served once the queued 404 is used up. With the red picture's request the count is then 1 + 1
  // + 1 = 3, and the third call below finds the missing tint kept.
  site.otherwise("/gone.png", picture("not a picture"));
  EXPECT_EQ(tint(picture_url("/gone.png")), "null");
  EXPECT_EQ(tint(picture_url("/gone.png")), "null");
  EXPECT_EQ(tint(picture_url("/gone.png")), "null");
  EXPECT_EQ(site.requests().size(), 3u);
}

TEST_F(PhotoServiceAgainstFake, FollowsFourRedirectsOnTheServicesDomainsAndNoMore) {
  // /r<n> redirects n times before the picture, across both domains.
  site.respond_with([](const FakeSite::Request& request) {
    const std::string path = request.path();
    if (path == "/red.png") return picture(png(8, 8, 4, {255, 0, 0}));
    if (path == "/away") return redirect("https://example.test/red.png");
    // Drops "/r" and reads the number. The two fixed paths must be handled above, since "/red.png"
    // would leave "ed.png", on which stoi throws.
    const int left = std::stoi(path.substr(2));
    // Odd steps go to the main domain and even ones to the image domain, so a chain succeeds only
    // if both are allowed at each hop.
    const std::string& domain = left % 2 ? test_hosts::main_domain : test_hosts::image_domain;
    return redirect(left == 1 ? "https://" + domain + "/red.png" : "https://" + domain + "/r" + std::to_string(left - 1));
  });
  EXPECT_EQ(tint(picture_url("/r4")), "hsl(0 45% 17%)");
  // The requests are /r4, /r3, /r2, /r1 and the picture: four redirects and five requests.
  EXPECT_EQ(site.requests().size(), 5u);
  EXPECT_EQ(tint(picture_url("/r5")), "null");
  // /r5 to /r1 make five requests, and the redirect sent by /r1 is the fifth, so the picture
  // itself isn't asked for.
  EXPECT_EQ(site.requests().size(), 10u) << "the fifth redirect isn't followed";
  EXPECT_EQ(tint(picture_url("/away")), "null");
  // The request to /away goes out, but its target is off the service's domains, so there is no
  // second one.
  EXPECT_EQ(site.requests().size(), 11u);
  EXPECT_EQ(tint(picture_url("/r5")), "null");
  EXPECT_EQ(site.requests().size(), 16u) << "a refused redirect isn't kept";
}

TEST_F(PhotoServiceAgainstFake, ReadsPicturesUpToFiveMebibytes) {
  // A body of exactly the cap is accepted. It is no picture, so both sizes answer null, and only
  // the number of requests shows which one was read to its end.
  site.otherwise("/whole.png", picture(std::string(kPictureBodyCap, 'x')));
  site.otherwise("/over.png", picture(std::string(kPictureBodyCap + 1, 'x')));
  EXPECT_EQ(tint(picture_url("/whole.png")), "null");
  EXPECT_EQ(tint(picture_url("/whole.png")), "null");
  EXPECT_EQ(site.requests_to("/whole.png").size(), 1u) << "read, decoded, and its lack of a tint kept";
  EXPECT_EQ(tint(picture_url("/over.png")), "null");
  EXPECT_EQ(tint(picture_url("/over.png")), "null");
  EXPECT_EQ(site.requests_to("/over.png").size(), 2u) << "too long: nothing kept";
}

TEST_F(PhotoServiceAgainstFake, TheTwoHundredAndFirstPictureEmptiesTheKeptTints) {
  site.respond_with([](const FakeSite::Request&) { return picture(png(2, 2, 1, {0, 255, 0})); });
  // ASSERT stops at the first wrong tint, as the counts below mean nothing unless all 200 were
  // kept.
  for (int i = 0; i < 200; ++i) ASSERT_EQ(tint(picture_url("/p" + std::to_string(i))), "hsl(120 45% 17%)");
  EXPECT_EQ(tint(picture_url("/p0")), "hsl(120 45% 17%)");
  // At 200 the first picture is still held, so reading it again costs nothing.
  EXPECT_EQ(site.requests().size(), 200u);
  EXPECT_EQ(tint(picture_url("/p200")), "hsl(120 45% 17%)");
  EXPECT_EQ(tint(picture_url("/p200")), "hsl(120 45% 17%)");
  // The new picture was fetched once and then kept, so it was stored after the emptying and not
  // lost in it.
  EXPECT_EQ(site.requests().size(), 201u);
  EXPECT_EQ(tint(picture_url("/p0")), "hsl(120 45% 17%)");
  EXPECT_EQ(site.requests().size(), 202u) << "emptied before the 201st was kept";
}

}  // namespace
}  // namespace tbn::hangar
