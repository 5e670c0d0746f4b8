// The registration look-up and the aircraft photos through the harness: the registration service
// is a plain fake, the photo service a TLS fake under its own host names that the harness's client
// hook routes to; the browser is a recording xdg-open first on PATH.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fakes/fake_site.h"
#include "fakes/photo_hosts.h"
#include "fakes/tls_site.h"
#include "support/build_paths.h"
#include "support/process.h"

namespace {

using namespace tbn::testing;
namespace hosts = tbn::testing::photo_hosts;
using Rgb = std::array<std::uint8_t, 3>;

// Writes the lowest byte first, as BMP headers need on any machine: 654 in four bytes is 8E 02 00
// 00.
void put_le(std::string& out, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

// A 24-bit BMP whose rows from `split` down (counted from the top) are `bottom`, the rest `top`.
std::string bmp(std::uint32_t width, std::uint32_t height, std::uint32_t split, Rgb bottom, Rgb top = {0, 0, 255}) {
  // BMP rows are filled up to a multiple of four bytes. A width of 20 gives 60 and needs no
  // filling; 4097 gives 12,291, rounded up to 12,292.
  const std::uint32_t stride = (width * 3 + 3) / 4 * 4;
  std::string out = "BM";
  // The size of the whole file: 14 bytes of file header, 40 of picture header and the rows. A 20
  // by 10 picture has 54 + 600 = 654 bytes.
  put_le(out, 54 + stride * height, 4);
  put_le(out, 0, 4);
  put_le(out, 54, 4);
  put_le(out, 40, 4);
  put_le(out, width, 4);
  // A positive height means that the rows are stored from the bottom up, which the loop below has
  // to follow.
  put_le(out, height, 4);
  put_le(out, 1, 2);
  put_le(out, 24, 2);
  put_le(out, 0, 4);
  put_le(out, stride * height, 4);
  put_le(out, 2835, 4);
  put_le(out, 2835, 4);
  put_le(out, 0, 4);
  put_le(out, 0, 4);
  // The test comes before the decrement, so the rows run from height - 1 down to 0 and the
  // unsigned counter ends the loop without wrapping into it.
  for (std::uint32_t row = height; row-- > 0;) {  // bottom-up
    const Rgb& c = row >= split ? bottom : top;
    std::string line;
    // BMP stores a pixel as blue, green, red, hence the reversed indices.
    for (std::uint32_t x = 0; x < width; ++x) line += {static_cast<char>(c[2]), static_cast<char>(c[1]), static_cast<char>(c[0])};
    line.resize(stride, '\0');
    out += line;
  }
  return out;
}

FakeSite::Answer bytes(std::string body) {
  FakeSite::Answer answer;
  answer.body = std::move(body);
  return answer;
}

class PhotosThroughTheHarness : public ::testing::Test {
 protected:
  // A failed assertion here keeps the test's body from running, so no test goes on without its
  // fakes. The authority's certificate is written out for the harness to read from a file.
  void SetUp() override {
    ASSERT_TRUE(adsbdb.listening());
    ASSERT_TRUE(photos.listening());
    std::ofstream(authority()) << photos.authority_pem();
    const fs::path bin = folders.run() / "bin";
    fs::create_directory(bin);
    // The script appends its first argument as a line of its own, so the file shows every page
    // opened and how often.
    std::ofstream(bin / "xdg-open") << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << opened_file().string() << "'\n";
    fs::permissions(bin / "xdg-open", fs::perms::owner_all);
    ::setenv("PATH", (bin.string() + ":" + path).c_str(), 1);
  }
  void TearDown() override { ::setenv("PATH", path.c_str(), 1); }

  fs::path authority() const { return folders.run() / "authority.pem"; }
  fs::path opened_file() const { return folders.run() / "opened.txt"; }
  // Called from a test's body, after SetUp has written the authority file and the script and
  // changed PATH.
  Process harness() {
    return Process({harness_path(), "--adsbdb=" + adsbdb.base(),
                    "--photos=" + std::to_string(photos.port()) + "," + authority().string()},
                   folders);
  }
  static std::string picture_url(const std::string& path) { return "https://cdn." + hosts::image_domain + path; }

  // Taken when the fixture is built, before SetUp changes PATH, so that TearDown can put the old
  // value back for the next test.
  const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin";
  Folders folders;
  FakeSite adsbdb;
  TlsFakeSite photos{hosts::certificate_names()};
};

// The first answer shows what is tidied: the registration is trimmed and put in capitals before
// the request, the type code is put in capitals, the maker and type are joined into the model, and
// the line break and blanks in the owner's name shrink to one space.
TEST_F(PhotosThroughTheHarness, LooksARegistrationUp) {
  adsbdb.queue("/v0/aircraft/D-AIAB",
               FakeSite::Answer::json(200, R"({"response":{"aircraft":{"registration":"D-AIAB","icao_type":"a20n",)"
                                           R"("manufacturer":"Airbus","type":"A320 251N","registered_owner":"Lufthansa\n  Group"}}})"));
  Process process = harness();
  EXPECT_EQ(ask(process, "look_up_aircraft", {{"registration", " d-aiab "}}).at("answer").dump(),
            R"({"registration":"D-AIAB","aircraftType":"A20N","model":"Airbus A320 251N","airline":"Lufthansa Group"})");
  const auto first = adsbdb.requests().at(0);
  EXPECT_EQ(first.method, "GET");
  EXPECT_EQ(first.target, "/v0/aircraft/D-AIAB");
  EXPECT_TRUE(first.body.empty());
  EXPECT_FALSE(first.header("authorization"));

  // The smallest answer that still names an aircraft; the fields it lacks must come out as null.
  // Blanks after it bring it to an exact length without changing its meaning.
  const std::string known = R"({"response":{"aircraft":{"registration":"D-AIAB"}}})";
  struct Case {
    const char* name;
    FakeSite::Answer answer;
    const char* expected;  // the answer's JSON, or the error's
  };
  // A 404 means an unknown aircraft and answers null, while other failures are errors with their
  // own text. The cap is 65,536 bytes: a body of exactly that length is read, and one byte more is
  // refused.
  const Case cases[] = {
      {"unknown", FakeSite::Answer::json(404, "{}"), "null"},
      {"unavailable", FakeSite::Answer::json(503, "{}"), R"("adsbdb said 503 Service Unavailable")"},
      {"unknown status", FakeSite::Answer::json(599, "{}"), R"("adsbdb said 599 <unknown status code>")"},
      {"not JSON", FakeSite::Answer::json(200, "<html>"), R"("adsbdb's answer couldn't be read")"},
      {"exactly the cap", FakeSite::Answer::json(200, known + std::string(65'536 - known.size(), ' ')),
       R"({"registration":"D-AIAB","aircraftType":null,"model":null,"airline":null})"},
      {"one byte over", FakeSite::Answer::json(200, known + std::string(65'537 - known.size(), ' ')),
       R"("adsbdb's answer was too long")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case asks for the same registration and gets its own answer, so a look-up must go to
    // the service each time and not repeat an earlier result.
    adsbdb.queue("/v0/aircraft/D-AIAB", c.answer);
    const Json line = ask(process, "look_up_aircraft", {{"registration", "D-AIAB"}});
    // Errors are dumped as JSON too, which puts them in quotes and keeps them apart from a null
    // answer.
    EXPECT_EQ(line.contains("answer") ? line.at("answer").dump() : line.at("error").dump(), c.expected);
  }
  // Counted beforehand to show that a malformed registration is refused without a request.
  const std::size_t asked = adsbdb.requests().size();
  EXPECT_EQ(ask(process, "look_up_aircraft", {{"registration", "D.ABC"}}).value("error", ""),
            "That isn't a registration");
  EXPECT_EQ(adsbdb.requests().size(), asked);
  process.close_input();
  EXPECT_EQ(process.wait(), 0);
}

// A registration without a hyphen is tried as it stands, then with a hyphen after the second
// character, then after the first: DAIAB, DA-IAB, D-AIAB. The search stops at the first spelling
// that gives a usable photo.
TEST_F(PhotosThroughTheHarness, FindsAPhotoByItsRegistration) {
  const std::string base = "/pub/photos/reg/";
  photos.otherwise(base + "DAIAB", FakeSite::Answer::json(200, R"({"photos":[]})"));
  // This photo has a small picture but no address for the large one. It must be passed over, not
  // used with the small one, so the search goes on to D-AIAB.
  photos.otherwise(base + "DA-IAB", FakeSite::Answer::json(200, R"({"photos":[{"thumbnail_large":{"width":1},"thumbnail":{"src":"https://t.plnspttrs.test/2.jpg"}}]})"));
  photos.otherwise(base + "D-AIAB", FakeSite::Answer::json(200, R"({"photos":[{"thumbnail_large":{"src":"https://t.plnspttrs.test/1.jpg"},"photographer":"Jo","link":"https://www.planespotters.test/photo/1"}]})"));
  for (const char* variant : {"GABCD", "GA-BCD", "G-ABCD"}) photos.otherwise(base + variant, FakeSite::Answer::json(200, R"({"photos":[]})"));
  // An answer without a list of photos is an error, unlike an empty list, which means there is no
  // photo.
  photos.otherwise(base + "N1", FakeSite::Answer::json(200, "{}"));
  Process process = harness();

  EXPECT_EQ(ask(process, "aircraft_photo", {{"registration", "DAIAB"}}).at("answer").dump(),
            R"({"url":"https://t.plnspttrs.test/1.jpg","photographer":"Jo","provider":"Planespotters.test","link":"https://www.planespotters.test/photo/1"})");
  std::vector<std::string> asked;
  for (const auto& request : photos.requests()) asked.push_back(request.target);
  EXPECT_EQ(asked, (std::vector<std::string>{base + "DAIAB", base + "DA-IAB", base + "D-AIAB"}));

  EXPECT_TRUE(ask(process, "aircraft_photo", {{"registration", "GABCD"}}).at("answer").is_null());
  EXPECT_TRUE(ask(process, "aircraft_photo", {{"registration", "GABCD"}}).at("answer").is_null());
  // Three spellings for DAIAB and three for the first GABCD make six; the second GABCD adds
  // nothing.
  EXPECT_EQ(photos.requests().size(), 6u) << "no photo is kept for a day";

  for (int i = 0; i < 2; ++i)
    EXPECT_EQ(ask(process, "aircraft_photo", {{"registration", "N1"}}).value("error", ""),
              "Planespotters' answer had no photos in it");
  EXPECT_EQ(photos.requests_to(base + "N1").size(), 2u) << "a failure is asked again";
  process.close_input();
  EXPECT_EQ(process.wait(), 0);
}

TEST_F(PhotosThroughTheHarness, TintsThePicturesOfTheServiceAlone) {
  // The hue stays, the lightness becomes 17% and the saturation goes no higher than 45%. For 40,
  // 60, 80 the saturation is (80 - 40) / (80 + 40), or 33%, which is kept, and the hue is 210.
  // White has no saturation and gives hue 0.
  const std::pair<Rgb, const char*> colours[] = {
      {{255, 0, 0}, "hsl(0 45% 17%)"},    {{0, 255, 0}, "hsl(120 45% 17%)"},
      {{0, 0, 255}, "hsl(240 45% 17%)"},  {{40, 60, 80}, "hsl(210 33% 17%)"},
      {{255, 255, 255}, "hsl(0 0% 17%)"},
  };
  // Rows 0 to 4 are yellow and rows 5 to 9 have the colour tested, so the expected tints come out
  // only if the upper half is left out of the reckoning.
  for (std::size_t i = 0; i < std::size(colours); ++i)
    photos.otherwise("/c" + std::to_string(i) + ".bmp", bytes(bmp(20, 10, 5, colours[i].first, {255, 255, 0})));
  // One pixel wider than 4096, though the file itself is small at 12,346 bytes.
  photos.otherwise("/wide.bmp", bytes(bmp(4097, 1, 0, {255, 0, 0})));
  // One byte more than 5 MiB.
  photos.otherwise("/long.bmp", bytes(std::string(5'242'881, 'B')));
  FakeSite::Answer away;
  away.status = 302;
  // Leads to a picture on another host. The redirect must not be followed, so the answer is null.
  away.headers = {{"Location", "https://example.test/c0.bmp"}};
  photos.otherwise("/away.bmp", away);
  Process process = harness();

  for (std::size_t i = 0; i < std::size(colours); ++i)
    EXPECT_EQ(ask(process, "photo_tint", {{"url", picture_url("/c" + std::to_string(i) + ".bmp")}}).at("answer"),
              colours[i].second);
  for (const std::string& url : std::vector<std::string>{"http://cdn.plnspttrs.test/c0.bmp", "https://example.test/c0.bmp", picture_url("/away.bmp"),
        picture_url("/wide.bmp"), picture_url("/long.bmp")})
    EXPECT_TRUE(ask(process, "photo_tint", {{"url", url}}).at("answer").is_null()) << url;
  // One request for each colour and one each for the redirect, the wide and the long picture:
  // eight. The plain http address and the foreign host were refused before anything was sent.
  EXPECT_EQ(photos.requests().size(), std::size(colours) + 3);

  // All four answer null, so the answer doesn't tell which was opened; the script's file does.
  // Just the first may reach the browser: the others lack the www, use plain http or carry a user
  // name.
  for (const char* url : {"https://www.planespotters.test/photo/1", "https://planespotters.test/photo/1",
                          "http://www.planespotters.test/photo/1", "https://jo@www.planespotters.test/photo/1"})
    EXPECT_TRUE(ask(process, "open_photo_page", {{"url", url}}).at("answer").is_null()) << url;
  process.close_input();
  EXPECT_EQ(process.wait(), 0);
  // The script is a process of its own and may write its line after the harness has ended.
  EXPECT_TRUE(FakeSite::wait_until([&] { return fs::exists(opened_file()); }));
  EXPECT_EQ(read_file(opened_file()), "https://www.planespotters.test/photo/1\n");
}

}  // namespace
