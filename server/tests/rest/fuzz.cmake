# The REST query-string fuzz target, built with clang's libFuzzer next to the
# test build (whatever compiler that uses) and run for a short while by ctest.
# New inputs it finds go to the build tree; the seeds here stay untouched.
find_program(TILLORA_CLANGXX NAMES clang++ clang++-14)
if(TILLORA_CLANGXX AND TILLORA_SANITIZE)
  set(rest_fuzz_dir ${CMAKE_CURRENT_LIST_DIR})
  set(rest_src ${CMAKE_SOURCE_DIR}/server/src/rest)
  set(rest_fuzz_sources
      ${rest_fuzz_dir}/query_fuzz.cpp ${rest_src}/query_parser.cpp ${rest_src}/schema_cache.cpp
      ${rest_src}/binder.cpp ${rest_src}/sql_render.cpp
      ${CMAKE_SOURCE_DIR}/server/src/http/query.cpp)
  file(GLOB rest_fuzz_headers CONFIGURE_DEPENDS ${rest_src}/*.hpp ${rest_fuzz_dir}/*.hpp)
  set(rest_fuzz_bin ${CMAKE_BINARY_DIR}/bin/rest_query_fuzz)
  add_custom_command(
    OUTPUT ${rest_fuzz_bin}
    COMMAND ${TILLORA_CLANGXX} -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined
            -fno-sanitize-recover=undefined -I${CMAKE_SOURCE_DIR} ${rest_fuzz_sources} -o ${rest_fuzz_bin}
    DEPENDS ${rest_fuzz_sources} ${rest_fuzz_headers}
    COMMENT "Building the REST query-string fuzz target with clang"
    VERBATIM)
  add_custom_target(rest_query_fuzz ALL DEPENDS ${rest_fuzz_bin})
  file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/rest_fuzz_corpus)
  add_test(NAME Server.RestQueryFuzz
           COMMAND ${rest_fuzz_bin} -max_total_time=15 -timeout=5 -rss_limit_mb=2048
                   -dict=${rest_fuzz_dir}/query.dict ${CMAKE_BINARY_DIR}/rest_fuzz_corpus
                   ${rest_fuzz_dir}/fuzz_seeds)
endif()
