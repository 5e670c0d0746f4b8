// The airport chart through the harness, against the fake export store: what a first and a second
// chart ask of the store and keep in the openaip folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "fakes/fake_openaip.h"
#include "support/process.h"

namespace {

using namespace tbn::testing;

std::string chart_of(const std::string& code) {
  return R"({"window":"main","invoke":"airport_chart","args":{"code":")" + code + R"("}})";
}

std::string read(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

constexpr const char* airspaces =
    R"({"type":"FeatureCollection","features":[{"type":"Feature","properties":{"name":"FRANKFURT CTR","type":4,)"
    R"("icaoClass":3,"upperLimit":{"value":2500,"unit":1,"referenceDatum":1}},)"
    R"("geometry":{"coordinates":[[[8.4,49.9],[8.7,49.9],[8.7,50.2],[8.4,49.9]]],"type":"Polygon"}}]})";
constexpr const char* navaids =
    R"({"features":[{"properties":{"name":"FRANKFURT","identifier":"FFM","type":4,)"
    R"("frequency":{"value":"114.200","unit":2}},"geometry":{"type":"Point","coordinates":[8.64,50.05]}}]})";
constexpr const char* airports =
    R"([{"icaoCode":"EDDF","frequencies":[{"value":"118.775","type":14,"name":"Tower","primary":true},)"
    R"({"value":"118.025","type":15,"name":"ATIS"}]}])";

TEST(OpenAip, AFirstChartDownloadsAndASecondAsksNothing) {
  Folders folders;
  FakeExportStore store;
  store.put("de_asp.geojson", airspaces, "\"asp-1\"");
  store.put("de_nav.geojson", navaids, "\"nav-1\"");
  store.put("de_apt.json", airports, "W/\"apt-1\"");
  Process harness({TBN_HARNESS, "--openaip=" + store.base()}, folders);

  harness.send(chart_of(" eddf "));
  const auto first = harness.answer_to("airport_chart");
  ASSERT_TRUE(first.has_value());
  std::vector<std::string> members;
  for (const auto& [key, value] : first->at("answer").items()) members.push_back(key);
  EXPECT_EQ(members, (std::vector<std::string>{"airspaces", "navaids", "points", "frequencies", "credit"}));
  EXPECT_EQ(first->at("answer").at("credit"), "Aeronautical data © openAIP (CC BY-NC 4.0)");
  EXPECT_EQ(first->at("answer").at("airspaces").at("features").size(), 1u);
  EXPECT_EQ(first->at("answer").at("navaids").at("features")[0].at("properties").at("freq"), "114.20");
  EXPECT_EQ(first->at("answer").at("frequencies")[0].at("name"), "ATIS");

  ASSERT_EQ(store.requests().size(), 4u);
  for (const auto& request : store.requests()) {
    EXPECT_EQ(request.header("Range"), "bytes=0-2097151") << request.target;
    EXPECT_FALSE(request.header("If-None-Match")) << request.target;
  }
  const auto folder = folders.data() / "openaip";
  EXPECT_EQ(read(folder / "de_nav.geojson"), navaids);
  const auto kept = nlohmann::ordered_json::parse(read(folder / "de_apt.json.kept"));
  EXPECT_EQ(kept.at("etag"), "W/\"apt-1\"");
  EXPECT_EQ(kept.at("missing"), false);
  EXPECT_TRUE(kept.at("checked").is_number_float());
  const auto missing = nlohmann::ordered_json::parse(read(folder / "de_rpp.geojson.kept"));
  EXPECT_EQ(missing.dump().substr(missing.dump().find(",\"etag\"")), R"(,"etag":null,"missing":true})");

  harness.send(chart_of("EDDF"));
  const auto second = harness.answer_to("airport_chart");
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(second->at("answer"), first->at("answer"));

  harness.send(chart_of("nowhere"));
  const auto unknown = harness.answer_to("airport_chart");
  ASSERT_TRUE(unknown.has_value());
  EXPECT_EQ(unknown->at("error"), "NOWHERE isn't in the list of airports");
  EXPECT_EQ(store.requests().size(), 4u);

  harness.send(R"({"quit":true})");
  EXPECT_EQ(harness.wait(), 0);
}

TEST(OpenAip, AFreshInstallWithoutTheStoreHasNoDataForHere) {
  Folders folders;
  Process harness({TBN_HARNESS}, folders);
  harness.send(chart_of("EDDF"));
  const auto answer = harness.answer_to("airport_chart");
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(answer->at("error"), "Couldn't get openAIP's data for here");
  harness.send(R"({"quit":true})");
  EXPECT_EQ(harness.wait(), 0);
}

}  // namespace
