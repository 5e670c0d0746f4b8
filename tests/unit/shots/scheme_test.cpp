/*
 * Builds scheme requests by hand and compares the whole answer: status, body and the headers in
 * their order. The SchemeTest constructor sets up one shot for each situation: pending with its
 * files, kept with its files, kept with no picture, and kept with a folder where the picture
 * should be. ask() sends a GET for one path with a chosen origin and returns what
 * answer_shot_request gives. The last test calls allowed_origin by itself on bare header lists.
 */
#include "shots/scheme.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "unit/shots/shots_fixture.h"

namespace tbn::shots {
namespace {

namespace fs = std::filesystem;
using testing::shot;
using testing::write_all;
using Headers = std::vector<std::pair<std::string, std::string>>;

constexpr std::string_view kOurs = "tailbeacon://localhost";

class SchemeTest : public ::testing::Test, public testing::ShotsFixture {
 protected:
  // start() comes first because it creates the Shots being filled here. The lists are set directly
  // under the mutex, so each record and its files can disagree on purpose: 1700000000003 gets no
  // file at all, and 1700000000004 gets a directory at the very path its picture would have.
  SchemeTest() {
    Shots& shots = start();
    Shot waiting = shot("1700000000001", 2);
    Shot kept = shot("1700000000002", 1);
    kept.file = "1700000000002.JPG";
    Shot gone = shot("1700000000003", 0);
    Shot folder_now = shot("1700000000004", 0);
    std::lock_guard lock(shots.mutex);
    shots.pending = {waiting};
    shots.library = {kept, gone, folder_now};
    write_all(folder() / "pending/1700000000001.png", "waiting picture");
    write_all(folder() / "thumbs/1700000000001.jpg", "waiting thumb");
    write_all(folder() / "library/1700000000002.JPG", "kept picture");
    write_all(folder() / "thumbs/1700000000002.jpg", "kept thumb");
    fs::create_directories(folder() / "library/1700000000004.png");
  }

  // Leaving out the origin sends the page's own one; std::nullopt sends no Origin header at all,
  // which isn't the same as an empty one.
  platform::SchemeResponse ask(std::string path, std::optional<std::string> origin = std::string(kOurs)) {
    platform::SchemeRequest request;
    request.path = std::move(path);
    request.method = "GET";
    request.headers.emplace_back("Accept", "image/*");
    if (origin) request.headers.emplace_back("Origin", *origin);
    return answer_shot_request(app, request);
  }
};

TEST_F(SchemeTest, PicturesComeWithTheFourHeadersInOrder) {
  const auto thumb = ask("/thumb/1700000000001");
  EXPECT_EQ(thumb.status, 200);
  EXPECT_EQ(thumb.body, "waiting thumb");
  EXPECT_EQ(thumb.headers, (Headers{{"Content-Type", "image/jpeg"},
                                    {"Access-Control-Allow-Origin", "tailbeacon://localhost"},
                                    {"Vary", "Origin"},
                                    {"Cache-Control", "max-age=31536000, immutable"}}));

  // Another origin still gets the picture with 200, but without Access-Control-Allow-Origin, so
  // the browser keeps the bytes from that page's scripts. Vary stays, as the answer depends on
  // Origin either way. The query after the id plays no part in finding the shot.
  const auto kept = ask("/library/1700000000002?v=2", "https://example.com");
  EXPECT_EQ(kept.status, 200);
  EXPECT_EQ(kept.body, "kept picture");
  EXPECT_EQ(kept.headers, (Headers{{"Content-Type", "image/jpeg"},
                                   {"Vary", "Origin"},
                                   {"Cache-Control", "max-age=31536000, immutable"}}));
  EXPECT_EQ(ask("/pending/1700000000001").body, "waiting picture");
}

TEST_F(SchemeTest, WhatIsNotThereIsAnEmptyPlainAnswerNeverKept) {
  struct Case {
    std::string path;
    int status;
  };
  const std::vector<Case> cases = {
      {"/library/1700000000001", 404},    // pending, asked as kept
      {"/pending/1700000000002", 404},    // kept, asked as pending
      {"/board", 404},                    // no kind "board"
      {"/board/../x.jpg", 404},           // the whiteboard has no pictures here
      {"//library//1700000000002", 404},  // the id is "/1700000000002"
      {"/thumb/", 404},
      {"", 404},
      {"/library/1700000000003", 404},  // its picture deleted outside the program
      {"/library/1700000000004", 500},  // its picture replaced by a folder
  };
  for (const Case& c : cases) {
    const auto got = ask(c.path);
    EXPECT_EQ(got.status, c.status) << c.path;
    EXPECT_EQ(got.body, "") << c.path;
    // An answer with a picture may be cached for 31536000 seconds, which is 365 days; a failure
    // kept like that would hide a picture that turns up later.
    EXPECT_EQ(got.headers, (Headers{{"Content-Type", "text/plain"},
                                    {"Access-Control-Allow-Origin", "tailbeacon://localhost"},
                                    {"Vary", "Origin"},
                                    {"Cache-Control", "no-store"}}))
        << c.path;
  }
}

TEST(AllowedOrigin, IsOnlyThePagesOwnExactly) {
  // The header's name matches in any case, but its value has to match byte for byte: a trailing
  // slash, capitals or an added control byte all fail. With two Origin headers the first decides,
  // so the page's own in second place gives nothing.
  const std::vector<std::pair<Headers, std::optional<std::string>>> cases = {
      {{{"Origin", "tailbeacon://localhost"}}, "tailbeacon://localhost"},
      {{{"origin", "tailbeacon://localhost"}}, "tailbeacon://localhost"},
      {{{"Origin", "tailbeacon://localhost"}, {"Origin", "https://example.com"}}, "tailbeacon://localhost"},
      {{{"Origin", "https://example.com"}, {"Origin", "tailbeacon://localhost"}}, std::nullopt},
      {{{"Origin", "tailbeacon://localhost/"}}, std::nullopt},
      {{{"Origin", "TAILBEACON://localhost"}}, std::nullopt},
      {{{"Origin", "tailbeacon://localhost\x01"}}, std::nullopt},
      {{{"Origin", "null"}}, std::nullopt},
      {{}, std::nullopt},
  };
  for (const auto& [headers, want] : cases) {
    platform::SchemeRequest request;
    request.headers = headers;
    // back() on an empty vector is undefined, so the case without headers gets an empty label.
    EXPECT_EQ(allowed_origin(request), want) << (headers.empty() ? "" : headers.back().second);
  }
}

}  // namespace
}  // namespace tbn::shots
