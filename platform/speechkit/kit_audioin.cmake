# The audio-input extension (audioin_) on ALSA capture. Its failures go to the system's debug output.
pkg_check_modules(ALSA REQUIRED IMPORTED_TARGET alsa)
add_library(kit_audioin STATIC ${CMAKE_CURRENT_LIST_DIR}/kit_audioin.cpp)
target_link_libraries(kit_audioin PUBLIC kit_headers PRIVATE PkgConfig::ALSA ce_system)
