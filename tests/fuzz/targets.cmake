# Fuzz targets for the readers of outside data. With VURO_FUZZ (clang) they
# are libFuzzer programs; in every build the committed corpus is replayed
# through the same entry points by a plain driver, as a ctest test.
set(fuzz_targets pcx animation hiscores script)

foreach(target ${fuzz_targets})
  add_executable(replay_${target} fuzz_${target}.cpp fuzz_support.cpp replay_main.cpp)
  target_link_libraries(replay_${target} PRIVATE vurocore vuro_headless)
  file(GLOB seeds CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/corpus/${target}/*)
  add_test(NAME fuzz_corpus_${target} COMMAND replay_${target} ${seeds})
  set_tests_properties(fuzz_corpus_${target} PROPERTIES
    ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0" TIMEOUT 300)

  if(VURO_FUZZ)
    add_executable(fuzz_${target} fuzz_${target}.cpp fuzz_support.cpp)
    target_link_libraries(fuzz_${target} PRIVATE vurocore vuro_headless)
    target_compile_options(fuzz_${target} PRIVATE -fsanitize=fuzzer)
    target_link_options(fuzz_${target} PRIVATE -fsanitize=fuzzer)
  endif()
endforeach()
