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

# norvanta_test(<name> SOURCES ... [LIBS ...] [GUI])
# A GUI test binary brings its own main that creates the QApplication; it runs offscreen.
function(norvanta_test name)
  if(NOT NORVANTA_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "GUI" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  if(ARG_GUI)
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest Qt6::Test)
  else()
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main)
  endif()
  norvanta_warnings(${name})
  target_compile_definitions(${name} PRIVATE NORVANTA_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
                                             NORVANTA_BINARY_DIR="${CMAKE_BINARY_DIR}")
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen;LANG=C.UTF-8"
               TIMEOUT 300)
endfunction()
