// The diagnostics report and every record inside it, in the form the site takes: compact JSON with
// every key written in its order, absent values as null, and figures rounded to 3 decimals.
#pragma once

#include <array>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/app_info.h"
#include "core/record.h"

namespace tbn::diagnostics {

// A measured figure: written with a fraction, rounded to 3 decimals, -0 as 0.0, not finite as null.
struct Figure {
  double value = 0.0;
  Figure() = default;
  // Not marked explicit, so a plain double can be put straight into a Figure field.
  Figure(double v) : value(v) {}
  // Compares the unrounded values: 0.1234 and 0.1233 differ here though both are written as 0.123,
  // and a NaN doesn't equal itself. default_specs compares written text instead.
  bool operator==(const Figure&) const = default;
};

// The figure as it is written: rounded to 3 decimals; -0 becomes 0; not finite stays as it is.
double rounded_figure(double value);

enum class WindowState { shown, covered, minimised, tray };
// Names stand at their enumerator's position: minimised is 2, and so is "minimised". An enumerator
// added or moved needs the same change here, size included; a list shorter than the size still
// compiles and leaves empty names at its end. The unnamed parameter only picks the overload by its
// type.
constexpr std::array<std::string_view, 4> enum_names(WindowState) {
  return {"shown", "covered", "minimised", "tray"};
}
enum class SimKind { none, msfs2020, msfs2024, xplane11, xplane12, xplane, p3d, fsx, other };
// The order matters here too: a kind put in before other moves it from position 8 to 9, and its
// name has to move with it.
constexpr std::array<std::string_view, 9> enum_names(SimKind) {
  return {"none", "msfs2020", "msfs2024", "xplane11", "xplane12", "xplane", "p3d", "fsx", "other"};
}
enum class Phase { none, ground, climbing, cruise, descending };
constexpr std::array<std::string_view, 5> enum_names(Phase) {
  return {"none", "ground", "climbing", "cruise", "descending"};
}

struct WindowsVersion {
  std::int32_t build = 0;
  std::optional<std::string> release;
  static constexpr auto describe() {
    using namespace rec;
    // The order of these entries is the order of the keys in the request body. The key is given as
    // text apart from the field, so renaming the field alone leaves the body as it was.
    return record("WindowsVersion", member("build", &WindowsVersion::build),
                  member("release", &WindowsVersion::release));
  }
};

struct CpuSpec {
  std::optional<std::string> name;
  std::int32_t cores = 0;
  std::int32_t threads = 0;
  static constexpr auto describe() {
    using namespace rec;
    return record("CpuSpec", member("name", &CpuSpec::name), member("cores", &CpuSpec::cores),
                  member("threads", &CpuSpec::threads));
  }
};

struct GpuSpec {
  std::string name;
  // Keeps its decimals, so 11.98765 is written as 11.988, whereas the vramMb of GpuUse is a whole
  // number.
  Figure vramGb;
  bool tbn = false;
  static constexpr auto describe() {
    using namespace rec;
    return record("GpuSpec", member("name", &GpuSpec::name), member("vramGb", &GpuSpec::vramGb),
                  member("tbn", &GpuSpec::tbn));
  }
};

struct Displays {
  std::int32_t count = 0;
  std::optional<std::int32_t> width;
  std::optional<std::int32_t> height;
  // Null is written both when there is no scale and when the scale isn't finite, so the two can't
  // be told apart in the report.
  std::optional<Figure> scale;
  static constexpr auto describe() {
    using namespace rec;
    return record("Displays", member("count", &Displays::count), member("width", &Displays::width),
                  member("height", &Displays::height), member("scale", &Displays::scale));
  }
};

// The machine facts; default-made, they are the "pc" of a report made before any were gathered.
struct Specs {
  // The defaults of this record and those inside it serve as the mark for "not gathered yet":
  // default_specs compares the written text with that of a fresh Specs. One real value that
  // differs from its default is enough to count as gathered.
  WindowsVersion windows;
  CpuSpec cpu;
  std::vector<GpuSpec> gpus;
  Figure ramGb;
  Displays displays;
  static constexpr auto describe() {
    using namespace rec;
    return record("Specs", member("windows", &Specs::windows), member("cpu", &Specs::cpu),
                  member("gpus", &Specs::gpus), member("ramGb", &Specs::ramGb),
                  member("displays", &Specs::displays));
  }
};

struct Windows {
  bool panel = false;
  bool summary = false;
  std::int32_t monitor = 0;
  std::int32_t overlay = 0;
  static constexpr auto describe() {
    using namespace rec;
    return record("Windows", member("panel", &Windows::panel), member("summary", &Windows::summary),
                  member("monitor", &Windows::monitor), member("overlay", &Windows::overlay));
  }
};

struct MemoryUse {
  std::int64_t totalMb = 0;
  std::int64_t freeMb = 0;
  // This and otherMb can be absent, while the two fields above have no such state and are written
  // as 0 when nobody sets them.
  std::optional<std::int64_t> tbnMb;
  std::optional<std::int64_t> otherMb;
  static constexpr auto describe() {
    using namespace rec;
    return record("MemoryUse", member("totalMb", &MemoryUse::totalMb), member("freeMb", &MemoryUse::freeMb),
                  member("tbnMb", &MemoryUse::tbnMb), member("otherMb", &MemoryUse::otherMb));
  }
};

struct CpuUse {
  Figure tbn;
  Figure other;
  // A figure of its own: nothing here ties it to the sum of the other two, and each is rounded
  // alone. Parts of 0.3334 each are written as 0.333 beside a total of 0.667.
  Figure total;
  static constexpr auto describe() {
    using namespace rec;
    return record("CpuUse", member("tbn", &CpuUse::tbn), member("other", &CpuUse::other),
                  member("total", &CpuUse::total));
  }
};

struct GpuUse {
  Figure tbn;
  std::optional<Figure> total;
  std::optional<std::int64_t> tbnVramMb;
  std::optional<std::int64_t> vramMb;
  static constexpr auto describe() {
    using namespace rec;
    return record("GpuUse", member("tbn", &GpuUse::tbn), member("total", &GpuUse::total),
                  member("tbnVramMb", &GpuUse::tbnVramMb), member("vramMb", &GpuUse::vramMb));
  }
};

struct DiagnosticsSample {
  Figure m;
  // Starts as tray although shown is the first enumerator, so a sample whose window state wasn't
  // filled in doesn't claim a visible window.
  WindowState window = WindowState::tray;
  bool focused = false;
  bool drawing = false;
  Windows windows;
  SimKind sim = SimKind::none;
  Phase phase = Phase::none;
  std::optional<std::string> look;
  // None is written as null and an empty list as [], the same difference that diagnostics_page
  // keeps in page_options.
  std::optional<std::vector<std::string>> perf;
  // Each of the three measurements can be missing by itself; null then stands for the whole part,
  // not a record full of zeros.
  std::optional<MemoryUse> ram;
  std::optional<CpuUse> cpu;
  std::optional<GpuUse> gpu;
  std::int32_t processes = 0;
  static constexpr auto describe() {
    using namespace rec;
    using S = DiagnosticsSample;
    return record("DiagnosticsSample", member("m", &S::m), member("window", &S::window),
                  member("focused", &S::focused), member("drawing", &S::drawing),
                  member("windows", &S::windows), member("sim", &S::sim), member("phase", &S::phase),
                  member("look", &S::look), member("perf", &S::perf), member("ram", &S::ram),
                  member("cpu", &S::cpu), member("gpu", &S::gpu), member("processes", &S::processes));
  }
};

struct DiagnosticsReport {
  std::uint32_t v = 1;
  std::string session;
  std::string tag;
  // Starts at 0 in each session and goes up by one with each report taken, so session and seq
  // together name one report. A report that was let go leaves a gap.
  std::uint32_t seq = 0;
  // Set for the closing report at exit; switching sharing off ends a session without building one.
  bool final = false;
  app::AppInfo app;
  Specs pc;
  std::vector<DiagnosticsSample> samples;
  static constexpr auto describe() {
    using namespace rec;
    using R = DiagnosticsReport;
    return record("DiagnosticsReport", member("v", &R::v), member("session", &R::session),
                  member("tag", &R::tag), member("seq", &R::seq), member("final", &R::final),
                  member("app", &R::app), member("pc", &R::pc), member("samples", &R::samples));
  }
};

// The request body: compact JSON, keys in the order above.
std::string report_body(const DiagnosticsReport& report);
// The same record as a JSON value whose objects keep their keys sorted, for the page.
nlohmann::json report_value(const DiagnosticsReport& report);
// Whether the "pc" is still the one of a report made before any facts were gathered.
bool default_specs(const Specs& specs);

}  // namespace tbn::diagnostics

// Has to be visible before any code writes or reads a record with a Figure in it, which is why it
// sits beside the types.
template <>
struct tbn::rec::Codec<tbn::diagnostics::Figure> {
  static std::string expecting() { return "f64"; }
  static void write(Writer& w, tbn::diagnostics::Figure v) {
    // Rounding happens only here: 12.34567 is written as 12.346 and keeps its full value in
    // memory. A report read back may therefore differ from the one it was written from.
    w.real(tbn::diagnostics::rounded_figure(v.value));
  }
  static void read(Reader& r, tbn::diagnostics::Figure& v) { v.value = r.read_real(expecting()); }
};
