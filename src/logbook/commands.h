// The pilot's commands on the logbook: start, pause, end and delete flights, switch automatic
// logging, and read the logbook, a stored flight, the track under way and a landing report.
//
// Each command that changes the Logbook locks it, changes, snapshots what to save, releases, puts
// the view into the Store, and answers once the writer has written the snapshots. The ones that
// touch files run on the blocking pool, never on the GUI thread.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/commands.h"
#include "logbook/landing.h"
#include "logbook/records.h"
#include "logbook/records_index.h"

namespace tbn::state {
class Store;
}

namespace tbn::logbook {

void register_logbook_commands(app::Commands& commands);

// The bodies, as the glue calls them (the file work ones on the blocking pool).
app::Result<> start_flight(app::App& app);
app::Result<> pause_flight(app::App& app, bool on);
void set_auto_log(app::App& app, bool on);
app::Result<> end_flight(app::App& app, const std::string& id, bool keep);
app::Result<> delete_flight(app::App& app, const std::string& id);
app::Result<app::JsonText> flight(const std::string& id);
std::vector<Point> flight_track(app::App& app);
std::vector<Entry> logbook_entries(app::App& app);
std::optional<LandingScore> landing_report(const std::string& id);

// The id of the State's plan; none without a plan.
std::optional<std::string> plan_id(const state::Store& store);

}  // namespace tbn::logbook
