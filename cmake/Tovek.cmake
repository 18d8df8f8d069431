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
    set(helpers $<TARGET_OBJECTS:${folder}_test_helpers>)
  endif()
  if(plain)
    add_executable(${folder}_tests ${plain} ${helpers})
    target_link_libraries(${folder}_tests PRIVATE test_support ${ARG_DEPS})
    target_include_directories(${folder}_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
    gtest_discover_tests(${folder}_tests DISCOVERY_MODE PRE_TEST
      WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}
      PROPERTIES LABELS "${folder}")
  endif()
  if(withdb)
    add_executable(${folder}_dbtests ${withdb} ${helpers})
    target_link_libraries(${folder}_dbtests PRIVATE test_support ${ARG_DEPS})
    target_include_directories(${folder}_dbtests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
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
