// The programs of a full build, for the end-to-end tests.
#include "support/build_paths.h"

namespace tbn::testing {

const char* harness_path() {
  return TBN_HARNESS;
}
const char* program_path() {
  return TBN_PROGRAM;
}
const char* logbook_replay_path() {
  return TBN_LOGBOOK_REPLAY;
}
const char* args_recorder_path() {
  return TBN_ARGS_RECORDER;
}
const char* cover_window_path() {
  return TBN_COVER_WINDOW;
}

}  // namespace tbn::testing
