/*
 * Opens the downloaded bytes as a zip archive with libzip and hands back the one entry that is the
 * program, or the sentence why it can't. The entry's stated size is held to the cap before memory
 * is taken for it, the read must give exactly that many bytes, and the ELF header is looked at
 * last. The archive reads straight from the caller's buffer, which must stay alive and unchanged
 * during the call.
 */
#include "updates/update_archive.h"

#include <zip.h>

#include <memory>

namespace tbn::updates {
namespace {

struct Closer {
  void operator()(zip_t* archive) const { zip_discard(archive); }
  void operator()(zip_file_t* file) const { zip_fclose(file); }
};

app::Failure not_ours(std::string why) {
  return app::Failure("the download isn't this program's archive: " + std::move(why));
}

}  // namespace

bool is_x86_64_elf(std::string_view b) {
  // The literal is split because "E" is a hex digit and would join the escape before it. 64 bytes
  // is a whole ELF64 header, so the indexes below are in range.
  if (b.size() < 64 || !b.starts_with("\x7f" "ELF")) return false;
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(b[i]); };
  const unsigned type = byte(16) | (byte(17) << 8);
  const unsigned machine = byte(18) | (byte(19) << 8);
  return byte(4) == 2 && byte(5) == 1 && (type == 2 || type == 3) && machine == 62;
}

app::Result<std::string> program_from_archive(std::string_view bytes, std::uint64_t cap) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
  if (source == nullptr) {
    zip_error_fini(&error);
    return not_ours("it can't be opened");
  }
  std::unique_ptr<zip_t, Closer> archive(zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error));
  zip_error_fini(&error);
  if (!archive) {
    // A successful open takes the source over, and discarding the archive frees it; only after a
    // failed one is it still ours to free.
    zip_source_free(source);
    return not_ours("it isn't a zip archive");
  }
  // The whole stored name must match, so "bin/tailbeacon" isn't found.
  const zip_int64_t index = zip_name_locate(archive.get(), std::string(program_entry).c_str(), ZIP_FL_ENC_RAW);
  if (index < 0) return not_ours("it holds no \"tailbeacon\"");
  zip_stat_t stat;
  zip_stat_init(&stat);
  if (zip_stat_index(archive.get(), static_cast<zip_uint64_t>(index), 0, &stat) != 0 ||
      !(stat.valid & ZIP_STAT_SIZE))
    return not_ours("its program can't be read");
  if (stat.size > cap) return not_ours("its program is too big");
  // Declared after `archive`, so it is closed before the archive it reads from.
  std::unique_ptr<zip_file_t, Closer> file(zip_fopen_index(archive.get(), static_cast<zip_uint64_t>(index), 0));
  if (!file) return not_ours("its program can't be read");
  std::string program(stat.size, '\0');
  zip_uint64_t have = 0;
  while (have < stat.size) {
    const zip_int64_t n = zip_fread(file.get(), program.data() + have, stat.size - have);
    if (n <= 0) return not_ours("its program can't be read");
    have += static_cast<zip_uint64_t>(n);
  }
  // The stated size must be the true one: nothing may follow it.
  char extra = 0;
  if (zip_fread(file.get(), &extra, 1) != 0) return not_ours("its program can't be read");
  if (!is_x86_64_elf(program)) return not_ours("its program isn't a Linux x86-64 program");
  return program;
}

}  // namespace tbn::updates
