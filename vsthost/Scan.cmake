# The plug-in folder scan and its tests. Included at the end of vsthost/CMakeLists.txt, after the
# library and the test plug-ins are defined.
target_sources(mirelva_vsthost PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/PluginScan.cpp)

# Two plug-ins only the scan needs, built from the scan test's own source: a shell with 45
# sub-plug-ins and one whose entry point never returns.
function(vsthost_scan_test_plugin name)
  add_library(${name} MODULE ${CMAKE_CURRENT_SOURCE_DIR}/tests/PluginScanTest.cpp)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_compile_definitions(${name} PRIVATE ${ARGN})
  target_link_libraries(${name} PRIVATE mirelva::warnings)
  set_target_properties(${name} PROPERTIES PREFIX "" LIBRARY_OUTPUT_DIRECTORY
                                           ${VSTHOST_TEST_PLUGIN_DIR} CXX_VISIBILITY_PRESET hidden)
endfunction()
vsthost_scan_test_plugin(tp_scan_shell45 SCAN_TEST_PLUGIN_SHELL=45)
vsthost_scan_test_plugin(tp_scan_hang SCAN_TEST_PLUGIN_HANG)

mirelva_add_test(vsthost_scan_tests
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tests/PluginScanTest.cpp
  DEPS mirelva::vsthost
  # Debian's plug-ins are also check-loaded in the test process; they keep memory after unloading.
  ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0")
target_compile_definitions(vsthost_scan_tests PRIVATE
                           VSTHOST_TEST_PLUGIN_DIR="${VSTHOST_TEST_PLUGIN_DIR}")
add_dependencies(vsthost_scan_tests tp_gain tp_synth tp_crash tp_throw tp_no_entry tp_scan_shell45
                 tp_scan_hang)
