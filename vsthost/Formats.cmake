# Bank and program files, the stored plug-in state record and the plug-in list file: byte-level
# readers and writers that need no loaded plug-in. Included by vsthost/CMakeLists.txt after the
# library target mirelva_vsthost is defined.
target_sources(mirelva_vsthost PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/BankFile.cpp
  ${CMAKE_CURRENT_LIST_DIR}/StateRecord.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PluginList.cpp)

mirelva_add_test(vsthost_format_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/BankFileTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/tests/StateRecordTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/tests/PluginListTest.cpp
  DEPS mirelva::vsthost)

# The file readers and writers use the platform's file and text helpers.
target_link_libraries(mirelva_vsthost PUBLIC mirelva::platform)
