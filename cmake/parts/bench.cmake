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
