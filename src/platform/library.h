// Shared libraries loaded at run time and bound by the names of their entry points, and the
// folders the program looks for them in.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace tbn::platform {

class SharedLibrary {
 public:
  // Loads the library at a full path, binding every symbol now and sharing none with libraries
  // loaded later. None, with the loader's description in `error`, when it can't be loaded.
  static std::optional<SharedLibrary> open(const std::filesystem::path& path, std::string& error);

  SharedLibrary(SharedLibrary&& other) noexcept;
  SharedLibrary& operator=(SharedLibrary&& other) noexcept;
  SharedLibrary(const SharedLibrary&) = delete;
  SharedLibrary& operator=(const SharedLibrary&) = delete;
  // Unloads it; nothing bound from it may be called afterwards.
  ~SharedLibrary();

  // The address of the exported symbol `name`; null, with the loader's description in `error`,
  // when the library has none.
  void* symbol(const char* name, std::string& error) const;

 private:
  explicit SharedLibrary(void* handle) : handle_(handle) {}
  void* handle_;
};

// The folder of the running executable; none when it can't be told.
std::optional<std::filesystem::path> executable_dir();

// Where an installed program keeps the files it ships beside its code: the share folder named for
// the application next to the executable's bin folder.
std::optional<std::filesystem::path> resource_dir();

}  // namespace tbn::platform
