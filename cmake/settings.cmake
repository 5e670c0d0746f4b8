# Build settings: every outside address and key the program uses, compiled into one generated header.
set(TBN_APP_ID "com.quillmarsh.tailbeacon" CACHE STRING "Application identifier (names the data and log folders)")
set(TBN_VERSION "${PROJECT_VERSION}" CACHE STRING "Program version")
set(TBN_CHANNEL "release" CACHE STRING "Release channel")

configure_file(${CMAKE_SOURCE_DIR}/cmake/build_settings.h.in ${CMAKE_BINARY_DIR}/generated/build_settings.h @ONLY)
