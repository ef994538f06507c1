# Helpers shared by the folder CMakeLists files.

# Adds a source folder when it has a CMakeLists.txt of its own.
function(zix_add_folder folder)
  if(EXISTS "${CMAKE_SOURCE_DIR}/${folder}/CMakeLists.txt")
    add_subdirectory(${folder})
  endif()
endfunction()

# A static library made of every .cpp in the calling folder.
function(zix_static_library name)
  file(GLOB sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC "${CMAKE_SOURCE_DIR}")
endfunction()

# One test program per test folder, made of every .cpp in it, run by CTest.
function(zix_test_folder name)
  file(GLOB sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE ${ARGN} GTest::gmock GTest::gtest_main)
  target_include_directories(${name} PRIVATE "${CMAKE_SOURCE_DIR}")
  # Test code needs no heavy optimisation or full debug information, and
  # every test file includes the same framework headers: these keep the
  # build of the tests short.
  target_compile_options(${name} PRIVATE -O1 -g1)
  target_precompile_headers(${name} PRIVATE <gtest/gtest.h> <gmock/gmock.h> <algorithm> <cstring>
                            <functional> <map> <memory> <string> <vector>)
  add_test(NAME ${name} COMMAND ${name} --gtest_brief=1
           WORKING_DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}")
  set_tests_properties(${name} PROPERTIES
    ENVIRONMENT "TZ=Asia/Tehran;QT_QPA_PLATFORM=offscreen;ZIX_TEST_DATA=${CMAKE_CURRENT_SOURCE_DIR}/data")
endfunction()
