// Real reports through each reading of their text: the cumulonimbus warning, the runways the
// report names as in use, and the weather code the nearest report stands in with.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "airports/airport_answer.h"
#include "weather/conditions.h"
#include "weather/metar.h"

namespace tbn::weather {
namespace {

TEST(ReportReadings, EachReportAsRead) {
  struct Case {
    std::string raw;
    std::optional<std::string> weather;
    bool cumulonimbus;
    std::vector<std::string> runways;
    std::optional<double> code;
  };
  const std::vector<Case> cases = {
      // Stations whose codes end in CB.
      {"YSCB 190830Z 31012KT CAVOK 24/08 Q1012", std::nullopt, false, {}, std::nullopt},
      {"SBCB 191000Z 09005KT 9999 FEW025 29/20 Q1014", std::nullopt, false, {}, std::nullopt},
      {"LFCB 191030Z AUTO 27008KT 9999 NCD 12/05 Q1020", std::nullopt, false, {}, std::nullopt},
      {"METAR EDCB 191020Z AUTO 26010KT 9999 OVC030 06/02 Q1011=", std::nullopt, false, {}, std::nullopt},
      // Cumulonimbus forecast in the trend, or told of in the remarks, isn't seen at the airport.
      {"EGLL 191050Z 24015KT 9999 FEW030 12/06 Q1004 TEMPO 24020G35KT 4000 SHRA BKN010CB",
       std::nullopt,
       false,
       {},
       std::nullopt},
      {"EDDF 191050Z 22010KT 9999 SCT040 10/04 Q1008 BECMG FEW020CB", std::nullopt, false, {}, std::nullopt},
      {"LEMD 191100Z 20008KT CAVOK 18/02 Q1018 FM1300 SCT030CB", std::nullopt, false, {}, std::nullopt},
      {"LIRF 191100Z 20008KT CAVOK 18/02 Q1018 PROB30 SCT030CB", std::nullopt, false, {}, std::nullopt},
      {"KJFK 191051Z 31010KT 10SM FEW050 08/M03 A3002 RMK AO2 FEW030CB DSNT NW SLP166",
       std::nullopt,
       false,
       {},
       std::nullopt},
      // Cumulonimbus seen, by an observer or by an automatic station that can't tell cover or base.
      {"EHAM 191125Z 25018KT 9999 SHRA BKN025CB 09/05 Q0998 TEMPO 25025G38KT", "SHRA", true, {}, 80},
      {"LFPG 191100Z AUTO 22012KT 9999 //////CB 15/10 Q1008", std::nullopt, true, {}, std::nullopt},
      {"LFPO 191100Z AUTO 22012KT 9999 NCD ///CB 15/10 Q1008", std::nullopt, true, {}, std::nullopt},
      {"EKCH 191120Z AUTO 25010KT 9999 FEW///CB BKN040/// 08/04 Q1000", std::nullopt, true, {}, std::nullopt},
      {"EKCH 191120Z AUTO 25010KT 9999 ///030CB 08/04 Q1000", std::nullopt, true, {}, std::nullopt},
      {"EGKK 191120Z 25010KT 9999 FEWCB SCT030TCU 08/04 Q1000", std::nullopt, true, {}, std::nullopt},
      // The state of a runway (deposit, depth, braking) says nothing of its use; a visual range does.
      {"UUEE 191130Z 25006MPS 9999 OVC010 M02/M04 Q1015 R06R/590230 R06L/CLRD// NOSIG",
       std::nullopt,
       false,
       {},
       std::nullopt},
      {"UUDD 191130Z 14004MPS 9999 BKN020 M05/M08 Q1020 R14L/CLRD62 R32L/19//95 88290195 NOSIG",
       std::nullopt,
       false,
       {},
       std::nullopt},
      {"ULLI 191130Z 28005MPS 9999 OVC015 M03/M05 Q1012 R28R/59023095 R10L /290050",
       std::nullopt,
       false,
       {},
       std::nullopt},
      {"EGLL 191150Z 27015KT 0600 R27L/P1500 R27R/0800V1200U FG VV002 08/08 Q1010",
       "FG",
       false,
       {"27L", "27R"},
       45},
      {"EDDM 191150Z 26008KT 1500 R26R/P2000N R26R/290155 R08L/290155 BR OVC003 M01/M02 Q1003",
       "BR",
       false,
       {"26R"},
       std::nullopt},
      // Freezing drizzle keeps its freezing code, as freezing rain does.
      {"EFHK 191120Z 18008KT 3000 -FZDZ BR OVC004 M01/M02 Q1001", "-FZDZ BR", false, {}, 56},
      {"CYYZ 191200Z 05012KT 2SM FZDZ BR OVC005 M00/M01 A2990", "FZDZ BR", false, {}, 57},
      {"UUWW 191200Z 09005MPS 1000 +FZDZ OVC002 M01/M01 Q1005", "+FZDZ", false, {}, 57},
      {"EGCC 191200Z 24008KT 6000 -DZ OVC008 09/08 Q1001", "-DZ", false, {}, 51},
  };
  for (const auto& c : cases) {
    Metar metar;
    metar.station = c.raw.substr(0, 4);
    metar.raw = c.raw;
    metar.weather = c.weather;
    EXPECT_EQ(metar_input(metar, std::nullopt).cumulonimbus, c.cumulonimbus) << c.raw;
    EXPECT_EQ(airports::report_runways(c.raw), c.runways) << c.raw;
    EXPECT_EQ(weather_code(c.weather, std::nullopt), c.code) << c.raw;
  }
}

}  // namespace
}  // namespace tbn::weather
