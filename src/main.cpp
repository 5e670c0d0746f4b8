#include "core/log.h"
#include "platform/paths.h"

int main() {
  tbn::log::init(tbn::platform::log_dir());
  tbn::log::info("main", "main: started");
  return 0;
}
