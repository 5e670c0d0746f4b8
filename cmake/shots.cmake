# The picture codecs: libpng, libjpeg-turbo's libjpeg API, libwebp with its demuxer, and libdeflate
# for the common PNGs.
pkg_check_modules(TBN_PICTURES REQUIRED IMPORTED_TARGET libpng libjpeg libwebp libwebpdemux libdeflate)
target_link_libraries(tbn_modules PUBLIC PkgConfig::TBN_PICTURES)
# The pixel loops are what the vectoriser's full cost model is for.
set_source_files_properties(src/shots/picture.cpp src/shots/picture_png.cpp PROPERTIES
                            COMPILE_OPTIONS "$<$<NOT:$<CONFIG:Debug>>:-O3>")
