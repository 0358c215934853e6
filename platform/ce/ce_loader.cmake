# The launcher's system loader (dlopen) and COM run-time stand-ins: static library ce_loader.
# Included from this folder's CMakeLists.txt, after ce_headers.
find_package(Threads REQUIRED)
add_library(ce_loader STATIC
  ${CMAKE_CURRENT_LIST_DIR}/ce_loader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ce_com.cpp)
target_include_directories(ce_loader PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(ce_loader PUBLIC ${CMAKE_DL_LIBS} Threads::Threads)
# Wide text to UTF-8 comes from the system stand-in.
target_link_libraries(ce_loader PRIVATE ce_system)

# A program with these stand-ins shows the libraries it loads one symbol of its own, the COM count
# (the sample core library asks for it by name). Exporting everything would bind a library's own
# functions to the program's stand-ins of the same name.
add_library(ce_com_export INTERFACE)
target_link_options(ce_com_export INTERFACE "LINKER:--export-dynamic-symbol=ce_CoInitCount")
