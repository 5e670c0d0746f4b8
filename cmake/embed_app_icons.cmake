# Writes OUT: the icon table's rows in the order of IDS (comma-separated), each with the bytes of its
# <id>-32.png and <id>-64.png from DIR.
string(REPLACE "," ";" ids "${IDS}")
set(arrays "")
set(rows "")
set(n 0)
foreach(id ${ids})
  foreach(size 32 64)
    file(READ ${DIR}/${id}-${size}.png hex HEX)
    string(LENGTH "${hex}" digits)
    math(EXPR length "${digits} / 2")
    string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
    string(APPEND arrays "const unsigned char png${n}_${size}[${length}] = {${bytes}};\n")
  endforeach()
  string(APPEND rows "    {\"${id}\", bytes(png${n}_32), bytes(png${n}_64)},\n")
  math(EXPR n "${n} + 1")
endforeach()
file(WRITE ${OUT}.new "// Made by cmake/embed_app_icons.cmake from the rendered icons.
#include <array>
#include <span>
#include <string_view>

#include \"desktop/appicon.h\"

namespace tbn::appicon {
namespace {

template <std::size_t N>
std::string_view bytes(const unsigned char (&data)[N]) {
  return {reinterpret_cast<const char*>(data), N};
}

${arrays}
}  // namespace

std::span<const IconRow> icon_table() {
  static const std::array<IconRow, ${n}> rows = {{
${rows}  }};
  return rows;
}

}  // namespace tbn::appicon
")
file(COPY_FILE ${OUT}.new ${OUT} ONLY_IF_DIFFERENT)
