# tavrel_library(NAME <target> [DEPS <targets...>] [SOURCES <extra...>] [TEST_DEPS <targets...>])
#
# One static library per folder: every *.cc and *.c of the folder and of its subfolders,
# except *_test.cc, *_test_support.cc, *_fuzz.cc and *_main.cc. A subfolder with a
# CMakeLists.txt of its own is a library of its own and is left out. The unit tests of the
# library (*_test.cc) and their helpers (*_test_support.cc) form one test program named after
# the folder's path (store/ownership: store_ownership_tests; tavrel_test_program). In the fuzz
# build (TAVREL_FUZZ), each <name>_fuzz.cc of the library becomes the libFuzzer program
# fuzz_<name>, linked with the library (see scripts/fuzz).
# GCC 12 reports false positives inside the standard library at -O2 (std::variant and
# std::optional built from initializer lists; std::string copies seen through inlining):
# "maybe-uninitialized", "array-bounds", "restrict", "stringop-overflow", "stringop-overread" and
# "dangling-pointer". Those stay off; the sanitizer pass checks the real thing. So does
# "subobject-linkage", which takes every source of a unity batch for a header (a C++ warning:
# named to the C compiler it is itself an error, so the C sources go without it). The rest of
# -Wall and -Wextra are errors.
set(TAVREL_WARNINGS -Wall -Wextra -Werror -Wno-maybe-uninitialized -Wno-array-bounds
    -Wno-restrict -Wno-stringop-overflow -Wno-stringop-overread -Wno-dangling-pointer
    $<$<COMPILE_LANGUAGE:CXX>:-Wno-subobject-linkage>)
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  # clang (the sanitizer pass and the fuzz targets) needs none of those exceptions.
  set(TAVREL_WARNINGS -Wall -Wextra -Werror)
endif()

# Unity builds (TAVREL_UNITY, on by default): the C++ sources of a library or test program
# that lie in the source tree are compiled in batches, each one generated file that includes
# them (build folder: <folder>/unity/<target>_<n>.cc), so the headers they share are read and
# their templates instantiated once per batch. The batch files name the sources relative to
# the repository root, so they are the same in every clone and the compiler cache serves a
# fresh clone. A batch holds files of one folder and ends after a file whose path hashes to 0
# modulo half TAVREL_UNITY_BATCH (at least half and at most twice that many files): adding or
# removing a file changes its own batch and seldom the next, and the other batches stay
# cached. Names at file scope (also in anonymous namespaces, and those a using-directive
# brings in) must then be unique within a folder; a file that cannot share a batch is marked
# with set_source_files_properties(<file> PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON) before
# the target is made.
option(TAVREL_UNITY "Compile sources in batches (unity builds)" ON)
set(TAVREL_UNITY_BATCH 8 CACHE STRING "Average number of sources per unity batch")

# tavrel_unity_sources(<target> <out-var> <sources...>): the sources to give the target.
function(tavrel_unity_sources target out_var)
  if(NOT TAVREL_UNITY)
    set(${out_var} ${ARGN} PARENT_SCOPE)
    return()
  endif()
  set(kept "")
  set(batched "")
  foreach(src IN LISTS ARGN)
    get_filename_component(src ${src} ABSOLUTE)
    get_source_file_property(skip ${src} SKIP_UNITY_BUILD_INCLUSION)
    file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${src})
    string(FIND "${src}" "${CMAKE_BINARY_DIR}/" generated)
    if(skip OR NOT src MATCHES "\\.cc$" OR rel MATCHES "^\\.\\./" OR generated EQUAL 0)
      list(APPEND kept ${src})
    else()
      list(APPEND batched ${rel})
    endif()
  endforeach()
  list(SORT batched)
  list(LENGTH batched total)
  math(EXPR least "(${TAVREL_UNITY_BATCH} + 1) / 2")
  math(EXPR cap "${TAVREL_UNITY_BATCH} * 2")
  set(index 0)
  set(count 0)
  set(content "")
  set(at 0)
  foreach(rel IN LISTS batched)
    string(APPEND content "#include \"${rel}\"\n")
    math(EXPR count "${count} + 1")
    math(EXPR at "${at} + 1")
    string(MD5 hash ${rel})
    string(SUBSTRING ${hash} 0 6 hash)
    math(EXPR mod "0x${hash} % ${least}")
    # A batch also ends with its folder: the files of one folder share their headers and
    # their test helpers.
    set(folder_ends TRUE)
    if(at LESS total)
      list(GET batched ${at} next)
      get_filename_component(here_dir ${rel} DIRECTORY)
      get_filename_component(next_dir ${next} DIRECTORY)
      if(here_dir STREQUAL next_dir)
        set(folder_ends FALSE)
      endif()
    endif()
    if((mod EQUAL 0 AND count GREATER_EQUAL least) OR count GREATER_EQUAL cap OR folder_ends)
      set(batch ${CMAKE_CURRENT_BINARY_DIR}/unity/${target}_${index}.cc)
      # Written only when its text changes, so an unchanged batch is not rebuilt.
      file(CONFIGURE OUTPUT ${batch} CONTENT "${content}")
      list(APPEND kept ${batch})
      math(EXPR index "${index} + 1")
      set(count 0)
      set(content "")
    endif()
  endforeach()
  set(${out_var} ${kept} PARENT_SCOPE)
endfunction()

# tavrel_static_runtime(<program>): links ICU, libcrypto (see Dependencies.cmake) and the C++
# runtime into the program itself, so that starting it loads no shared library but the C
# library's. The program stays position-independent, so its image keeps address
# randomisation; its relative relocations are packed (DT_RELR, read by the C library's
# loader since glibc 2.36) and the sections nothing refers to are left out, so the loader
# reads and the kernel maps less of it at every start.
# Without TAVREL_STATIC_PROGRAMS, and in the sanitizer and fuzz builds (whose runtimes expect
# the shared C++ library), the program links like any other.
function(tavrel_static_runtime program)
  if(TAVREL_STATIC_PROGRAMS AND NOT TAVREL_SANITIZE AND NOT TAVREL_FUZZ)
    set_target_properties(${program} PROPERTIES TAVREL_STATIC_RUNTIME ON)
    target_link_options(${program} PRIVATE -static-libstdc++ -static-libgcc
                        -Wl,-z,pack-relative-relocs -Wl,--gc-sections)
  endif()
endfunction()

# TavrelTestPaths: the repository's and the build tree's paths for the tests
# (tests/test_paths.h). They live in this one generated file rather than on the test files'
# command lines, which then stay the same in every clone.
configure_file(${CMAKE_CURRENT_LIST_DIR}/test_paths.cc.in ${CMAKE_BINARY_DIR}/generated/test_paths.cc
               @ONLY)
add_library(TavrelTestPaths STATIC ${CMAKE_BINARY_DIR}/generated/test_paths.cc)
target_include_directories(TavrelTestPaths PUBLIC ${CMAKE_SOURCE_DIR})

# TavrelTestPCH: GoogleTest precompiled once for every test program (with tests/test_paths.h,
# which gives the tests the repository's and the build tree's paths). Every test file is
# compiled with the same options as this target (those of tavrel_test_program, and SQLite's
# definitions, which every library carries), so one header serves them all; the compiler
# refuses a header built with other options, and -Winvalid-pch with -Werror makes that an
# error instead of a silent slow build.
# clang (the sanitizer pass) gets no precompiled header: it names the build folder's absolute
# path, inside and on every command that uses it, so the compiler cache could not serve a
# clone in another folder; and at that pass's options it saves only about a tenth of a test
# batch's time. Its test files include the same headers first instead.
set(TAVREL_TEST_PRELUDE gtest/gtest.h gmock/gmock.h string vector optional functional memory
    tests/test_paths.h)
set(TAVREL_TEST_OPTIONS ${TAVREL_WARNINGS} -O1)
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  foreach(header IN LISTS TAVREL_TEST_PRELUDE)
    list(APPEND TAVREL_TEST_OPTIONS "SHELL:-include ${header}")
  endforeach()
else()
  set(prelude "")
  foreach(header IN LISTS TAVREL_TEST_PRELUDE)
    if(header MATCHES "^tests/")
      list(APPEND prelude "\"${header}\"")
    else()
      list(APPEND prelude "<${header}>")
    endif()
  endforeach()
  add_library(TavrelTestPCH OBJECT ${CMAKE_CURRENT_LIST_DIR}/empty.cc)
  target_compile_options(TavrelTestPCH PRIVATE ${TAVREL_TEST_OPTIONS})
  target_include_directories(TavrelTestPCH PRIVATE ${CMAKE_SOURCE_DIR})
  target_link_libraries(TavrelTestPCH PRIVATE TavrelSQLite GTest::gtest GTest::gmock)
  target_precompile_headers(TavrelTestPCH PRIVATE ${prelude})
endif()

# tavrel_test_program(<program> <sources...>): a GoogleTest program. Its code is built at
# -O1: the code under test keeps the build's own optimisation in its libraries, and test code
# full of assertion macros builds a third faster. It uses the shared precompiled header
# (TavrelTestPCH) where there is one.
# CTest runs it as TAVREL_TEST_SHARDS entries, <program>/1 … <program>/N, each running every
# N-th test (GoogleTest's own sharding), so that a long program runs on several cores at once.
set(TAVREL_TEST_SHARDS 4 CACHE STRING "CTest entries per test program")
function(tavrel_test_program program)
  tavrel_unity_sources(${program} sources ${ARGN})
  add_executable(${program} ${sources})
  target_compile_options(${program} PRIVATE ${TAVREL_TEST_OPTIONS})
  target_include_directories(${program} PRIVATE ${CMAKE_SOURCE_DIR})
  target_link_libraries(${program} PRIVATE TavrelTestPaths GTest::gtest GTest::gmock
                        GTest::gtest_main)
  if(TARGET TavrelTestPCH)
    target_precompile_headers(${program} REUSE_FROM TavrelTestPCH)
  endif()
  foreach(shard RANGE 1 ${TAVREL_TEST_SHARDS})
    math(EXPR index "${shard} - 1")
    add_test(NAME ${program}/${shard} COMMAND ${program} --gtest_brief=1)
    set_tests_properties(${program}/${shard} PROPERTIES ENVIRONMENT
                         "GTEST_TOTAL_SHARDS=${TAVREL_TEST_SHARDS};GTEST_SHARD_INDEX=${index}")
  endforeach()
endfunction()

function(tavrel_library)
  cmake_parse_arguments(ARG "" "NAME" "DEPS;SOURCES;TEST_DEPS" ${ARGN})
  file(GLOB_RECURSE lib_sources CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*.cc ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  list(FILTER lib_sources EXCLUDE REGEX
       "_test\\.cc$|_test_support\\.cc$|_fuzz\\.cc$|_main\\.cc$|/testdata/")
  file(GLOB_RECURSE test_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cc
       ${CMAKE_CURRENT_SOURCE_DIR}/*_test_support.cc)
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
  tavrel_unity_sources(${ARG_NAME} lib_sources ${lib_sources} ${ARG_SOURCES})
  add_library(${ARG_NAME} STATIC ${lib_sources})
  target_include_directories(${ARG_NAME} PUBLIC ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR}/generated)
  target_compile_options(${ARG_NAME} PRIVATE ${TAVREL_WARNINGS})
  target_link_libraries(${ARG_NAME} PUBLIC ${ARG_DEPS})
  if(test_sources)
    file(RELATIVE_PATH folder ${CMAKE_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
    string(REGEX REPLACE "[-/]" "_" folder ${folder})
    set(test_target ${folder}_tests)
    tavrel_test_program(${test_target} ${test_sources})
    target_link_libraries(${test_target} PRIVATE ${ARG_NAME} ${ARG_TEST_DEPS})
  endif()
  if(TAVREL_FUZZ)
    foreach(src IN LISTS fuzz_sources)
      get_filename_component(stem ${src} NAME_WE)
      string(REGEX REPLACE "_fuzz$" "" stem ${stem})
      add_executable(fuzz_${stem} ${src})
      # Beside its source's folder in the build tree (scripts/fuzz looks there), also for
      # targets in a library's subfolders.
      get_filename_component(src_dir ${src} DIRECTORY)
      file(RELATIVE_PATH src_rel ${CMAKE_SOURCE_DIR} ${src_dir})
      set_target_properties(fuzz_${stem} PROPERTIES RUNTIME_OUTPUT_DIRECTORY
                                                    ${CMAKE_BINARY_DIR}/${src_rel})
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
  tavrel_unity_sources(${ARG_NAME} prog_sources ${prog_sources})
  add_executable(${ARG_NAME} ${prog_sources})
  target_include_directories(${ARG_NAME} PRIVATE ${CMAKE_SOURCE_DIR})
  target_compile_options(${ARG_NAME} PRIVATE ${TAVREL_WARNINGS})
  target_link_libraries(${ARG_NAME} PRIVATE ${ARG_DEPS})
endfunction()
