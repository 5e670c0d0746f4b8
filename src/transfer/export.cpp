/*
 * Writes flights as CSV, GPX or KML. Each writer feeds a Document, which remembers the first fault
 * in put() and ignores what follows, so the writers run straight through and learn of trouble only
 * from finish(), which must come last. Text from the flight passes through xml_text before it goes
 * into GPX or KML, as line() escapes nothing. GPX and KML both cut the track with split_track, so
 * a long gap in the record isn't drawn as a straight line.
 */
#include "transfer/export.h"

#include <fmt/format.h>

#include <atomic>
#include <cmath>
#include <iterator>
#include <limits>
#include <system_error>

#include "core/files.h"
#include "core/helpers.h"
#include "core/text.h"
#include "logbook/csv_row.h"
#include "logbook/file_names.h"
#include "logbook/flight_time.h"

namespace tbn::transfer {
namespace {

using logbook::Logged;
using logbook::Place;
using logbook::Point;

constexpr double kMostGapNm = 20;
constexpr double kMetresPerFoot = 0.3048;
// No byte count can exceed this limit, so put() sets no fault while it is in force.
constexpr std::size_t kNoFault = std::numeric_limits<std::size_t>::max();

std::atomic<std::size_t> fault_after{kNoFault};

// Points into the caller's optional, so it lasts only as long as that does. Empty text is passed
// over like a missing one.
const std::string* first_present(std::initializer_list<const std::optional<std::string>*> texts) {
  for (const auto* text : texts)
    if (*text && !(*text)->empty()) return &**text;
  return nullptr;
}

// One export's file: the text goes through the staged file's buffer; nothing is in place until
// finish() has it whole.
class Document {
 public:
  explicit Document(const std::filesystem::path& path) : file_(StagedFile::replacing(path)) {}

  void put(std::string_view text) {
    if (fault_) return;
    // Judged before the write: with a limit of 100 and 90 written, 10 more bytes go through, while
    // 11 write nothing and set the fault.
    if (written_ + text.size() > fault_after.load()) {
      fault_ = std::make_error_code(std::errc::no_space_on_device);
      return;
    }
    written_ += text.size();
    file_.write(text);
  }

  template <class... Args>
  void line(fmt::format_string<Args...> format, Args&&... args) {
    line_.clear();
    fmt::format_to(std::back_inserter(line_), format, std::forward<Args>(args)...);
    line_ += '\n';
    put(line_);
  }

  app::Result<Written> finish(Written counts) {
    // After a fault the staged file isn't finished, so the export doesn't take its place at the
    // path.
    const std::error_code error = fault_ ? fault_ : file_.finish();
    if (error) return app::Failure("couldn't write it: " + error.message());
    return counts;
  }

 private:
  StagedFile file_;
  std::string line_;
  std::size_t written_ = 0;
  std::error_code fault_;
};

bool finite_position(double lat, double lon) {
  return std::isfinite(lat) && std::isfinite(lon);
}

std::string xml_text(std::string_view text) {
  return text::xml_escape(text, true);
}

// "EDDF Frankfurt", or the code alone.
std::string place_label(const Place& place) {
  std::string label = place.code;
  if (place.name && !place.name->empty()) label += " " + *place.name;
  return xml_text(label);
}

// The airports the flight names whose position can be written, origin first.
std::vector<const Place*> named_places(const Logged& flight) {
  std::vector<const Place*> places;
  for (const auto* place : {&flight.origin, &flight.destination})
    if (logbook::place_code(*place) && finite_position((*place)->latitude, (*place)->longitude))
      places.push_back(&**place);
  return places;
}

std::string degrees(double value) {
  return logbook::decimal_text(value, 6);
}

// Altitudes come in feet and both formats take metres: 35,000 ft gives 10,668 m.
std::string metres(double feet) {
  return logbook::decimal_text(feet * kMetresPerFoot, 1);
}

void write_csv_header(Document& doc) {
  std::string header;
  for (const std::string_view column : logbook::CSV_COLUMNS) {
    if (!header.empty()) header += ',';
    header += column;
  }
  header += "\r\n";
  doc.put(header);
}

void write_csv_row(Document& doc, const Logged& flight, Written& counts) {
  const auto row = logbook::flight_export_texts(flight);
  if (!row) {
    // A flight without a row is counted, not treated as a failure, so the export goes on.
    ++counts.leftOut;
    return;
  }
  doc.put(*row);
  doc.put("\r\n");
  ++counts.flights;
}

}  // namespace

std::string flight_title(const Logged& flight) {
  // The callsign first, then the registration, then the aircraft. ABC12 from EDDF to LOWW gives
  // "ABC12 · EDDF → LOWW", and without a destination "ABC12 · from EDDF"; a destination alone adds
  // nothing.
  const std::string* name = first_present({&flight.callsign, &flight.registration, &flight.aircraft});
  std::string title = name ? *name : "Flight";
  const auto origin = logbook::place_code(flight.origin);
  const auto destination = logbook::place_code(flight.destination);
  if (origin && destination) {
    title += " \u00b7 ";
    title += *origin;
    title += " \u2192 ";
    title += *destination;
  } else if (origin) {
    title += " \u00b7 from ";
    title += *origin;
  }
  return title;
}

// The runs are views into `points`, in order, with no point lost or repeated. With 25 nm between
// the second and third of three points, the runs hold two points and one; exactly 20 nm doesn't
// cut. No points give no runs.
std::vector<std::span<const Point>> split_track(std::span<const Point> points) {
  std::vector<std::span<const Point>> runs;
  std::size_t start = 0;
  // Goes one past the last index so that the final run is closed too; the size test comes first
  // and keeps points[i] in range.
  for (std::size_t i = 1; i <= points.size(); ++i) {
    // A coordinate that isn't a number puts the pair half the world apart.
    const bool ends = i == points.size() || distance_nm(points[i - 1].lat, points[i - 1].lon, points[i].lat,
                                                        points[i].lon) > kMostGapNm;
    if (ends) {
      runs.push_back(points.subspan(start, i - start));
      start = i;
    }
  }
  return runs;
}

void set_write_fault(std::optional<std::size_t> after_bytes) {
  // Holds for every document until it's set again, though each document counts its own bytes.
  fault_after = after_bytes.value_or(kNoFault);
}

app::Result<Written> write_logbook_csv(const std::filesystem::path& path, std::span<const std::string> ids,
                                       const LoadFlight& load) {
  Document doc(path);
  write_csv_header(doc);
  Written counts;
  // Walked backwards: ids a, b, c give rows c, b, a. A flight that doesn't load gets no row and
  // isn't in leftOut, which counts loaded flights without one.
  for (auto id = ids.rbegin(); id != ids.rend(); ++id) {
    const auto flight = load(*id);
    if (flight.ok()) write_csv_row(doc, flight.value(), counts);
  }
  return doc.finish(counts);
}

app::Result<Written> write_flight_csv(const std::filesystem::path& path, const Logged& flight) {
  Document doc(path);
  write_csv_header(doc);
  Written counts;
  write_csv_row(doc, flight, counts);
  return doc.finish(counts);
}

app::Result<Written> write_gpx(const std::filesystem::path& path, const Logged& flight) {
  Document doc(path);
  const std::string title = xml_text(flight_title(flight));
  doc.line(R"(<?xml version="1.0" encoding="UTF-8"?>)");
  doc.line(R"(<gpx version="1.1" creator="Tailbeacon" xmlns="http://www.topografix.com/GPX/1/1">)");
  doc.line("  <metadata><name>{}</name><time>{}</time></metadata>", title,
           logbook::iso_utc_time(flight.started));
  // The GPX schema wants waypoints before tracks, and in a track point the elevation before the
  // time.
  for (const Place* place : named_places(flight))
    doc.line(R"(  <wpt lat="{}" lon="{}"><name>{}</name></wpt>)", degrees(place->latitude),
             degrees(place->longitude), place_label(*place));
  doc.line("  <trk><name>{}</name>", title);
  for (const auto run : split_track(flight.points)) {
    bool open = false;
    for (const Point& p : run) {
      if (!finite_position(p.lat, p.lon)) continue;
      // Opened at the first point that can be written, so a run without one leaves no empty
      // segment.
      if (!open) doc.line("    <trkseg>");
      open = true;
      const std::string elevation = std::isfinite(p.alt) ? "<ele>" + metres(p.alt) + "</ele>" : std::string();
      doc.line(R"(      <trkpt lat="{}" lon="{}">{}<time>{}</time></trkpt>)", degrees(p.lat), degrees(p.lon),
               elevation, logbook::iso_utc_time(p.t));
    }
    if (open) doc.line("    </trkseg>");
  }
  doc.line("  </trk>");
  doc.line("</gpx>");
  return doc.finish(Written{1, 0});
}

app::Result<Written> write_kml(const std::filesystem::path& path, const Logged& flight) {
  Document doc(path);
  const std::string title = xml_text(flight_title(flight));
  doc.line(R"(<?xml version="1.0" encoding="UTF-8"?>)");
  doc.line(R"(<kml xmlns="http://www.opengis.net/kml/2.2">)");
  doc.line("<Document><name>{}</name>", title);
  // KML colours run alpha, blue, green, red: ffef6f2f is opaque, with blue ef, green 6f and red
  // 2f.
  doc.line(R"(  <Style id="path"><LineStyle><color>ffef6f2f</color><width>3</width></LineStyle></Style>)");
  // KML puts longitude before latitude, here and in the track's coordinates.
  for (const Place* place : named_places(flight))
    doc.line("  <Placemark><name>{}</name><Point><coordinates>{},{},0</coordinates></Point></Placemark>",
             place_label(*place), degrees(place->longitude), degrees(place->latitude));
  doc.line("  <Placemark><name>{}</name>", title);
  doc.line("    <TimeSpan><begin>{}</begin><end>{}</end></TimeSpan>", logbook::iso_utc_time(flight.started),
           logbook::iso_utc_time(flight.parked.value_or(flight.ended)));
  // After the TimeSpan: the KML schema takes a feature's time before its style.
  doc.line("    <styleUrl>#path</styleUrl>");
  doc.line("    <MultiGeometry>");
  std::string coordinates;
  for (const auto run : split_track(flight.points)) {
    coordinates.clear();
    std::size_t kept = 0;
    for (const Point& p : run) {
      // Unlike in GPX, a point without a finite altitude is dropped: the line is absolute, so each
      // point needs its height.
      if (!finite_position(p.lat, p.lon) || !std::isfinite(p.alt)) continue;
      if (kept++ > 0) coordinates += ' ';
      fmt::format_to(std::back_inserter(coordinates), "{},{},{}", degrees(p.lon), degrees(p.lat),
                     metres(p.alt));
    }
    // A line needs two points, so a run with one left, such as a lone point between two gaps,
    // isn't drawn.
    if (kept >= 2)
      doc.line(
          "      <LineString><altitudeMode>absolute</altitudeMode><coordinates>{}</coordinates></LineString>",
          coordinates);
  }
  doc.line("    </MultiGeometry>");
  doc.line("  </Placemark>");
  doc.line("</Document>");
  doc.line("</kml>");
  return doc.finish(Written{1, 0});
}

}  // namespace tbn::transfer
