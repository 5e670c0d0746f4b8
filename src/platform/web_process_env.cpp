#include "platform/web_process_env.h"

#include <malloc.h>

#include <algorithm>
#include <cstdlib>
#include <string_view>

extern char** environ;

namespace tbn::platform {

namespace {

// Written before any thread starts, read after.
std::vector<std::string>& ours() {
  static std::vector<std::string> names;
  return names;
}

}  // namespace

void set_for_web_processes(const char* name, const char* value) {
  if (std::getenv(name) != nullptr) return;
  if (setenv(name, value, 0) == 0) ours().emplace_back(name);
}

void lighten_processes() {
  // The program's two dozen threads mostly wait; an arena each would keep what each once freed.
  mallopt(M_ARENA_MAX, 2);
  // Blocks of 128 kB and more (an asset unpacked, say) get pages of their own, given back when
  // freed. Left to itself glibc raises that bar to the largest such block freed, and from then on
  // they come from the heap, which keeps their pages after the start is over.
  mallopt(M_MMAP_THRESHOLD, 128 * 1024);
  // The web process paints its layers on its main thread, as WebKit did before painting threads:
  // each of those keeps a GL context and a cache of its own, some 50 MB under a software renderer,
  // for a page that repaints little.
  set_for_web_processes("WEBKIT_SKIA_GPU_PAINTING_THREADS", "0");
  // WebKit's processes get two malloc arenas too: the web process's threads kept ~9 MB they had
  // once freed in arenas of their own.
  set_for_web_processes("MALLOC_ARENA_MAX", "2");
  // And the same fixed mmap bar: the software renderer's textures and buffers come and go in
  // blocks of hundreds of kB, and once in the heap their pages stayed (~15 MB at rest).
  set_for_web_processes("MALLOC_MMAP_THRESHOLD_", "131072");
}

std::vector<std::string> programs_environment() {
  std::vector<std::string> out;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    const std::string_view name = text.substr(0, text.find('='));
    if (std::find(ours().begin(), ours().end(), name) == ours().end()) out.emplace_back(text);
  }
  return out;
}

}  // namespace tbn::platform
