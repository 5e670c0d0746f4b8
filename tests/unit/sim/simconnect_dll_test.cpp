// The client-library backend against the fake SimConnect library, loaded for real.
#include "sim/simconnect_dll.h"

#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <string>
#include <vector>

#include "fakes/simconnect_fake/fake_library.h"
#include "support/temp_dir.h"

namespace {

using namespace tbn;
using namespace tbn::simconnect;
using tbn::testing::fake_simconnect_path;
using tbn::testing::FakeSimConnect;
using Strings = std::vector<std::string>;

// The top bit is set, which marks an HRESULT as a failure. hresult_text prints the value as
// 0x80004005 and not as a negative number.
constexpr HResult kFail = static_cast<HResult>(0x80004005);

// Throws when loading fails, because a gtest ASSERT can't be used in a function that returns a
// value. The test then fails with the loader's own error text.
SimConnectLibrary load(std::string_view variant = "full") {
  std::string error;
  auto library = SimConnectLibrary::load(fake_simconnect_path(variant), error);
  if (!library) throw std::runtime_error(error);
  return std::move(*library);
}

// A failed open is reported here, yet the null client is still returned, so a test that must not
// go on with it needs its own ASSERT. Tests declare the library before the client, so the client
// is destroyed while the library is still there.
std::unique_ptr<DllSimConnect> open(const SimConnectLibrary& library) {
  HResult failure = 0;
  auto client = DllSimConnect::open(library, "Tailbeacon", failure);
  EXPECT_NE(client, nullptr) << hresult_text(failure);
  return client;
}

// Digits come out in lower case and without padding: 0x1F gives "0x1f", not "0x0000001f".
TEST(SimConnectDll, HresultText) {
  EXPECT_EQ(hresult_text(kFail), "0x80004005");
  EXPECT_EQ(hresult_text(0), "0x0");
  EXPECT_EQ(hresult_text(0x1F), "0x1f");
}

TEST(SimConnectDll, LibraryIsLookedForInTheResourceFolderThenBesideTheExecutable) {
  tbn::testing::TempDir resources, beside;
  const auto in_resources = resources.path() / kLibraryFile;
  const auto next_to_program = beside.path() / kLibraryFile;
  using Folders = std::vector<std::optional<std::filesystem::path>>;
  // Naming the vector type here lets the calls below pass plain braced lists of optional folders.
  auto find = [](const Folders& folders) { return find_library(folders); };

  EXPECT_EQ(find({resources.path(), beside.path()}), in_resources) << "neither exists: the first is used";
  EXPECT_EQ(find({std::nullopt, beside.path()}), next_to_program) << "a folder that can't be told is skipped";
  // With no folder known there's nothing to fall back on, so the result is an empty path.
  EXPECT_EQ(find({std::nullopt, std::nullopt}), std::filesystem::path());

  // One byte is enough, since the search goes by whether a file is there and not by what it holds.
  // The second folder now wins over the first, which is still empty.
  std::ofstream(next_to_program) << "x";
  EXPECT_EQ(find({resources.path(), beside.path()}), next_to_program);
  std::filesystem::create_directory(in_resources);
  EXPECT_EQ(find({resources.path(), beside.path()}), next_to_program)
      << "a folder of that name is no library";
  // The folder has to go before a file of the same name can be written. With a file in both
  // places, the earlier folder wins.
  std::filesystem::remove(in_resources);
  std::ofstream(in_resources) << "x";
  EXPECT_EQ(find({resources.path(), beside.path()}), in_resources);
}

TEST(SimConnectDll, LoaderRefusals) {
  tbn::testing::TempDir dir;
  std::string error;
  EXPECT_FALSE(SimConnectLibrary::load(dir.path() / kLibraryFile, error));
  EXPECT_NE(error.find(kLibraryFile), std::string::npos) << error;

  // The file exists now but can't be loaded, so a different step fails. Only the presence of some
  // error text is checked, not its wording.
  std::ofstream(dir.path() / kLibraryFile) << "not a shared object";
  error.clear();
  EXPECT_FALSE(SimConnectLibrary::load(dir.path() / kLibraryFile, error));
  EXPECT_FALSE(error.empty());

  // Clearing first keeps the text of the refusal before from satisfying the next check.
  error.clear();
  EXPECT_FALSE(SimConnectLibrary::load(fake_simconnect_path("no_transmit"), error));
  EXPECT_NE(error.find("SimConnect_TransmitClientEvent"), std::string::npos) << error;

  // Packet ids are optional: a library without them still loads, and the client then gives no ids.
  // A missing SimConnect_TransmitClientEvent, just above, is a refusal that names the function.
  error.clear();
  EXPECT_TRUE(SimConnectLibrary::load(fake_simconnect_path("no_packet_ids"), error)) << error;
}

TEST(SimConnectDll, OpensAndClosesAClient) {
  FakeSimConnect fake;
  const auto library = load();
  {
    // The inner block ends the client's life before the checks below, so the "Close" they expect
    // comes from its destructor.
    auto client = open(library);
    ASSERT_NE(client, nullptr);
    EXPECT_EQ(client->transport_name(), "SimConnect.dll");
    EXPECT_EQ(fake.sim().open_clients(), 1);
  }
  EXPECT_EQ(fake.sim().open_clients(), 0);
  EXPECT_EQ(fake.sim().calls(), (Strings{"Open \"Tailbeacon\" null 0 null 0", "Close"}));
}

TEST(SimConnectDll, OpenFailuresCarryTheHresult) {
  FakeSimConnect fake;
  const auto library = load();
  HResult failure = 0;
  fake.sim().fail("SimConnect_Open", kFail);
  EXPECT_EQ(DllSimConnect::open(library, "Tailbeacon", failure), nullptr);
  EXPECT_EQ(failure, kFail);

  // An HRESULT of 0 lifts the failure set above. Open now succeeds but leaves the handle null,
  // which must still count as no client.
  fake.sim().fail("SimConnect_Open", 0);
  fake.sim().open_without_handle(true);
  // Starting from -1 shows that open itself wrote the 0 expected below.
  failure = -1;
  EXPECT_EQ(DllSimConnect::open(library, "Tailbeacon", failure), nullptr);
  EXPECT_EQ(failure, 0) << "a null handle reports the HRESULT that came with it";
}

TEST(SimConnectDll, OperationsPassTheirArgumentsAndPacketIds) {
  FakeSimConnect fake;
  const auto library = load();
  auto client = open(library);  // packet 1
  // This drops the recorded Open but not the packet count, so the first operation below gets id 2.
  fake.sim().clear_calls();

  EXPECT_EQ(client->add_to_data_definition(1, "PLANE LATITUDE", "degrees", 4, 0), 2u);
  // No unit and an empty unit are different arguments: std::nullopt arrives as a null pointer, ""
  // as an empty string. The recorded calls below show them as null and \"\".
  EXPECT_EQ(client->add_to_data_definition(2, "TITLE", std::nullopt, 9, 0), 3u);
  EXPECT_EQ(client->add_to_data_definition(2, "ATC ID", "", 9, 1), 4u);
  EXPECT_EQ(client->subscribe_to_system_event(1, "Sim"), 5u);
  EXPECT_EQ(client->map_client_event_to_sim_event(4, "PAUSE_SET"), 6u);
  EXPECT_EQ(client->add_client_event_to_notification_group(1, 5), 7u);
  EXPECT_EQ(client->set_notification_group_priority(1, 1), 8u);
  EXPECT_TRUE(client->request_data(1));
  // Here std::nullopt means success, since transmit_pause returns the error text if there is one.
  // For the calls above that return an id, std::nullopt means that there is none.
  EXPECT_EQ(client->transmit_pause(PauseCommand::pause), std::nullopt);
  EXPECT_EQ(client->transmit_pause(PauseCommand::resume), std::nullopt);
  // The two pause calls send event 4, the one mapped to PAUSE_SET above, and differ only in the
  // data after it: 1 to pause, 0 to resume.
  EXPECT_EQ(fake.sim().calls(), (Strings{
                                    "AddToDataDefinition 1 \"PLANE LATITUDE\" \"degrees\" 4 0.000000 0",
                                    "AddToDataDefinition 2 \"TITLE\" null 9 0.000000 0",
                                    "AddToDataDefinition 2 \"ATC ID\" \"\" 9 0.000000 1",
                                    "SubscribeToSystemEvent 1 \"Sim\"",
                                    "MapClientEventToSimEvent 4 \"PAUSE_SET\"",
                                    "AddClientEventToNotificationGroup 1 5 0",
                                    "SetNotificationGroupPriority 1 1",
                                    "RequestDataOnSimObject 1 1 0 1 2 0 0 0",
                                    "TransmitClientEvent 0 4 1 1 16",
                                    "TransmitClientEvent 0 4 0 1 16",
                                }));
}

TEST(SimConnectDll, FailedCallsGiveNoPacketIdAndPauseGivesTheHresult) {
  FakeSimConnect fake;
  const auto library = load();
  auto client = open(library);
  // The failures are set after the client has opened, so each check below meets a failing
  // operation on a working connection.
  for (const char* entry :
       {"SimConnect_AddToDataDefinition", "SimConnect_SubscribeToSystemEvent",
        "SimConnect_MapClientEventToSimEvent", "SimConnect_AddClientEventToNotificationGroup",
        "SimConnect_SetNotificationGroupPriority", "SimConnect_RequestDataOnSimObject",
        "SimConnect_TransmitClientEvent"}) {
    fake.sim().fail(entry, kFail);
  }
  EXPECT_EQ(client->add_to_data_definition(1, "PLANE LATITUDE", "degrees", 4, 0), std::nullopt);
  EXPECT_EQ(client->subscribe_to_system_event(1, "Sim"), std::nullopt);
  EXPECT_EQ(client->map_client_event_to_sim_event(4, "PAUSE_SET"), std::nullopt);
  EXPECT_EQ(client->add_client_event_to_notification_group(1, 5), std::nullopt);
  EXPECT_EQ(client->set_notification_group_priority(1, 1), std::nullopt);
  EXPECT_FALSE(client->request_data(1));
  EXPECT_EQ(client->transmit_pause(PauseCommand::pause), "0x80004005");
}

// The calls succeed here, as request_data and transmit_pause show, and yet the ids are
// std::nullopt. A missing id alone therefore doesn't prove that a call failed.
TEST(SimConnectDll, WithoutPacketIdsEveryIdIsNone) {
  FakeSimConnect fake("no_packet_ids");
  const auto library = load("no_packet_ids");
  auto client = open(library);
  EXPECT_EQ(client->add_to_data_definition(1, "PLANE LATITUDE", "degrees", 4, 0), std::nullopt);
  EXPECT_EQ(client->subscribe_to_system_event(1, "Sim"), std::nullopt);
  EXPECT_TRUE(client->request_data(1));
  EXPECT_EQ(client->transmit_pause(PauseCommand::pause), std::nullopt);
}

TEST(SimConnectDll, NextDispatchHandsOutWhatWaitsAndNeverBlocks) {
  FakeSimConnect fake;
  const auto library = load();
  auto client = open(library);
  // Opening queues an answer by itself, so the first dispatch has a message before the test has
  // sent anything.
  const auto open_answer = client->next_dispatch();
  ASSERT_TRUE(open_answer);
  // A SimConnect message starts with three 32-bit words: size, version and id. Twelve bytes must
  // be there before byte 8, the low byte of the id, may be read.
  ASSERT_GE(open_answer->size(), 12u);
  EXPECT_EQ((*open_answer)[8], 2) << "the Open answer";
  EXPECT_EQ(client->next_dispatch(), std::nullopt) << "nothing waits";

  fake.sim().quit();
  const auto quit = client->next_dispatch();
  ASSERT_TRUE(quit);
  EXPECT_EQ(std::vector<std::uint8_t>(quit->begin(), quit->end()), tbn::testing::simconnect_messages::quit());

  // A message is left waiting on purpose, so the empty result below must come from the failed call
  // and not from an empty queue.
  fake.sim().quit();
  fake.sim().fail("SimConnect_GetNextDispatch", kFail);
  EXPECT_EQ(client->next_dispatch(), std::nullopt) << "a failed dispatch reads as no message";
}

}  // namespace
