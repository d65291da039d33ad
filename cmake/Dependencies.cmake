# Third-party libraries. scripts/install-deps installs them; this file only finds them.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(GTest REQUIRED)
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
# and without sanitizers, which only slow it down.
if(NOT TAVREL_SQLITE_PREBUILT OR NOT EXISTS "${TAVREL_SQLITE_PREBUILT}")
  target_compile_definitions(TavrelSQLite PRIVATE ${TAVREL_SQLITE_DEFINITIONS})
  target_compile_options(TavrelSQLite PRIVATE -O2 -w -fno-sanitize=all)
endif()
target_link_libraries(TavrelSQLite INTERFACE Threads::Threads ${CMAKE_DL_LIBS} m)
