# Decoding through the GflAx.GflAx module; included by bench/CMakeLists.txt.
if(TARGET gflax_module)
  if(NOT TARGET benchmark::benchmark)
    find_package(benchmark QUIET)
  endif()
  find_package(PkgConfig QUIET)
  if(PkgConfig_FOUND)
    pkg_check_modules(GFLAX_BENCH_VIPS QUIET IMPORTED_TARGET vips-cpp)
    pkg_check_modules(GFLAX_BENCH_JPEG QUIET IMPORTED_TARGET libjpeg)
  endif()
  if(TARGET benchmark::benchmark AND GFLAX_BENCH_VIPS_FOUND AND GFLAX_BENCH_JPEG_FOUND)
    add_executable(gflax_bench ${CMAKE_CURRENT_LIST_DIR}/gflax_bench.cpp
      ${CMAKE_CURRENT_LIST_DIR}/synthetic_photo.cpp)
    target_link_libraries(gflax_bench PRIVATE
      gflax_vips_decode PkgConfig::GFLAX_BENCH_VIPS PkgConfig::GFLAX_BENCH_JPEG benchmark::benchmark
      ${CMAKE_DL_LIBS})
    target_compile_definitions(gflax_bench PRIVATE
      GFLAX_MODULE_PATH="$<TARGET_FILE:gflax_module>")
    add_dependencies(gflax_bench gflax_module)
  endif()
endif()

# The toolkit's loader against the component, both as the program calls them.
if(TARGET gflax_module AND TARGET lumora_platform_qt AND TARGET lumora_present
   AND TARGET benchmark::benchmark AND GFLAX_BENCH_VIPS_FOUND)
  add_executable(decode_paths_bench ${CMAKE_CURRENT_LIST_DIR}/decode_paths_bench.cpp
    ${CMAKE_CURRENT_LIST_DIR}/synthetic_photo.cpp)
  target_link_libraries(decode_paths_bench PRIVATE
    lumora_present lumora_platform_qt PkgConfig::GFLAX_BENCH_VIPS benchmark::benchmark)
  target_compile_definitions(decode_paths_bench PRIVATE
    LUMORA_COMPONENT_DIR="$<TARGET_FILE_DIR:gflax_module>")
  add_dependencies(decode_paths_bench gflax_module)
endif()
