# The audio-input extension (audioin_) on ALSA capture.
pkg_check_modules(ALSA REQUIRED IMPORTED_TARGET alsa)
add_library(kit_audioin STATIC ${CMAKE_CURRENT_LIST_DIR}/kit_audioin.cpp)
target_link_libraries(kit_audioin PUBLIC kit_headers PRIVATE PkgConfig::ALSA)
