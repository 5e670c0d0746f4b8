// The flights stage of the account sync: deletions told to the site, the account's list read, then
// removals, uploads with their experience and downloads, and the bookkeeping of what is in step.
#include <algorithm>
#include <functional>
#include <set>
#include <utility>

#include "account/accounts.h"
#include "account/sync.h"
#include "app/state.h"
#include "core/log.h"
#include "logbook/flight_time.h"
#include "logbook/logbook.h"

namespace tbn::account {
namespace {

namespace lb = logbook;
constexpr std::string_view kModule = "account";
// A flight's record is a few MiB at most; a longer answer is not a flight.
constexpr std::uint64_t kDownloadCap = 64ULL * 1024 * 1024;
constexpr std::string_view kFlights = "/api/account/flights";

// The id goes into the address as it is, so it must have passed is_flight_id or come from the
// logbook.
std::string flight_path(const std::string& id) {
  return std::string(kFlights) + "/" + id;
}

// For work with a result: `on_fault` is what the caller gets if the work breaks off. Its type
// follows from the work rather than from the argument, so std::nullopt can be passed where the
// work returns an optional.
template <class Work>
auto on_pool(app::App& app, Work work, std::invoke_result_t<Work&> on_fault)
    -> boost::asio::awaitable<std::invoke_result_t<Work&>> {
  auto working = state::blocking(app, std::move(work), std::move(on_fault));
  co_return co_await std::move(working);
}

boost::asio::awaitable<void> on_pool(app::App& app, std::function<void()> work) {
  auto working = state::blocking(app, std::move(work));
  co_await std::move(working);
}

// Repeated ids collapse into one.
template <class Ids>
IdSet set_of(const Ids& ids) {
  return {ids.begin(), ids.end()};
}

// Works on the session as it is now, so deletions queued during the request stay in. Without a
// session there's nothing to change.
boost::asio::awaitable<void> drop_from_deleting(app::App& app, const std::string& id) {
  Accounts::Change drop = [&id](std::optional<Saved>& session) {
    if (!session) return false;
    std::erase(session->deleting, id);
    return true;
  };
  auto dropping = modify_session(app, std::move(drop));
  co_await std::move(dropping);
}

// Step 1: the queue of deletions told to the site; a failure ends the stage.
boost::asio::awaitable<std::optional<SyncOutcome>> tell_deletions(app::App& app, const std::string& token) {
  const std::optional<Saved> session = Accounts::session(app);
  // A copy, because drop_from_deleting changes the session's own list while this loop runs and is
  // handed `id` by reference.
  const std::vector<std::string> queue = session ? session->deleting : std::vector<std::string>{};
  std::optional<SyncOutcome> ended;
  for (const std::string& id : queue) {
    if (!lb::is_flight_id(id)) {
      // Never put into an address: account.json may have been edited by hand.
      log::warn(kModule, "account: {:?} in the deletions isn't a flight's id, so it's taken off them", id);
      co_await drop_from_deleting(app, id);
      continue;
    }
    auto deleting = sync_send(app, sync_request(http::Method::del, flight_path(id), token));
    const SyncReply reply = co_await std::move(deleting);
    if (!reply.answered()) {
      ended = reply.outcome;
    } else if (!reply.response.success()) {
      ended = SyncOutcome::failed(sync_error_message("deleting a flight", reply.response.status));
    } else {
      // Taken off only once the site has confirmed it. A failure leaves this id and the ones after
      // it queued for the next sync, while those already told stay off.
      co_await drop_from_deleting(app, id);
    }
    if (ended) break;
  }
  co_return ended;
}

// Either `ended` is set and the answer is to be ignored, or the answer is the JSON of the
// account's list.
struct Listed {
  std::optional<SyncOutcome> ended;
  Json answer;
};

boost::asio::awaitable<Listed> list_flights(app::App& app, const std::string& token) {
  auto listing = sync_send(app, sync_request(http::Method::get, std::string(kFlights), token));
  const SyncReply reply = co_await std::move(listing);
  Listed listed;
  std::string failure;
  if (!reply.answered()) {
    listed.ended = reply.outcome;
  } else if (!reply.response.success()) {
    // Unlike a flight the site turns down, a missing list ends the stage: without it, every flight
    // here would look as if it still had to be uploaded.
    listed.ended = SyncOutcome::failed(sync_error_message("the list of flights", reply.response.status));
  } else if (auto answer = read_answer(reply.response, &failure)) {
    listed.answer = std::move(*answer);
  } else {
    listed.ended = SyncOutcome::failed(std::move(failure));
  }
  co_return listed;
}

// What the stage carries from step to step.
struct Stage {
  // Stays done unless a step has to stop early; a single flight turned down doesn't change it.
  SyncOutcome outcome = SyncOutcome::done();
  // Starts as what was in step before the uploads, grows with each flight sent or kept, and is
  // written down by keep_books.
  IdSet synced;
  // True while the last successful upload carried "?more=1", so the experience for the batch is
  // still to be asked for.
  bool xp_pending = false;
};

// Step 7. A flight the site says it already has elsewhere leaves this logbook, but its file is put
// aside rather than deleted: it may be the pilot's only copy.
boost::asio::awaitable<void> upload(app::App& app, const std::string& token,
                                    const std::vector<std::string>& ids, Stage& stage,
                                    Achievements& achievements) {
  for (std::size_t k = 0; k < ids.size(); ++k) {
    const std::string& id = ids[k];
    // Marks the last id of the list, not the last one that gets through. If it has no record or is
    // turned down, xp_pending stays true from the upload before it.
    const bool last = k + 1 == ids.size();
    auto read = [&app, &id] { return lb::Logbook::sync_records(app, id); };
    auto reading = on_pool(app, std::move(read), std::nullopt);
    std::optional<std::string> record = co_await std::move(reading);
    // No record, or a read that broke off, skips this flight alone.
    if (!record) continue;
    // With three ids the first two go out with "?more=1" and the third without, so xp_pending runs
    // true, true, false when all succeed.
    const std::string path = flight_path(id) + (last ? "" : "?more=1");
    auto sending = sync_send(app, sync_request(http::Method::put, path, token, std::move(*record)));
    const SyncReply reply = co_await std::move(sending);
    if (!reply.answered()) {
      stage.outcome = reply.outcome;
      break;
    }
    const std::uint16_t status = reply.response.status;
    if (reply.response.success()) {
      log::info(kModule, "account: sent {}", id);
      stage.synced.insert(id);
      stage.xp_pending = !last;
      // The flight counts as sent even if this answer can't be read; only its experience is passed
      // over then.
      if (const auto answer = read_answer(reply.response)) {
        auto taking = apply_xp_answer(app, *answer, id, achievements);
        co_await std::move(taking);
      }
    } else if (status == 409) {
      log::warn(kModule,
                "account: the site holds {} under another account, so it's out of the logbook and put aside",
                id);
      // Reindexing follows even when putting the file aside failed. `id` refers into the plan's
      // list, which outlives the job.
      std::function<void()> aside = [&app, &id] {
        if (auto failed = lb::Logbook::set_flight_aside(app, id))
          log::warn(kModule, "logbook: {}: {}", id, *failed);
        lb::Logbook::reindex(app);
      };
      auto setting_aside = on_pool(app, std::move(aside));
      // This one flight is turned down, so the loop goes on to the next. It doesn't enter `synced`
      // and is offered again at the next sync if nothing else changes.
      co_await std::move(setting_aside);
    } else if (status == 400 || status == 413) {
      log::warn(kModule, "account: the site won't take {} ({})", id, status);
    } else {
      // These statuses stop the batch. The failed outcome also keeps downloads from starting,
      // while the flights already sent stay in `synced`.
      if (status == 429 || status == 503) {
        stage.outcome = SyncOutcome::failed("The site's taking the rest of the flights in a while");
      } else if (status == 507) {
        stage.outcome =
            SyncOutcome::failed("Your account on the site is full, so newer flights are only on this PC");
      } else {
        stage.outcome = SyncOutcome::failed(sync_error_message("a flight", status));
      }
      break;
    }
  }
}

// Step 8: the experience of a batch whose last upload said more would follow. Its failures change nothing.
boost::asio::awaitable<void> ask_batch_xp(app::App& app, const std::string& token,
                                          Achievements& achievements) {
  // The "{}" isn't empty, so the request carries the JSON content type.
  auto asking = sync_send(app, sync_request(http::Method::post, "/api/account/xp", token, "{}"));
  const SyncReply reply = co_await std::move(asking);
  if (reply.answered() && reply.response.success()) {
    if (const auto answer = read_answer(reply.response)) {
      // There's no single flight to credit here, so a "flight" in the answer is ignored and the
      // awards come from "flights" alone.
      auto taking_xp = apply_xp_answer(app, *answer, std::nullopt, achievements);
      co_await std::move(taking_xp);
    }
  }
}

// Step 9.
boost::asio::awaitable<void> download(app::App& app, const std::string& token,
                                      const std::vector<std::string>& ids, Stage& stage) {
  for (const std::string& id : ids) {
    http::Request request = sync_request(http::Method::get, flight_path(id), token);
    // Set for each download, as the cap belongs to the request; an answer over it is caught by the
    // too_long check below.
    request.body_cap = kDownloadCap;
    auto fetching = sync_send(app, std::move(request));
    const SyncReply reply = co_await std::move(fetching);
    if (!reply.answered()) {
      stage.outcome = reply.outcome;
    } else if (!reply.response.success()) {
      stage.outcome = SyncOutcome::failed(sync_error_message("fetching a flight", reply.response.status));
    } else if (reply.response.body_error || reply.response.too_long) {
      std::string failure;
      // Called only for its wording: the body is already known to be broken or too long, so
      // nothing is parsed and the result isn't needed.
      read_answer(reply.response, &failure);
      stage.outcome = SyncOutcome::failed(std::move(failure));
    }
    if (!stage.outcome.is_done()) break;
    // Refers into `reply`, which stays in this coroutine until the job below has ended, so the
    // record needn't be copied.
    const std::string& bytes = reply.response.body;
    auto keep = [&app, &bytes] { return lb::Logbook::keep_downloaded_flight(app, bytes); };
    // A value means refusal here, so the fault has to be a sentence: an empty optional would count
    // a job that broke off as a flight kept.
    std::optional<std::string> fault("the logbook broke off");
    auto keeping = on_pool(app, std::move(keep), std::move(fault));
    const std::optional<std::string> refused = co_await std::move(keeping);
    // A flight the logbook refuses is logged and left out of `synced`, and the next one is still
    // fetched.
    if (refused) {
      log::warn(kModule, "account: {} from the account: {}", id, *refused);
    } else {
      log::info(kModule, "account: got {}", id);
      stage.synced.insert(id);
    }
  }
}

// Step 10: what is in step written down, whatever the outcome.
boost::asio::awaitable<void> keep_books(app::App& app, const AccountKey& key, const FlightSyncPlan& plan,
                                        Stage& stage) {
  // The ids removed here were in `synced`, since the plan asks for that, and have to leave it
  // before it's saved.
  for (const std::string& id : plan.remove) stage.synced.erase(id);
  const std::set<std::string> synced(stage.synced.begin(), stage.synced.end());
  // Only removals and downloads need it here: an upload that puts a flight aside has already
  // reindexed by itself.
  const bool reindex = !plan.remove.empty() || !plan.fetch.empty();
  auto write = [&app, &key, &synced, reindex] {
    // Comes before the ids are read, so that `here` already reflects the flights removed and
    // downloaded.
    if (reindex) lb::Logbook::reindex(app);
    std::vector<std::string> here = lb::Logbook::flight_ids(app);
    Accounts::sync_owners(app, key.created, key.handle, synced, {here.begin(), here.end()});
    return here;
  };
  auto writing = on_pool(app, std::move(write), std::vector<std::string>());
  const std::vector<std::string> here_now = co_await std::move(writing);
  // Read after the job has ended, because sync_owners runs inside it.
  const std::vector<Owner> owners = app.state<Accounts>().owners();
  const std::optional<OtherFlights> others = other_flights_here(
      owners, set_of(Owners::other_flights(owners, key.handle, key.created)), set_of(here_now));
  app.state<state::Store>().update(app, [&others](state::State& s) { s.account.others = others; });
  // The pilot may have signed out during the stage; the list is then dropped rather than bringing
  // a session back.
  Accounts::Change keep = [&synced](std::optional<Saved>& session) {
    if (!session) return false;
    session->synced.assign(synced.begin(), synced.end());
    return true;
  };
  auto keeping_synced = modify_session(app, std::move(keep));
  co_await std::move(keeping_synced);
}

}  // namespace

std::string sync_error_message(std::string_view what, std::uint16_t status) {
  log::warn(kModule, "account: the site answered {} to {}", status, what);
  // A 429 or 503 gives the sentence about trouble, a 403 gives "The site turned the sync down
  // (error 403)". `what` goes only to the log.
  if (status == 429 || (status >= 500 && status <= 599))
    return "The site's having trouble: your flights sync again in a while";
  return "The site turned the sync down (error " + std::to_string(status) + ")";
}

// Deletions are told before the list is asked for, so the list already reflects them. If either
// step ends the stage, `listed` stays false, nothing in the logbook is touched and the caller
// leaves the hangar out.
boost::asio::awaitable<FlightsOutcome> sync_flights(app::App& app, const std::string& token,
                                                    const AccountKey& key, Achievements& achievements) {
  FlightsOutcome result;
  auto deleting = tell_deletions(app, token);
  std::optional<SyncOutcome> ended = co_await std::move(deleting);
  Listed listed;
  if (!ended) {
    auto listing = list_flights(app, token);
    listed = co_await std::move(listing);
    ended = listed.ended;
  }
  if (ended) {
    result.outcome = *ended;
  } else {
    FlightSets sets;
    auto from_logbook = [&app] {
      return std::pair(lb::Logbook::flight_ids(app), lb::Logbook::imported_ids(app));
    };
    using Ids = std::pair<std::vector<std::string>, std::vector<std::string>>;
    auto reading_logbook = on_pool(app, std::move(from_logbook), Ids());
    const Ids ids = co_await std::move(reading_logbook);
    sets.here = set_of(ids.first);
    sets.imported = set_of(ids.second);
    // Read again after the deletions: `deleting` now holds only what's still untold, including
    // flights deleted meanwhile, and the plan doesn't fetch those back.
    const std::optional<Saved> session = Accounts::session(app);
    if (session) {
      sets.deleting = set_of(session->deleting);
      sets.synced = set_of(session->synced);
    }
    sets.site = set_of(listed_flight_ids(listed.answer, "flights"));
    sets.deleted = set_of(listed_flight_ids(listed.answer, "deleted"));
    // A flight found on both sides counts as in step even if no earlier sync noted it, so a later
    // deletion from the account can remove it here. Imported flights are left out.
    for (const std::string& id : sets.site)
      if (sets.here.contains(id) && !sets.imported.contains(id)) sets.synced.insert(id);
    sets.others = set_of(Owners::other_flights(app.state<Accounts>().owners(), key.handle, key.created));
    const FlightSyncPlan plan = plan_flight_sync(sets);

    Stage stage;
    // Moved only after the plan is made, because plan_flight_sync reads the same set.
    stage.synced = std::move(sets.synced);
    for (const std::string& id : plan.remove) {
      log::info(kModule, "account: {} was deleted from the account", id);
      std::function<void()> remove = [&app, &id] { lb::remove_flight_or_log(app, id); };
      auto removing = on_pool(app, std::move(remove));
      co_await std::move(removing);
    }
    auto uploading = upload(app, token, plan.upload, stage, achievements);
    co_await std::move(uploading);
    // Asked even when the uploads stopped on a failure, since flights sent before it still await
    // their experience. After a 401 the token is no use for another request.
    if (stage.xp_pending && stage.outcome.kind() != SyncOutcome::Kind::refused) {
      auto asking_xp = ask_batch_xp(app, token, achievements);
      co_await std::move(asking_xp);
    }
    // Downloads wait for a sync whose uploads weren't cut short; the plan is made afresh next
    // time, so flights not fetched now come up again.
    if (stage.outcome.is_done()) co_await download(app, token, plan.fetch, stage);
    auto booking = keep_books(app, key, plan, stage);
    co_await std::move(booking);
    result.outcome = stage.outcome;
    // True even when uploads or downloads failed: it says the list was read, which is what the
    // hangar step goes by.
    result.listed = true;
  }
  co_return result;
}

}  // namespace tbn::account
