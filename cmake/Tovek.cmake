# Helpers that keep each folder's CMakeLists.txt to a line or two: a folder's
# sources are picked up by glob, so adding a unit needs no edit here.

# tovek_library(<name> [DEPS <targets>...])
# One static library of every .cpp/.h below the current folder.
function(tovek_library name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  add_library(${name} STATIC ${srcs})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  tovek_pch(${name} LIBRARY)
endfunction()

# Test programs' own code is compiled without optimisation: it is more than half of the build's
# units, and the optimiser takes a third to a half of each one's compile time (measured: a clean
# build needed 12% less processor time), while what the tests exercise, the libraries they link,
# keeps the build type's flags. -DTOVEK_OPTIMIZE_TESTS=ON optimises them too.
option(TOVEK_OPTIMIZE_TESTS "Optimise the test programs' own code as the build type says" OFF)
function(tovek_test_code target)
  if(NOT TOVEK_OPTIMIZE_TESTS)
    target_compile_options(${target} PRIVATE $<$<NOT:$<CONFIG:Debug>>:-O0>)
  endif()
endfunction()

# tovek_tests(<folder> [DEPS <targets>...])
# *_test.cpp files become <folder>_tests; *_dbtest.cpp files become <folder>_dbtests,
# which need the throwaway database cluster (the "pgcluster" fixture).
function(tovek_tests folder)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE plain CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  file(GLOB_RECURSE withdb CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_dbtest.cpp)
  file(GLOB_RECURSE helperSources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/support/*.cpp)
  # The folder's helpers are compiled once and linked into both programs.
  set(helpers)
  if(helperSources)
    add_library(${folder}_test_helpers OBJECT ${helperSources})
    target_link_libraries(${folder}_test_helpers PUBLIC test_support ${ARG_DEPS})
    target_include_directories(${folder}_test_helpers PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
    tovek_pch(${folder}_test_helpers TEST)
    tovek_test_code(${folder}_test_helpers)
    set(helpers $<TARGET_OBJECTS:${folder}_test_helpers>)
  endif()
  if(plain)
    add_executable(${folder}_tests ${plain} ${helpers})
    target_link_libraries(${folder}_tests PRIVATE test_support ${ARG_DEPS})
    target_include_directories(${folder}_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
    tovek_pch(${folder}_tests TEST)
    tovek_test_code(${folder}_tests)
    gtest_discover_tests(${folder}_tests DISCOVERY_MODE PRE_TEST
      WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}
      PROPERTIES LABELS "${folder}")
  endif()
  if(withdb)
    add_executable(${folder}_dbtests ${withdb} ${helpers})
    target_link_libraries(${folder}_dbtests PRIVATE test_support ${ARG_DEPS})
    target_include_directories(${folder}_dbtests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
    tovek_pch(${folder}_dbtests TEST)
    tovek_test_code(${folder}_dbtests)
    gtest_discover_tests(${folder}_dbtests DISCOVERY_MODE PRE_TEST
      WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}
      PROPERTIES ENVIRONMENT "${TOVEK_DB_ENV}"
                 FIXTURES_REQUIRED pgcluster RESOURCE_LOCK pgcluster_db
                 LABELS "${folder};db")
  endif()
endfunction()

# Adds every immediate subfolder that has a CMakeLists.txt (tests and tools grow by folder).
function(tovek_add_subdirs)
  file(GLOB dirs LIST_DIRECTORIES true CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*)
  foreach(dir ${dirs})
    get_filename_component(name ${dir} NAME)
    if(IS_DIRECTORY ${dir} AND EXISTS ${dir}/CMakeLists.txt AND NOT name STREQUAL "support")
      add_subdirectory(${dir})
    endif()
  endforeach()
endfunction()

# Precompiled headers. Nearly every unit parses the same Qt headers (and every test unit
# GoogleTest's too), which costs more than the unit's own code; each list below is compiled
# once and reused by every target of its kind. A precompiled header is only valid for units
# compiled with the same code generation options (Qt makes all of them position independent)
# and with at least the macros it was made with, and the test programs do not share all of
# theirs (QtTest defines its macros with each program's own folders): so each list is made
# by a target of its own that has only the macros every target of its kind has.
# They are off by default: measured on this project's build machines (8 cores, GCC 12), a clean
# build with them took 537 s against 269 s without, as loading the large precompiled header into
# each unit costs more than parsing the headers it holds. With ccache they cost more still: each
# clean build makes the precompiled header anew, and the units that use it are never found in
# the cache. -DTOVEK_PCH=ON turns them on for compilers and machines where they pay.
set(pch_default OFF)
option(TOVEK_PCH "Precompile the common Qt and GoogleTest headers" ${pch_default})
set(TOVEK_PCH_LIBRARY
    <QByteArray> <QDateTime> <QDir> <QFile> <QFileInfo> <QList> <QMap> <QObject>
    <QRegularExpression> <QString> <QStringList> <QVariant> <QWidget>
    <algorithm> <functional> <memory> <optional> <vector>)
set(TOVEK_PCH_TEST ${TOVEK_PCH_LIBRARY}
    <QApplication> <QTemporaryDir> <gmock/gmock.h> <gtest/gtest.h>)

if(TOVEK_PCH)
  file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/pch/pch_host.cpp
       CONTENT "// Only the precompiled headers of this target are used.\n")
  add_library(tovek_pch_library OBJECT ${CMAKE_BINARY_DIR}/pch/pch_host.cpp)
  target_link_libraries(tovek_pch_library PRIVATE Qt6::Widgets)
  target_precompile_headers(tovek_pch_library PRIVATE ${TOVEK_PCH_LIBRARY})
  add_library(tovek_pch_test OBJECT ${CMAKE_BINARY_DIR}/pch/pch_host.cpp)
  target_link_libraries(tovek_pch_test PRIVATE Qt6::Widgets GTest::gtest GTest::gmock)
  target_precompile_headers(tovek_pch_test PRIVATE ${TOVEK_PCH_TEST})
endif()

# tovek_pch(<target> LIBRARY|TEST)
# Gives the target the precompiled headers of its kind.
function(tovek_pch target kind)
  if(NOT TOVEK_PCH)
    return()
  endif()
  string(TOLOWER ${kind} kind)
  target_precompile_headers(${target} REUSE_FROM tovek_pch_${kind})
endfunction()

# Where both are asked for, ccache gives up on units that use a precompiled header unless told
# that the header's macros and time macros need not be hashed (its content still is).
if(CMAKE_CXX_COMPILER_LAUNCHER MATCHES "ccache" AND TOVEK_PCH)
  set(CMAKE_CXX_COMPILER_LAUNCHER
      ${CMAKE_COMMAND} -E env CCACHE_SLOPPINESS=pch_defines,time_macros
      ${CMAKE_CXX_COMPILER_LAUNCHER})
endif()

# lld links the test programs, with their debug information, in under half the time of the
# default linker; it is used where it is installed (scripts/install-deps installs it).
include(CheckLinkerFlag)
check_linker_flag(CXX -fuse-ld=lld TOVEK_HAVE_LLD)
if(TOVEK_HAVE_LLD)
  add_link_options(-fuse-ld=lld)
endif()
