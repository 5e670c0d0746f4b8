// The logbook's one managed state: the recorder with the flight in progress, the flight set up for
// later, the index of logged flights, the flights finished but not yet in their own files, and where
// its files live. Beginning and ending a flight, finishing and saving it, and the writers of its files
// are here; the recorder's step over each reading works on the same state.
//
// Lock order: read the State (under the Store's lock) before locking the Logbook; never hold the
// Logbook and the Store together. Every change: lock, change, snapshot what changed, release (the
// writer then writes it, outside the lock), then build the view and put it into the Store.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "core/clock.h"
#include "logbook/landing.h"
#include "logbook/records.h"
#include "logbook/records_index.h"
#include "logbook/records_recorder.h"
#include "logbook/records_views.h"

namespace tbn::app {
class App;
}

namespace tbn::state {
struct LogbookView;
}

namespace tbn::logbook {

// A flight dropped because it never flew, remembered so that the next flight beginning close by in
// place and time carries on from it.
struct DroppedFlight {
  std::string id;
  Reading at;
};

// Screenshots and drawings to move from one flight id to another.
struct Relink {
  std::string from;
  std::string to;
};

// The stored recorder of current.json with what it only knows while the program runs. The run-time
// members start empty whenever a recorder is made.
struct FlightRecorder : Recorder {
  FlightRecorder() = default;
  explicit FlightRecorder(Recorder stored) : Recorder(std::move(stored)) {}

  std::optional<double> still_since;
  double still_paused_s = 0;
  std::optional<Reading> lift_off;
  std::optional<double> airborne_since;
  std::optional<double> sim_touchdown_before;
  std::array<std::optional<double>, 2> fuel_window{};
  std::vector<double> rollout_offsets;
  std::deque<ApproachSample> recent;  // at most 600
  std::optional<double> point_heading;
  std::optional<double> paused_since;
  bool pause_ended = false;
  bool may_begin = false;
  bool ended_notice = false;
  bool replay_flag = false;
  std::optional<DroppedFlight> dropped_unflown;
  std::optional<Note> carried_note;
  std::optional<Relink> pending_relink;
  std::optional<double> planned_tried_at;
  bool alert_pilot = false;
  bool gap = false;
  bool slewed_on_ground = false;
  std::optional<Reading> suspect;
  std::unique_ptr<FlightRecorder> inner;  // records the aircraft aside while this one's flight waits
  bool crash_armed = false;
  std::uint32_t crashed_count = 0;
  std::optional<double> below_since;
  std::uint32_t deep_count = 0;
  bool stopped_note = false;
  std::optional<EndedWaiting> ended_waiting;  // shown for a while after a waiting flight ended
  // The simulator paused: the recording holds from the last reading. Whether something changed.
  bool mark_paused(double now);
  // The simulator's slew flag: the recorder that is not waiting starts or restarts its slew watch.
  void slew_seen();
};

// What a report of the simulator stopping did to the logbook.
struct StopNoted {
  bool save = false;            // current.json is to be written
  bool publish = false;         // the view changed
  std::optional<Logged> ended;  // a landed flight ended at its last reading, to be finished
};

// The flight set up as upcoming.json last received it.
struct SavedSetUp {
  Upcoming upcoming;
  bool unconfirmed = false;
};

class SharedLogbook;
class LockedLogbook;
struct Logbook;

// Work a change left for the writer: done after the lock is let go, in the order of the changes.
using LogbookWork = std::function<void(SharedLogbook&)>;

// One of the logbook's files as a change left it. Snapshots are counted, so that one never lands
// after a later snapshot of the same file.
struct FileSnapshot {
  std::filesystem::path path;
  std::uint64_t taken = 0;
  std::function<std::error_code()> write;  // from copies made under the lock; logs its own failure
  std::function<void(Logbook&)> failed;    // under the lock, when the write failed
};

// Why a flight's file is being written.
enum class Saving { finished, retried };

// A flight's file written, or not: what the windows and the account hear of it.
struct FlightSaved {
  std::string id;
  Saving saving = Saving::finished;
  std::optional<LastFlight> last;  // none while it waits among the unsaved flights
};

// Test programs slow or hold the writer with a hook called before each piece of its work; the
// program itself never sets one.
void set_writer_hook(std::function<void()> hook);

// ---------------------------------------------------------------------------------------------
// Pure parts

// The track point of a reading: its time to a tenth of a second, its height, ground and speed whole.
Point point_of(const Reading& reading);

// Whether a flight with some time or distance to it still never really flew: under a minute of
// unpaused time, or a track point where a simulator reports while it loads.
bool never_flew(const Logged& flight);

struct Position {
  double lat = 0;
  double lon = 0;
};

// The airport at one end of a flight: the planned one when the position lies within 10 nm of it
// (completed from the airport table), else the airport nearest the position.
std::optional<Place> airport_at_end(std::optional<Place> place, std::optional<Position> position);

struct TrackPosition {
  double lat = 0;
  double lon = 0;
  double alt = 0;
};

// The track's position at time t, interpolated (longitude across the shorter arc).
std::optional<TrackPosition> position_at(std::span<const Point> points, double t);

// Unpaused time from takeoff to touchdown (or the end) spent with the Sun more than 6 degrees below
// the horizon, by the simulator's clock; whole seconds, none without a takeoff.
std::optional<double> night_seconds(const Logged& flight);

// The flights folder: the data folder plus "flights"; none without a data folder.
std::optional<std::filesystem::path> flights_folder();

// ---------------------------------------------------------------------------------------------
// The state

// A flight a moment belongs to, and where the aircraft was then.
struct FlightAt {
  std::string id;
  std::optional<TrackPosition> position;
};

struct Logbook {
  FlightRecorder recorder;
  bool autoLog = true;
  std::optional<Upcoming> set_up;
  bool set_up_unconfirmed = false;  // read back at start-up, not yet matched with the plan
  std::optional<SavedSetUp> set_up_saved;
  std::vector<Entry> index_entries;     // newest first
  std::vector<Logged> unsaved_flights;  // oldest first
  std::optional<std::filesystem::path> folder;
  std::optional<std::filesystem::path> settings_file;
  double last_current_save = 0;
  double last_unsaved_retry = 0;
  std::optional<double> progress;
  bool stop_handled = true;
  const Clock* clock = &real_clock();              // the time zone a new flight is logged in
  std::vector<std::string> flights_being_written;  // finished or retried, their files not written yet
  bool set_up_unsaved = false;      // upcoming.json could not be written: the next save tries again
  std::deque<LogbookWork> pending;  // what the changes left to write, oldest first
  std::uint64_t snapshots = 0;      // taken so far; each snapshot's number orders it

  // Beginning and ending; the caller holds the lock.

  // A new flight from the reading, in place of any flight in progress (discarded).
  void begin_flight(FlightRecorder& recorder, const Reading& reading);
  // Ends the recorder's flight at the reading: the flight to finish, or none when there was none or it
  // never flew (then kept in mind for the next flight to carry on).
  static std::optional<Logged> keep_or_drop(FlightRecorder& recorder, const Reading& reading);
  // Ends the recorder's flight on the spot at its last reading: the flight to finish when `keep` and
  // it flew.
  static std::optional<Logged> end_flight_now(FlightRecorder& recorder, bool keep);

  // The simulator stopped flying, or is no longer heard from; the caller holds the lock, then saves,
  // finishes and publishes as answered.
  StopNoted note_stop(bool stopped_flying);

  // Finishing and saving; the caller holds the lock. Each only snapshots what is to be written
  // into `pending`; the writer writes it once the lock is let go (SharedLogbook).

  // Airports, landing score and night time, then the flight goes to be saved.
  void finish_flight(Logged flight);
  // The flight's file is written, then it gets its index entry and is announced. A flight that
  // can't be written, or has no folder to go to, joins the unsaved flights with a warning: a
  // finished flight is never dropped. A retried flight stays among them until it is written.
  void save_flight(Logged flight, Saving saving = Saving::finished);
  // What follows the write of a flight's file (`entry` made from it), or its failure: its index
  // entry or its place among the unsaved flights, the files that follow and its announcement.
  void flight_written(Logged flight, std::optional<Entry> entry, const std::string& failure, Saving saving);
  // Tries the unsaved flights again, at most every 30 s and only where there is a folder.
  void retry_unsaved(double now);
  void save_unsaved();
  // upcoming.json when the set-up changed; current.json while a flight is in progress.
  void save_current(double now);
  // current.json: written while a flight is in progress, removed once no finished flight depends
  // on it any more.
  void write_current();
  void write_index();
  void save_settings();
  // A file's snapshot for the writer.
  void snapshot(std::filesystem::path path, std::function<std::error_code()> write,
                std::function<void(Logbook&)> failed = {});
  // Whether an index entry, an unsaved flight or a flight being written has the id.
  bool keeps_flight(std::string_view id) const;

  // The State's "logbook" section as the logbook stands.
  LogbookView build_view() const;

  // Reads the files of the data folder back, mends what does not fit together and writes what had to
  // be mended. Without a data folder: the defaults, and nothing is ever written.
  static Logbook read_files(const std::optional<std::filesystem::path>& data_folder, const Clock& clock);

  // The start step: reads the files, registers the Logbook and puts its view into the Store.
  static void load(app::App& app);
  // None while the Logbook is not managed. Also keeps the main window's taskbar progress.
  static std::optional<LogbookView> view(app::App& app);
  // The view into the State.
  static void publish_view(app::App& app);
  // A flight just logged: the view, the "logbook" and "landed" events, the account, the pilot's eye.
  static void announce_landed(app::App& app, const LastFlight& last);
  // What the writer tells of a flight's file: a finished flight landed (or waiting unsaved), a
  // retried one now in the logbook.
  static void announce_saved(app::App& app, const FlightSaved& saved);

  // A sample from the simulator, on its connection's thread: the recorder's step, current.json when
  // it is due, the unsaved flights retried; it never waits for the writer. The view for the caller
  // to store with the sample, or none when nothing is to change in the State's logbook section.
  static std::optional<LogbookView> take_reading(app::App& app, const sim::SimAircraft& sample,
                                                 std::optional<double> touchdown_fpm,
                                                 const std::optional<std::string>& sim_name);
  // The simulator stopped flying, or is no longer heard from.
  static void sim_stopped(app::App& app, bool stopped_flying);
  // X-Plane plays back a replay: nothing is recorded, and the flight holds from its last reading.
  static void replay_seen(app::App& app);

  // Queries and changes for the commands and the modules around; each takes the lock itself.

  // A copy of the index entries, newest first.
  static std::vector<Entry> entries(SharedLogbook& shared);
  // None while the Logbook is not managed; else the id of the flight under way, if any.
  static std::optional<std::optional<std::string>> current_flight_id(app::App& app);
  // Whether an index entry, an unsaved flight or a flight being written has the id.
  static bool has_flight(app::App& app, std::string_view id);
  // Removes the flight's file and index entries, then its drawings; the error text on failure.
  // Waits for the writer: not on the GUI thread.
  static std::optional<std::string> remove_flight(app::App& app, const std::string& id);
  // The same, with the flight's file put aside (as a file that can't be read is) in place of deleted.
  static std::optional<std::string> set_flight_aside(app::App& app, const std::string& id);
  // index.json written, the view into the Store, and the "logbook" event.
  static void reindex(app::App& app);
  // The note of the flight under way, else of the flight set up for the plan; the error text when
  // there is neither a flight nor a plan. Answers once the note is written: not on the GUI thread.
  static std::optional<std::string> set_note(app::App& app, std::optional<Note> note);
  // The site's experience awards, by flight id, into the flight files and index entries.
  static void keep_xp(app::App& app,
                      const std::vector<std::pair<std::string, nlohmann::ordered_json>>& awards);
  // The flight a moment belongs to (the given one, else the one under way or logged then), with the
  // position on its track when the moment lies within it.
  static std::optional<FlightAt> flight_at(app::App& app, double t, std::optional<std::string_view> id);
  // Whether a flight is under way that has moved, left the ground or waits.
  static bool flight_under_way(app::App& app);

  // Imports. None of these writes index.json: the caller ends a batch with save_index or reindex.

  // Stores an imported flight under the first free id of the hour after its start; that id, or the
  // error text.
  struct Added {
    std::optional<std::string> id;
    std::string error;
  };
  static Added add_imported(SharedLogbook& shared, Logged flight);
  static std::vector<std::string> ids_imported_from(SharedLogbook& shared, std::string_view batch);
  // Takes the flights of the batch out, files and entries; the ids taken out.
  static std::vector<std::string> read_flights(SharedLogbook& shared, std::string_view batch,
                                               const std::vector<std::string>& ids);
  // Entries made again from files that carry an import origin their entries lack; whether any was.
  static bool index_flights(SharedLogbook& shared, const std::vector<std::string>& ids);
  static void save_index(SharedLogbook& shared);

  // The account sync. None of these writes index.json: the sync ends with reindex.

  static std::vector<std::string> flight_ids(app::App& app);
  static std::vector<std::string> imported_ids(app::App& app);
  // Each indexed flight's registration with its stopped time, newest first.
  static std::vector<std::pair<std::string, double>> registrations(app::App& app);
  // The flight's record to upload: its file without the parts that stay on this computer (the plan's
  // figures and the private note); none for an imported flight or a file that isn't a flight.
  static std::optional<std::string> sync_records(app::App& app, std::string_view id);
  // Keeps a flight that came down from the account, taking out imported copies of it; the error text.
  static std::optional<std::string> keep_downloaded_flight(app::App& app, std::string_view bytes);
};

// Removes a flight deleted from the account; a failure is logged.
void remove_flight_or_log(app::App& app, const std::string& id);

// Where a new entry goes among entries newest first: before the first whose id sorts lower.
std::size_t index_position_by_id(const std::vector<Entry>& entries, std::string_view id);

// The managed state: the Logbook behind its mutex, and the writer of its files. A change leaves
// snapshots of what it changed in `pending` under the lock; the writer writes them after the lock
// is let go, one at a time in the order of the changes, so that no thread waits on the disk to get
// the lock.
class SharedLogbook {
 public:
  explicit SharedLogbook(Logbook logbook) : logbook_(std::move(logbook)) {}
  // What is left is written on this thread: at the program's end the blocking pool is gone.
  ~SharedLogbook();
  SharedLogbook(const SharedLogbook&) = delete;
  SharedLogbook& operator=(const SharedLogbook&) = delete;

  // From now on the writer runs in order on the app's blocking pool whenever a change left work,
  // and the flights it writes are announced to the app. Until then only `written` writes.
  void write_for(app::App& app);

  LockedLogbook lock();

  // Returns once everything left to write so far is written, writing it on this thread when no
  // other thread is at it. Never with the lock held, nor on the GUI thread.
  void written();
  // Removes a file after everything left to write so far; how that went. Waits as `written` does.
  std::error_code remove_in_order(std::filesystem::path path);
  // Renames a file to its put-aside name likewise.
  std::error_code put_aside_in_order(std::filesystem::path path);

  // The writer's own steps, called from the work in `pending`.

  // Writes the snapshot unless a later one of its file was written already.
  void land(const FileSnapshot& snapshot);
  void announce(const FlightSaved& saved);

 private:
  friend class LockedLogbook;

  // Under the lock, as it is let go: the writer is asked to run when there is work for it.
  void hand_on(std::unique_lock<std::mutex>& lock);
  // Runs `step` after everything left to write so far; its result.
  std::error_code file_step_in_order(std::function<std::error_code()> step);
  // Under the lock: takes the pending work one piece at a time, doing each with the lock let go.
  void write_out(std::unique_lock<std::mutex>& lock);

  std::mutex mutex_;
  Logbook logbook_;
  std::condition_variable idle_;
  std::atomic<app::App*> app_{nullptr};
  bool writing_ = false;                                   // a thread is writing the pending work out
  bool asked_ = false;                                     // the blocking pool has been asked to
  std::map<std::filesystem::path, std::uint64_t> landed_;  // the writer's own: the last snapshot of each file
};

// The Logbook with its lock held. Letting it go (release, or the end of its life) hands what the
// change left to write on to the writer.
class LockedLogbook {
 public:
  explicit LockedLogbook(SharedLogbook& shared) : shared_(shared), lock_(shared.mutex_) {}
  ~LockedLogbook() { release(); }
  LockedLogbook(const LockedLogbook&) = delete;
  LockedLogbook& operator=(const LockedLogbook&) = delete;

  Logbook& operator*() const { return shared_.logbook_; }
  Logbook* operator->() const { return &shared_.logbook_; }
  void release() {
    if (lock_.owns_lock()) shared_.hand_on(lock_);
  }

 private:
  SharedLogbook& shared_;
  std::unique_lock<std::mutex> lock_;
};

inline LockedLogbook SharedLogbook::lock() {
  return LockedLogbook(*this);
}

// The State's placeholder section holds the view's members in their written form.
state::LogbookView state_section(const LogbookView& view);

}  // namespace tbn::logbook
