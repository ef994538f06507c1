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
  zix_compile_together(${name})
endfunction()

# Most of a library file's compile time goes to the headers it shares with
# the folder's other files, so the files are compiled several to a unit.
function(zix_compile_together name)
  set_target_properties(${name} PROPERTIES UNITY_BUILD ON
                        UNITY_BUILD_BATCH_SIZE ${ZIX_LIBRARY_UNITY_BATCH})
  # Inside a unit the files are included, and the compiler then takes a
  # class of a header whose members use a file's anonymous namespace for
  # one that other files could see.
  target_compile_options(${name} PRIVATE -Wno-subobject-linkage)
endfunction()

# Library files compiled together in one unit (0: the whole folder at once).
set(ZIX_LIBRARY_UNITY_BATCH 8 CACHE STRING "Library files compiled together in one unit")

# Test files compiled together in one unit (0: the whole folder at once).
set(ZIX_TEST_UNITY_BATCH 8 CACHE STRING "Test files compiled together in one unit")

# What every test file is compiled with, and the framework and library
# headers every test file includes. Qt asks the programs that link it for
# position-independent code (-fPIC), and a precompiled header made without
# it does not fit them: every test file is compiled so.
set(ZIX_TEST_COMPILE_OPTIONS -O1 -g1 -fPIC)
set(ZIX_TEST_PRECOMPILED_HEADERS <gtest/gtest.h> <gmock/gmock.h> <algorithm> <cstring>
  <functional> <map> <memory> <string> <vector>)

# The test programs' precompiled header, compiled once and used by each of
# them, instead of the same header once per program. A program whose flags
# the header does not fit compiles without it, slowly, with a warning
# (-Winvalid-pch) in the build's output.
function(zix_test_precompiled_headers)
  set(source "${CMAKE_CURRENT_BINARY_DIR}/zix_test_precompiled_headers.cpp")
  # Written only when its text changes: a file written anew at every
  # configure is newer than its object, which then builds again.
  file(CONFIGURE OUTPUT "${source}" CONTENT "// The test programs' precompiled header is built beside this file.\n")
  add_library(zix_test_precompiled_headers OBJECT "${source}")
  target_link_libraries(zix_test_precompiled_headers PRIVATE GTest::gmock GTest::gtest_main)
  target_compile_options(zix_test_precompiled_headers PRIVATE ${ZIX_TEST_COMPILE_OPTIONS} -Wno-subobject-linkage)
  target_precompile_headers(zix_test_precompiled_headers PRIVATE ${ZIX_TEST_PRECOMPILED_HEADERS})
endfunction()

# One test program per test folder, made of every .cpp in it, run by CTest:
#   zix_test_folder(<program> [WINDOWS] [SHARDS <count>] <libraries>...)
# WINDOWS: the program's files include the window headers, which go into a
# precompiled header of its own beside the framework headers.
# A program with SHARDS is run as that many CTest entries, each running its
# share of the tests (GoogleTest's sharding), so that ctest -j runs a long
# program's tests side by side; every test still runs, once.
function(zix_test_folder name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "WINDOWS" "SHARDS" "")
  file(GLOB sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE ${arg_UNPARSED_ARGUMENTS} GTest::gmock GTest::gtest_main)
  target_include_directories(${name} PRIVATE "${CMAKE_SOURCE_DIR}")
  # Test code needs no heavy optimisation or full debug information, and
  # every test file includes the same framework headers: these keep the
  # build of the tests short. The framework headers are compiled once for
  # all test programs (zix_test_precompiled_headers).
  target_compile_options(${name} PRIVATE ${ZIX_TEST_COMPILE_OPTIONS})
  if(arg_WINDOWS)
    target_precompile_headers(${name} PRIVATE ${ZIX_TEST_PRECOMPILED_HEADERS} ${ZIX_QT_PRECOMPILED_HEADERS})
  else()
    target_precompile_headers(${name} REUSE_FROM zix_test_precompiled_headers)
  endif()
  # Compiling a test file costs mostly what every file repeats (loading the
  # framework's precompiled header, instantiating its templates), so test
  # files are compiled several to a unit. A file whose file-local names clash
  # with another file's of the folder is kept apart (zix_test_files_apart).
  set_target_properties(${name} PROPERTIES UNITY_BUILD ON
                        UNITY_BUILD_BATCH_SIZE ${ZIX_TEST_UNITY_BATCH})
  # Inside a unit the files are included, and the compiler then takes a test
  # fixture in an anonymous namespace for one declared in a header.
  target_compile_options(${name} PRIVATE -Wno-subobject-linkage)
  set(environment "TZ=Asia/Tehran;QT_QPA_PLATFORM=offscreen;ZIX_TEST_DATA=${CMAKE_CURRENT_SOURCE_DIR}/data")
  if(NOT arg_SHARDS OR arg_SHARDS LESS 2)
    add_test(NAME ${name} COMMAND ${name} --gtest_brief=1
             WORKING_DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}")
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "${environment}")
    return()
  endif()
  math(EXPR last "${arg_SHARDS} - 1")
  foreach(shard RANGE ${last})
    add_test(NAME ${name}.${shard} COMMAND ${name} --gtest_brief=1
             WORKING_DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}")
    # A sharded program is a long one: CTest, which without the times of an
    # earlier run starts the tests in the order given, starts these first.
    set_tests_properties(${name}.${shard} PROPERTIES COST 1000 ENVIRONMENT
      "${environment};GTEST_TOTAL_SHARDS=${arg_SHARDS};GTEST_SHARD_INDEX=${shard}")
  endforeach()
endfunction()

# The sanitizer build exists to run the tests: a program that no test runs
# (a program of the run folder, the sample data builder) is left out of its
# default build and made there only when asked for by name.
function(zix_program_outside_tests target)
  if(ZIX_SANITIZE)
    set_target_properties(${target} PROPERTIES EXCLUDE_FROM_ALL ON)
  endif()
endfunction()

# The Qt headers that the window headers of platform/ui pull in, with the
# application and the timer most window tests add. Parsing them is close to
# half the compile time of a window file, and the window libraries and
# window tests compile file by file, so a target with several such files
# compiles them once, into its precompiled header.
set(ZIX_QT_PRECOMPILED_HEADERS
  <QAbstractScrollArea> <QApplication> <QCheckBox> <QColor> <QComboBox> <QFontComboBox>
  <QFrame> <QImage> <QLabel> <QLineEdit> <QMenu> <QPixmap> <QPlainTextEdit> <QPointer>
  <QPrinter> <QProgressBar> <QPushButton> <QRadioButton> <QRect> <QRegion> <QScrollArea>
  <QSpinBox> <QStackedWidget> <QString> <QStringList> <QSystemTrayIcon> <QTextBrowser>
  <QTimer> <QToolButton> <QTreeWidget> <QWidget>)

# Adds the Qt headers above to a target's precompiled header.
function(zix_precompile_qt_headers target)
  target_precompile_headers(${target} PRIVATE ${ZIX_QT_PRECOMPILED_HEADERS})
endfunction()

# Library files of the calling folder compiled each on its own, outside the
# shared units, for the same reason as test files below: the file-local
# names of a file clash with another file's of its folder.
function(zix_library_files_apart)
  set_source_files_properties(${ARGN} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
endfunction()

# Test files of the calling folder compiled each on its own, outside the
# shared units: their file-local names (in anonymous namespaces) clash with
# another file's of the same folder. Which files share a unit shifts as files
# are added, so a file is listed here when it clashes with any other file of
# its folder; ZIX_TEST_UNITY_BATCH=0 compiles each folder as one unit and so
# shows every clash.
function(zix_test_files_apart)
  set_source_files_properties(${ARGN} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
endfunction()

# The seeded fuzz tests of a test program (tests/support/ReaderFuzz.h, the
# suite ReaderFuzz) each run as a CTest entry of their own, which a failure
# names, and are left out of the program's other entries.
function(zix_reader_fuzz_tests program)
  foreach(name ${ARGN})
    add_test(NAME reader_fuzz.${name} COMMAND ${program} --gtest_brief=1 --gtest_filter=ReaderFuzz.${name}
             WORKING_DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}")
    set_tests_properties(reader_fuzz.${name} PROPERTIES ENVIRONMENT
      "TZ=Asia/Tehran;QT_QPA_PLATFORM=offscreen;ZIX_TEST_DATA=${CMAKE_CURRENT_SOURCE_DIR}/data")
  endforeach()
  foreach(entry ${program} ${program}.utc)
    if(TEST ${entry})
      set_property(TEST ${entry} APPEND PROPERTY ENVIRONMENT "GTEST_FILTER=-ReaderFuzz.*")
    endif()
  endforeach()
endfunction()
