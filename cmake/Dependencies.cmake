# Third-party libraries. scripts/install-deps installs them; this file only finds them.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(GTest REQUIRED)

# ICU and libcrypto: the targets ICU::uc, ICU::i18n, ICU::data and OpenSSL::Crypto are made
# here, before the find modules run (which then only check the versions and leave existing
# targets alone). Each links the shared library, except into a program that sets the
# property TAVREL_STATIC_RUNTIME (tavrel_static_runtime() in TavrelTargets.cmake): there it
# links the static archive. Every run of `tavrel` and `tavrel-mcp` needs these libraries, and
# loading them as shared objects costs about as much as everything else the program does
# when it starts (the dynamic loader's symbol relocations); tests and benchmarks keep the
# shared ones, which build faster and smaller.
option(TAVREL_STATIC_PROGRAMS "Link ICU, libcrypto and the C++ runtime statically into the programs" ON)
set(TAVREL_STATIC_RUNTIME_USED "$<BOOL:$<TARGET_PROPERTY:TAVREL_STATIC_RUNTIME>>")
foreach(name icudata icuuc icui18n crypto)
  find_library(TAVREL_${name}_SHARED NAMES ${name})
  find_library(TAVREL_${name}_STATIC NAMES lib${name}.a)
  if(NOT TAVREL_${name}_SHARED)
    message(FATAL_ERROR "lib${name} not found: run scripts/install-deps")
  endif()
  if(NOT TAVREL_${name}_STATIC)
    set(TAVREL_STATIC_PROGRAMS OFF)
  endif()
endforeach()
find_path(TAVREL_ICU_INCLUDE unicode/utypes.h)
find_path(TAVREL_OPENSSL_INCLUDE openssl/evp.h)
set(tavrel_static "${TAVREL_STATIC_RUNTIME_USED}")
set(tavrel_shared "$<NOT:${tavrel_static}>")
if(NOT TAVREL_STATIC_PROGRAMS)
  set(tavrel_static "0")
  set(tavrel_shared "1")
endif()
foreach(target ICU::data ICU::uc ICU::i18n)
  add_library(${target} INTERFACE IMPORTED)
  set_target_properties(${target} PROPERTIES INTERFACE_INCLUDE_DIRECTORIES "${TAVREL_ICU_INCLUDE}")
endforeach()
target_link_libraries(ICU::data INTERFACE "$<${tavrel_shared}:${TAVREL_icudata_SHARED}>")
# The three ICU archives need each other, so they are linked as one group, wherever the
# first library that needs ICU asks for it.
target_link_libraries(ICU::uc INTERFACE "$<${tavrel_shared}:${TAVREL_icuuc_SHARED}>"
                      "$<${tavrel_static}:-Wl,--start-group>" "$<${tavrel_static}:${TAVREL_icui18n_STATIC}>"
                      "$<${tavrel_static}:${TAVREL_icuuc_STATIC}>" "$<${tavrel_static}:${TAVREL_icudata_STATIC}>"
                      "$<${tavrel_static}:-Wl,--end-group>" ${CMAKE_DL_LIBS} Threads::Threads)
target_link_libraries(ICU::i18n INTERFACE "$<${tavrel_shared}:${TAVREL_icui18n_SHARED}>" ICU::uc)
add_library(OpenSSL::Crypto INTERFACE IMPORTED)
set_target_properties(OpenSSL::Crypto PROPERTIES INTERFACE_INCLUDE_DIRECTORIES "${TAVREL_OPENSSL_INCLUDE}")
target_link_libraries(OpenSSL::Crypto INTERFACE "$<${tavrel_shared}:${TAVREL_crypto_SHARED}>"
                      "$<${tavrel_static}:${TAVREL_crypto_STATIC}>" ${CMAKE_DL_LIBS} Threads::Threads)
find_package(ICU 72 REQUIRED COMPONENTS uc i18n data)
find_package(OpenSSL REQUIRED COMPONENTS Crypto)
find_package(CURL 7.68 REQUIRED)
pkg_check_modules(B2 REQUIRED IMPORTED_TARGET libb2)
if(TAVREL_BENCH)
  find_package(benchmark REQUIRED)
endif()

# SQLite: one amalgamation, compiled here with our options. The system's libsqlite3 is
# never linked: two copies in one process break each other's POSIX locks.
set(TAVREL_DEPS_DIR "$ENV{TAVREL_DEPS_DIR}")
if(NOT TAVREL_DEPS_DIR)
  set(TAVREL_DEPS_DIR /var/cache/tavrel-deps)
endif()
set(TAVREL_SQLITE_DIR ${TAVREL_DEPS_DIR}/sqlite)
if(NOT EXISTS ${TAVREL_SQLITE_DIR}/sqlite3.c)
  message(FATAL_ERROR "SQLite amalgamation not found in ${TAVREL_SQLITE_DIR}: run scripts/install-deps")
endif()
# TAVREL_SQLITE_PREBUILT names a library already compiled from the same amalgamation with
# the same options (the sanitizer pass reuses the plain pass's), so it is compiled once.
set(TAVREL_SQLITE_PREBUILT "" CACHE FILEPATH "A compiled libTavrelSQLite.a to reuse")
if(TAVREL_SQLITE_PREBUILT AND EXISTS "${TAVREL_SQLITE_PREBUILT}")
  add_library(TavrelSQLite STATIC IMPORTED GLOBAL)
  set_target_properties(TavrelSQLite PROPERTIES IMPORTED_LOCATION "${TAVREL_SQLITE_PREBUILT}")
  target_include_directories(TavrelSQLite SYSTEM INTERFACE ${TAVREL_SQLITE_DIR})
else()
  add_library(TavrelSQLite STATIC ${TAVREL_SQLITE_DIR}/sqlite3.c)
  target_include_directories(TavrelSQLite SYSTEM PUBLIC ${TAVREL_SQLITE_DIR})
endif()
set(TAVREL_SQLITE_DEFINITIONS
  SQLITE_THREADSAFE=1
  SQLITE_ENABLE_FTS3
  SQLITE_ENABLE_FTS3_PARENTHESIS
  SQLITE_ENABLE_FTS4
  SQLITE_ENABLE_FTS5
  SQLITE_ENABLE_MATH_FUNCTIONS
  SQLITE_ENABLE_COLUMN_METADATA
  SQLITE_ENABLE_DBSTAT_VTAB
  SQLITE_MAX_ATTACHED=125
  SQLITE_DEFAULT_FOREIGN_KEYS=0
  SQLITE_DQS=0)
target_compile_definitions(TavrelSQLite INTERFACE ${TAVREL_SQLITE_DEFINITIONS})
# The amalgamation is third-party code: build it optimised and without our warnings,
# and without sanitizers, which only slow it down. SQLite keeps no count of the memory it
# holds (nothing here reads one or sets a heap limit), so that its allocations take no
# lock: reading a large schema, which every command that opens the app database does
# first, allocates thousands of times.
if(NOT TAVREL_SQLITE_PREBUILT OR NOT EXISTS "${TAVREL_SQLITE_PREBUILT}")
  target_compile_definitions(TavrelSQLite PRIVATE ${TAVREL_SQLITE_DEFINITIONS}
                             SQLITE_DEFAULT_MEMSTATUS=0)
  target_compile_options(TavrelSQLite PRIVATE -O2 -w -fno-sanitize=all)
endif()
target_link_libraries(TavrelSQLite INTERFACE Threads::Threads ${CMAKE_DL_LIBS} m)
