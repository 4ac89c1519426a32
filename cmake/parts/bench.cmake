# Micro-benchmarks: every bench/*_bench.cpp goes into one executable, built
# only when Google Benchmark is installed.
find_package(benchmark QUIET)
if(benchmark_FOUND)
  file(GLOB TALMO_MICRO_BENCHES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/bench/*_bench.cpp)
  if(TALMO_MICRO_BENCHES)
    add_executable(talmo_micro_bench ${TALMO_MICRO_BENCHES})
    target_link_libraries(talmo_micro_bench PRIVATE talmo_core benchmark::benchmark_main)
  endif()
endif()

# The floor: the same page and transports on bare GTK + WebKitGTK, none of our
# code, for the side-by-side figures of bench/driver. Built on request only.
add_executable(talmo_floor EXCLUDE_FROM_ALL ${CMAKE_SOURCE_DIR}/bench/floor/floor.c)
target_link_libraries(talmo_floor PRIVATE PkgConfig::GTK PkgConfig::WEBKIT)
target_compile_definitions(talmo_floor PRIVATE FLOOR_PAGE_DIR="${CMAKE_SOURCE_DIR}/tests/e2e/pages"
  FLOOR_EXTENSION_DIR="${CMAKE_BINARY_DIR}/bench/floor-extension")
set_target_properties(talmo_floor PROPERTIES OUTPUT_NAME floor RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
# Alone in its directory: the engine loads every module it finds there.
add_library(talmo_floor_extension MODULE EXCLUDE_FROM_ALL ${CMAKE_SOURCE_DIR}/bench/floor/floor_extension.c)
target_link_libraries(talmo_floor_extension PRIVATE PkgConfig::WEBEXT)
set_target_properties(talmo_floor_extension PROPERTIES OUTPUT_NAME floorext
  LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench/floor-extension)
add_dependencies(talmo_floor talmo_floor_extension)

# The user's-path floor: bare GTK + WebKitGTK on a web site, beside the shipped
# executable in bench/driver/user_path.py. Built on request only.
add_executable(talmo_load_floor EXCLUDE_FROM_ALL ${CMAKE_SOURCE_DIR}/bench/floor/load_floor.c)
target_link_libraries(talmo_load_floor PRIVATE PkgConfig::GTK PkgConfig::WEBKIT)
set_target_properties(talmo_load_floor PROPERTIES OUTPUT_NAME load-floor
  RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
