// Stands for the new program an update starts: writes the arguments it was started with, one a
// line, to the file that TBN_RECORDED_ARGS names, then ends.
#include <cstdlib>
#include <cstdio>
#include <fstream>
#include <string>

int main(int argc, char** argv) {
  const char* file = std::getenv("TBN_RECORDED_ARGS");
  if (file == nullptr) return 1;
  const std::string partial = std::string(file) + ".partial";
  {
    std::ofstream out(partial);
    for (int i = 1; i < argc; ++i) out << argv[i] << '\n';
  }
  // Whole or not at all, for the test that waits for it.
  return std::rename(partial.c_str(), file) == 0 ? 0 : 1;
}
