# The picture codecs: libpng, libjpeg-turbo's libjpeg API, libwebp with its demuxer.
pkg_check_modules(TBN_PICTURES REQUIRED IMPORTED_TARGET libpng libjpeg libwebp libwebpdemux)
target_link_libraries(tbn_modules PUBLIC PkgConfig::TBN_PICTURES)
