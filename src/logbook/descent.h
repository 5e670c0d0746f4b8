// The top-of-descent reminder: the pilot's settings in descent.json and the State's "descent"
// section, the chime and how it is played. The watch that sounds it is in plan/descent_watch.h, the
// app's own pause of the simulator in descent_pause.h.
#pragma once

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

#include "app/commands.h"
#include "app/state.h"
#include "core/record.h"
#include "platform/sound.h"

namespace tbn::descent {

inline constexpr double kDefaultNm = 30;

// descent.json. Its reader's name, which its failures show, is the file's own.
struct DescentSettings {
  bool remind = true;
  double nm = kDefaultNm;
  bool pause = false;
  static constexpr auto describe() {
    using namespace rec;
    using D = DescentSettings;
    return record("DescentSettings", member("remind", &D::remind), member("nm", &D::nm),
                  member("pause", &D::pause, defaulted));
  }
};

// The module's lock on its settings: held from reading them to descent.json's rename, so that two
// changes never interleave.
struct DescentSettingsLock {
  std::mutex mutex;
};

// The app's own pause of the simulator, as the State's "descent" section shows it.
struct AppPause {
  bool tod = false;
  std::optional<std::string> ident;
  double at = 0;
  bool active = false;
  bool seen = false;
  std::string title;
  std::optional<std::string> context;
  static constexpr auto describe() {
    using namespace rec;
    using P = AppPause;
    return record("AppPause", member("tod", &P::tod), member("ident", &P::ident), member("at", &P::at),
                  member("active", &P::active), member("seen", &P::seen), member("title", &P::title),
                  member("context", &P::context));
  }
};

// The section's `paused`, read back; none when it is null or not an AppPause.
std::optional<AppPause> app_pause_of(const state::DescentStatus& status);
void set_app_pause(state::DescentStatus& status, const std::optional<AppPause>& pause);

// 5..100; 30 for a value that isn't finite.
double clamp_nm(double nm);

// The data folder's descent.json; none without a data folder.
std::optional<std::filesystem::path> descent_settings_path();

// The start step: the stored settings into the State (defaults when there are none).
void load_settings(app::App& app);
void load_settings_from(app::App& app, const std::optional<std::filesystem::path>& file);

// Absent arguments keep the current setting. A file that can't be written is only logged. Waits
// for the disk: not on the GUI thread.
void set_descent_settings(app::App& app, const std::optional<std::filesystem::path>& file,
                          std::optional<bool> remind, std::optional<double> nm, std::optional<bool> pause);
void set_descent_reminder(app::App& app, bool on);
void set_descent_pause(app::App& app, bool on);

// The descent chime as a whole WAVE file: 16-bit mono PCM at 22,050 Hz, 1.6 s.
const std::string& chime_wav();

// Starts the chime and returns at once. A machine that can't play sounds says so in the log once
// and stays silent.
void play_descent_sound();
// Tests play through their own player.
void use_sound_player(platform::SoundPlayer& player);

// FL350 from 18,000 ft up, else "12,300 ft".
std::string altitude_words(double feet);
// Rounded to a whole number with its thousands grouped: "-1,234".
std::string number_words(double x);

// Every command of the module.
void register_descent_commands(app::Commands& commands);

}  // namespace tbn::descent
