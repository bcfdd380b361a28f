# Helpers shared by every folder of the tree.

# Warnings are errors in our own code only.
function(norvanta_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Werror -Wno-missing-field-initializers)
endfunction()

# norvanta_library(<name> SOURCES ... [LIBS ...])
function(norvanta_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_LIBS})
  norvanta_warnings(${name})
endfunction()

# norvanta_test(<name> SOURCES ... [LIBS ...] [GUI] [ALONE <gtest filter>])
# A GUI test binary brings its own main that creates the QApplication; it runs offscreen.
# ALONE names the tests that CTest runs with no other test beside them (RUN_SERIAL): tests
# that drive a real program with real keys and wait on its windows' timing.
function(norvanta_test name)
  if(NOT NORVANTA_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "GUI" "ALONE" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  if(ARG_GUI)
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest Qt6::Test)
  else()
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main)
  endif()
  norvanta_warnings(${name})
  target_compile_definitions(${name} PRIVATE NORVANTA_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
                                             NORVANTA_BINARY_DIR="${CMAKE_BINARY_DIR}")
  if(ARG_ALONE)
    gtest_discover_tests(${name}
      DISCOVERY_MODE PRE_TEST
      TEST_FILTER "-${ARG_ALONE}"
      WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
      PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen;LANG=C.UTF-8"
                 TIMEOUT 300)
    gtest_discover_tests(${name}
      DISCOVERY_MODE PRE_TEST
      TEST_FILTER "${ARG_ALONE}"
      WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
      PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen;LANG=C.UTF-8"
                 TIMEOUT 300 RUN_SERIAL TRUE)
  else()
    gtest_discover_tests(${name}
      DISCOVERY_MODE PRE_TEST
      WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
      PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen;LANG=C.UTF-8"
                 TIMEOUT 300)
  endif()
endfunction()

# norvanta_folder_library(<name> [LIBS ...]): one library of every .cpp/.h in this folder
# (not in subfolders), so that adding a unit needs no edit of the build files.
function(norvanta_folder_library name)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  norvanta_library(${name} SOURCES ${sources} LIBS ${ARG_LIBS})
endfunction()

# norvanta_folder_tests(<name> [GUI] [LIBS ...]): one test program of every .cpp/.h in tests/.
function(norvanta_folder_tests name)
  cmake_parse_arguments(ARG "GUI" "ALONE" "LIBS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.h)
  set(alone)
  if(ARG_ALONE)
    set(alone ALONE ${ARG_ALONE})
  endif()
  if(ARG_GUI)
    norvanta_test(${name} GUI SOURCES ${sources} LIBS ${ARG_LIBS} ${alone})
  else()
    norvanta_test(${name} SOURCES ${sources} LIBS ${ARG_LIBS} ${alone})
  endif()
endfunction()
