// A logbook kept elsewhere, as CSV: Little Navmap's logbook export (which this program's export
// writes too) or any table whose header names its columns. Pure: it reads only the text it's given
// and logs one line about the columns it passed over.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "app/commands.h"
#include "transfer/import_record.h"
#include "transfer/import_text.h"

namespace tbn::transfer {

struct CsvLogbook {
  std::vector<ReadRow> rows;  // one per data row, in file order
  std::vector<std::string> notes;
  bool littleNavmap = false;
};

// The whole file's text, decoded and limited in size already. Fails only for the whole file ("it's
// empty", too many flights, no column of dates); a row that can't be placed in time becomes its
// sentence.
app::Result<CsvLogbook> read_csv_logbook(std::string_view text, double now = import_now());

// ASCII letters and digits only, letters lowered: "Departure Time (UTC)" is "departuretimeutc".
std::string normalise_key(std::string_view text);

}  // namespace tbn::transfer
