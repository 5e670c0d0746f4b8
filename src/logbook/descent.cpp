/*
 * Keeps the descent settings in step between descent.json and the State, and makes and plays the
 * chime. Loading fills the State once from the file; set_descent_settings changes the State first
 * and then saves what it took, while the reminder and pause switches change the State alone. The
 * chime is computed in memory, written to a private folder at its first playing, and handed to the
 * chosen player or the system's. The wording helpers and the command registration stand apart from
 * that flow.
 */
#include "logbook/descent.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <exception>
#include <fstream>
#include <numbers>
#include <vector>

#include "app/app.h"
#include "core/files.h"
#include "core/log.h"
#include "logbook/descent_pause.h"
#include "platform/paths.h"

namespace tbn::descent {
namespace {

constexpr std::string_view kLog = "descent";

// Not owned: a player set here must outlive its use. Null means the system's sound.
std::atomic<platform::SoundPlayer*> sound_player{nullptr};
// The player's failure is told once: it is never retried.
std::atomic<bool> failure_told{false};

platform::SoundPlayer& player() {
  if (auto* chosen = sound_player.load()) return *chosen;
  return platform::system_sound();
}

// Writes the low byte first whatever the machine's own order, as WAVE requires: 22050, which is
// 0x5622, goes out as 22 56.
void put_u16(std::string& out, std::uint32_t v) {
  out.push_back(static_cast<char>(v & 0xff));
  out.push_back(static_cast<char>((v >> 8) & 0xff));
}

void put_u32(std::string& out, std::uint32_t v) {
  put_u16(out, v & 0xffff);
  put_u16(out, v >> 16);
}

// Two struck notes falling from E5 to C5, each with weaker overtones, ringing out to near silence.
std::string make_chime() {
  constexpr std::uint32_t rate = 22050;
  constexpr std::uint32_t samples = 35280;  // 1.6 s
  constexpr double peak = 0.5623;           // 5 dB below full scale
  struct Note {
    double hz;
    double start_s;
  };
  constexpr Note notes[] = {{659.26, 0.0}, {523.25, 0.33}};
  std::vector<double> wave(samples);
  for (std::uint32_t i = 0; i < samples; ++i) {
    const double t = static_cast<double>(i) / rate;
    double v = 0;
    for (const Note& note : notes) {
      const double u = t - note.start_s;
      // Before its start a note must add nothing: a negative u would make the attack negative and
      // the decay grow instead of fade.
      if (u < 0) continue;
      // A 4 ms attack keeps the strike from clicking.
      const double envelope = std::min(1.0, u / 0.004) * std::exp(-4.2 * u);
      const double w = 2 * std::numbers::pi * note.hz * u;
      v += envelope * (std::sin(w) + 0.3 * std::sin(2 * w) + 0.12 * std::sin(3 * w));
    }
    wave[i] = v;
  }
  // The overtones and the overlapping notes can add up to more than 1, so the wave is measured
  // whole before it is scaled. The loudest sample then lands near 18,425, well inside 16 bits, and
  // the narrowing below can't overflow.
  double loudest = 0;
  for (double v : wave) loudest = std::max(loudest, std::fabs(v));
  const double scale = peak * 32767 / loudest;

  std::string out;
  out.reserve(44 + samples * 2);
  out += "RIFF";
  // The RIFF size leaves out its own first 8 bytes: 36 bytes of remaining header and 70,560 of
  // samples make 70,596, in a file of 70,604.
  put_u32(out, 36 + samples * 2);
  out += "WAVEfmt ";
  put_u32(out, 16);
  put_u16(out, 1);  // PCM
  put_u16(out, 1);  // mono
  put_u32(out, rate);
  // Bytes per second, then bytes per sample frame, then bits per sample; all three follow from
  // mono at 16 bits and must change with it.
  put_u32(out, rate * 2);
  put_u16(out, 2);
  put_u16(out, 16);
  out += "data";
  put_u32(out, samples * 2);
  for (double v : wave) {
    const auto s = static_cast<std::int16_t>(std::lround(v * scale));
    put_u16(out, static_cast<std::uint16_t>(s));
  }
  return out;
}

// The sound service plays files: the chime is written once, to a folder nobody else can write in.
std::optional<std::filesystem::path> chime_file() {
  // A function's static is set up once, even when threads race to it. A failure is kept as well:
  // after one, later calls return none without trying or logging again.
  static const std::optional<std::filesystem::path> written = []() -> std::optional<std::filesystem::path> {
    const auto folder = platform::private_runtime_dir();
    if (!folder) {
      log::warn(kLog, "descent: there's no private folder to write the chime to");
      return std::nullopt;
    }
    const auto path = *folder / "descent-chime.wav";
    if (auto error = write_atomic(path, chime_wav())) {
      log::warn(kLog, "descent: can't write the chime to {}: {}", path.string(), error.message());
      return std::nullopt;
    }
    return path;
  }();
  return written;
}

std::string grouped(std::uint64_t n) {
  std::string digits = std::to_string(n);
  std::string out;
  // The first group takes the odd digits, so the rest splits evenly: 1234567 has 7 digits, starts
  // with "1" and goes on with ",234" and ",567".
  const std::size_t first = digits.size() % 3 == 0 ? 3 : digits.size() % 3;
  out += digits.substr(0, first);
  for (std::size_t i = first; i < digits.size(); i += 3) {
    out += ',';
    out += digits.substr(i, 3);
  }
  return out;
}

}  // namespace

std::optional<AppPause> app_pause_of(const state::DescentStatus& status) {
  if (!status.paused.is_object()) return std::nullopt;
  try {
    return rec::read_value<AppPause>(status.paused);
  } catch (const rec::Error&) {
    return std::nullopt;
  }
}

// None is stored as null, which app_pause_of reads back as none.
void set_app_pause(state::DescentStatus& status, const std::optional<AppPause>& pause) {
  status.paused = pause ? state::Json::parse(rec::to_text(*pause)) : state::Json();
}

double clamp_nm(double nm) {
  // Has to come before the clamp, which would let a NaN through.
  if (!std::isfinite(nm)) return kDefaultNm;
  return std::clamp(nm, 5.0, 100.0);
}

std::optional<std::filesystem::path> descent_settings_path() {
  if (auto data = platform::data_dir()) return *data / "descent.json";
  return std::nullopt;
}

void load_settings(app::App& app) {
  load_settings_from(app, descent_settings_path());
}

// Without a file or a readable value the State keeps what it has. The switches `on` and `pauseOn`
// start out equal to the stored settings, and a distance of 500 in the file arrives as 100.
void load_settings_from(app::App& app, const std::optional<std::filesystem::path>& file) {
  if (!file) return;
  const auto saved = load_json<DescentSettings>(*file);
  if (!saved) return;
  app.state<state::Store>().update(app, [&saved](state::State& s) {
    s.descent.remind = saved->remind;
    s.descent.on = saved->remind;
    s.descent.nm = clamp_nm(saved->nm);
    s.descent.pause = saved->pause;
    s.descent.pauseOn = saved->pause;
  });
}

void set_descent_settings(app::App& app, const std::optional<std::filesystem::path>& file,
                          std::optional<bool> remind, std::optional<double> nm, std::optional<bool> pause) {
  auto& store = app.state<state::Store>();
  // Taken before the State changes and held until the save is done; otherwise two callers could
  // save in the opposite order and leave the older settings in the file.
  const std::lock_guard settings(app.manage<DescentSettingsLock>().mutex);
  const DescentSettings next = store.update(app, [&](state::State& s) {
    auto& d = s.descent;
    const DescentSettings changed{remind.value_or(d.remind), clamp_nm(nm.value_or(d.nm)),
                                  pause.value_or(d.pause)};
    // The comparisons need the old values, so the assignments come after them. A switch follows
    // its setting only when that setting changes: with the reminder switched off by
    // set_descent_reminder, a new distance alone leaves it off.
    if (changed.remind != d.remind) {
      d.on = changed.remind;
      d.played = false;
    }
    if (changed.pause != d.pause) d.pauseOn = changed.pause;
    d.remind = changed.remind;
    d.nm = changed.nm;
    d.pause = changed.pause;
    return changed;
  });
  if (!file) return;
  if (auto error = save_json(*file, next))
    log::warn(kLog, "descent: can't save {}: {}", file->string(), error.message());
}

// Leaves `remind` and the file alone, so the next start goes back to the stored setting. Switching
// on clears `played`; switching off keeps it.
void set_descent_reminder(app::App& app, bool on) {
  app.state<state::Store>().update(app, [on](state::State& s) {
    s.descent.on = on;
    if (on) s.descent.played = false;
  });
}

void set_descent_pause(app::App& app, bool on) {
  app.state<state::Store>().update(app, [on](state::State& s) { s.descent.pauseOn = on; });
}

const std::string& chime_wav() {
  static const std::string wav = make_chime();
  return wav;
}

void play_descent_sound() {
  platform::SoundPlayer& sound = player();
  if (auto why = sound.unavailable()) {
    // The exchange hands back the old value, so just one of several threads logs.
    if (!failure_told.exchange(true)) log::warn(kLog, "descent: no sound: {}", *why);
    return;
  }
  if (auto file = chime_file()) sound.play(*file);
}

// Clears the mark too, so that a new player's failure is told once in its turn.
void use_sound_player(platform::SoundPlayer& chosen) {
  sound_player.store(&chosen);
  failure_told = false;
}

// The sign is taken after rounding, so -0.4 gives "0" and not "-0". The value must be finite and
// fit 64 bits.
std::string number_words(double x) {
  const double r = std::round(x);
  const std::string digits = grouped(static_cast<std::uint64_t>(std::fabs(r)));
  return r < 0 ? "-" + digits : digits;
}

std::string altitude_words(double feet) {
  // The raw height decides, not the rounded one: 17,980 reads "18,000 ft", while 18,000 reads
  // "FL180".
  if (feet >= 18000) {
    const auto level = static_cast<long long>(std::round(feet / 100));
    std::string digits = std::to_string(level);
    if (digits.size() < 3) digits.insert(0, 3 - digits.size(), '0');
    return "FL" + digits;
  }
  return number_words(std::round(feet / 100) * 100) + " ft";
}

// The names in braces pair with the lambda's parameters by position. Saving the settings and the
// first playing of the chime both write a file, so they are registered as blocking.
void register_descent_commands(app::Commands& commands) {
  commands.sync_blocking(
      "set_descent_settings", {"remind", "nm", "pause"},
      [](app::App& app, std::optional<bool> remind, std::optional<double> nm, std::optional<bool> pause) {
        set_descent_settings(app, descent_settings_path(), remind, nm, pause);
      });
  commands.sync_blocking("set_descent_reminder", {"on"},
                         [](app::App& app, bool on) { set_descent_reminder(app, on); });
  commands.sync_blocking("set_descent_pause", {"on"},
                         [](app::App& app, bool on) { set_descent_pause(app, on); });
  commands.sync_blocking("play_descent_sound", [] { play_descent_sound(); });
  commands.sync("pause_card", [](app::App& app) { return pause_card(app); });
  commands.sync("hide_pause_card", [](app::App& app) { hide_pause_card(app); });
  commands.sync("resume_sim", [](app::App& app) { return resume_sim(app, "Resume"); });
}

}  // namespace tbn::descent
