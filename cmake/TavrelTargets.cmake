# tavrel_library(NAME <target> [DEPS <targets...>] [SOURCES <extra...>] [TEST_DEPS <targets...>])
#
# One static library per folder: every *.cc and *.c of the folder and of its subfolders,
# except *_test.cc, *_fuzz.cc and *_main.cc. A subfolder with a CMakeLists.txt of its own is
# a library of its own and is left out. The unit tests of the library (*_test.cc) form one
# test program named after the folder's path (store/ownership: store_ownership_tests), linked
# with GoogleTest and registered with CTest. In the fuzz build (TAVREL_FUZZ), each
# <name>_fuzz.cc of the library becomes the libFuzzer program fuzz_<name>, linked with the
# library (see scripts/fuzz).
# GCC 12 reports false positives inside the standard library at -O2 (std::variant and
# std::optional built from initializer lists; std::string copies seen through inlining):
# "maybe-uninitialized", "array-bounds", "restrict", "stringop-overflow", "stringop-overread" and
# "dangling-pointer". Those stay off; the sanitizer pass checks the real thing. The rest of
# -Wall and -Wextra are errors.
set(TAVREL_WARNINGS -Wall -Wextra -Werror -Wno-maybe-uninitialized -Wno-array-bounds
    -Wno-restrict -Wno-stringop-overflow -Wno-stringop-overread -Wno-dangling-pointer)
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  # Only the fuzz build uses clang; GCC's warnings are the gate.
  set(TAVREL_WARNINGS -Wall -Wextra -Wno-unknown-warning-option)
endif()

function(tavrel_library)
  cmake_parse_arguments(ARG "" "NAME" "DEPS;SOURCES;TEST_DEPS" ${ARGN})
  file(GLOB_RECURSE lib_sources CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*.cc ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  list(FILTER lib_sources EXCLUDE REGEX "_test\\.cc$|_fuzz\\.cc$|_main\\.cc$|/testdata/")
  file(GLOB_RECURSE test_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cc)
  set(fuzz_sources "")
  if(TAVREL_FUZZ)
    file(GLOB_RECURSE fuzz_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_fuzz.cc)
  endif()
  # Leave out the subfolders that are libraries of their own.
  file(GLOB_RECURSE own_lists CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*/CMakeLists.txt)
  foreach(own_list IN LISTS own_lists)
    get_filename_component(own_folder ${own_list} DIRECTORY)
    foreach(kind lib_sources test_sources fuzz_sources)
      set(kept "")
      foreach(src IN LISTS ${kind})
        string(FIND "${src}" "${own_folder}/" at)
        if(NOT at EQUAL 0)
          list(APPEND kept ${src})
        endif()
      endforeach()
      set(${kind} ${kept})
    endforeach()
  endforeach()
  if(NOT lib_sources AND NOT ARG_SOURCES)
    set(lib_sources ${CMAKE_SOURCE_DIR}/cmake/empty.cc)
  endif()
  add_library(${ARG_NAME} STATIC ${lib_sources} ${ARG_SOURCES})
  target_include_directories(${ARG_NAME} PUBLIC ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR}/generated)
  target_compile_options(${ARG_NAME} PRIVATE ${TAVREL_WARNINGS})
  target_link_libraries(${ARG_NAME} PUBLIC ${ARG_DEPS})
  if(test_sources)
    file(RELATIVE_PATH folder ${CMAKE_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
    string(REGEX REPLACE "[-/]" "_" folder ${folder})
    set(test_target ${folder}_tests)
    add_executable(${test_target} ${test_sources})
    target_compile_options(${test_target} PRIVATE ${TAVREL_WARNINGS})
    target_link_libraries(${test_target} PRIVATE ${ARG_NAME} ${ARG_TEST_DEPS}
                          GTest::gtest GTest::gmock GTest::gtest_main)
    # Every test file includes GoogleTest; compile it once per test program.
    target_precompile_headers(${test_target} PRIVATE <gtest/gtest.h> <gmock/gmock.h> <string>
                              <vector> <optional> <functional> <memory>)
    target_compile_definitions(${test_target} PRIVATE
      TAVREL_SOURCE_DIR="${CMAKE_SOURCE_DIR}" TAVREL_BINARY_DIR="${CMAKE_BINARY_DIR}")
    add_test(NAME ${test_target} COMMAND ${test_target} --gtest_brief=1)
  endif()
  if(TAVREL_FUZZ)
    foreach(src IN LISTS fuzz_sources)
      get_filename_component(stem ${src} NAME_WE)
      string(REGEX REPLACE "_fuzz$" "" stem ${stem})
      add_executable(fuzz_${stem} ${src})
      target_compile_options(fuzz_${stem} PRIVATE ${TAVREL_WARNINGS})
      target_link_libraries(fuzz_${stem} PRIVATE ${ARG_NAME} ${ARG_TEST_DEPS})
      target_link_options(fuzz_${stem} PRIVATE -fsanitize=fuzzer)
      add_dependencies(fuzzers fuzz_${stem})
    endforeach()
  endif()
endfunction()

# tavrel_program(NAME <program> DEPS <targets...>): a program from <folder>/*.cc.
function(tavrel_program)
  cmake_parse_arguments(ARG "" "NAME" "DEPS" ${ARGN})
  file(GLOB prog_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cc)
  list(FILTER prog_sources EXCLUDE REGEX "_test\\.cc$")
  add_executable(${ARG_NAME} ${prog_sources})
  target_include_directories(${ARG_NAME} PRIVATE ${CMAKE_SOURCE_DIR})
  target_compile_options(${ARG_NAME} PRIVATE ${TAVREL_WARNINGS})
  target_link_libraries(${ARG_NAME} PRIVATE ${ARG_DEPS})
endfunction()
