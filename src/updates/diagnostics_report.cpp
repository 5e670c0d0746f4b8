#include "updates/diagnostics_report.h"

#include <cmath>

namespace tbn::diagnostics {

double rounded_figure(double value) {
  // Past this size the figure has no decimals left to round and value * 1000 could overflow.
  constexpr double kWhole = 1e15;
  if (!std::isfinite(value) || std::fabs(value) >= kWhole) return value;
  const double rounded = std::round(value * 1000.0) / 1000.0;
  return rounded == 0.0 ? 0.0 : rounded;
}

std::string report_body(const DiagnosticsReport& report) {
  return rec::to_text(report);
}

nlohmann::json report_value(const DiagnosticsReport& report) {
  return rec::to_value(report);
}

bool default_specs(const Specs& specs) {
  const Specs none;
  return rec::to_text(specs) == rec::to_text(none);
}

}  // namespace tbn::diagnostics
