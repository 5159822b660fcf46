# mirelva_add_library(<name> SOURCES ... [DEPS ...])
#   A static core library mirelva_<name> with the alias mirelva::<name>. Headers are included
#   from the repository root ("platform/IniFile.h").
function(mirelva_add_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(mirelva_${name} STATIC ${ARG_SOURCES})
  add_library(mirelva::${name} ALIAS mirelva_${name})
  target_include_directories(mirelva_${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(mirelva_${name} PUBLIC ${ARG_DEPS} PRIVATE mirelva::warnings)
endfunction()

# mirelva_add_test(<name> SOURCES ... [DEPS ...] [ENVIRONMENT ...])
#   A GoogleTest program whose cases CTest runs one by one, with the given environment. Tests
#   find their fixtures through MIRELVA_SOURCE_DIR.
function(mirelva_add_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;ENVIRONMENT" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main
                                        mirelva::warnings)
  target_compile_definitions(${name} PRIVATE MIRELVA_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  if(ARG_ENVIRONMENT)
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST PROPERTIES ENVIRONMENT "${ARG_ENVIRONMENT}")
  else()
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST)
  endif()
endfunction()

# mirelva_add_gui_test(<name> SOURCES ... [DEPS ...] [ENVIRONMENT ...])
#   A test program of windows: every case runs on an X server of its own (the xcb platform,
#   with real focus and modality) with a private TMPDIR and XDG_RUNTIME_DIR.
function(mirelva_add_gui_test name)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${PROJECT_SOURCE_DIR}/cmake/run-on-xvfb)
  mirelva_add_test(${name} ${ARGN})
endfunction()
