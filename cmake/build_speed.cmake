# Build speed: a compiler cache, a fast linker, precompiled headers and unity batches.
#
# Contract: none of these changes what is built or what it does. Every own target keeps its
# sources; HALVO_PCH=OFF and HALVO_UNITY=OFF give a build where each file compiles on its own
# (scripts/fuzz makes that build, so a missing include still fails somewhere).
#
# The cache is shared between clones: a clone in another folder must hit it. ccache rewrites
# absolute paths under the clone's root on the command line (base_dir) and leaves the working
# folder out of the hash (hash_dir false); an absolute path inside a -D value is never rewritten,
# so no own target may define one (tests/test_paths.h.in carries the tests' paths instead).

option(HALVO_PCH "Precompile the heavy common headers of each own target" ON)
option(HALVO_UNITY "Compile each own target in unity batches" ON)
set(HALVO_UNITY_BATCH 32 CACHE STRING "Source files per unity batch of an own target")

find_program(HALVO_CCACHE ccache)
if(HALVO_CCACHE AND NOT CMAKE_CXX_COMPILER_LAUNCHER)
  # The precompiled header sloppiness is what ccache's manual asks for with PCH; the include
  # file times are left out so that a fresh checkout (new mtimes) still hits.
  set(HALVO_CCACHE_LAUNCHER /usr/bin/env
    CCACHE_BASEDIR=${CMAKE_SOURCE_DIR}
    CCACHE_NOHASHDIR=1
    CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
    ${HALVO_CCACHE})
  set(CMAKE_C_COMPILER_LAUNCHER ${HALVO_CCACHE_LAUNCHER})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${HALVO_CCACHE_LAUNCHER})
  message(STATUS "Compiler cache: ${HALVO_CCACHE}")
  # ccache's manual: with GCC, a precompiled header named by -include needs -fpch-preprocess.
  if(HALVO_PCH AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    add_compile_options(-fpch-preprocess)
  endif()
endif()

# mold, else lld, else the default linker. The test programs link Qt, OpenSSL, SQLite and every
# own library, so the linker is a visible part of an incremental build.
include(CheckLinkerFlag)
foreach(linker mold lld)
  check_linker_flag(CXX "-fuse-ld=${linker}" HALVO_LINKER_${linker})
  if(HALVO_LINKER_${linker})
    add_link_options(-fuse-ld=${linker})
    message(STATUS "Linker: ${linker}")
    break()
  endif()
endforeach()

# The headers every own C++ target parses again and again.
set(HALVO_PCH_STD <algorithm> <array> <cstdint> <cstring> <functional> <limits> <map> <memory>
  <mutex> <optional> <span> <string> <string_view> <utility> <vector>)
set(HALVO_PCH_QT_CORE <QByteArray> <QHash> <QJsonArray> <QJsonDocument> <QJsonObject> <QJsonValue>
  <QList> <QObject> <QPointer> <QSet> <QString> <QStringList> <QTimer> <QUrl> <QVariant>)
set(HALVO_PCH_QT_NETWORK <QNetworkAccessManager> <QNetworkReply> <QNetworkRequest> <QSslCertificate>
  <QSslConfiguration> <QWebSocket>)
set(HALVO_PCH_QT_GUI <QGuiApplication> <QImage> <QQmlEngine> <QQuickItem> <QQuickWindow>)
set(HALVO_PCH_TEST <gtest/gtest.h>)

# The headers of the ahead-of-time compiled QML (what qmlcachegen's files include).
set(HALVO_PCH_QML <cmath> <limits> <type_traits> <QtCore/qdatetime.h> <QtCore/qobject.h> <QtCore/qstring.h>
  <QtCore/qstringlist.h> <QtCore/qurl.h> <QtCore/qvariant.h> <QtQml/qjsengine.h> <QtQml/qjsprimitivevalue.h>
  <QtQml/qjsvalue.h> <QtQml/qqmlcomponent.h> <QtQml/qqmlcontext.h> <QtQml/qqmlengine.h> <QtQml/qqmlprivate.h>)

# halvo_speed_up(target [NO_UNITY] [PCH header...]): unity batches for the target's C++ files
# (unless NO_UNITY: a target of generated sources) and, where headers are named, one precompiled
# header of them. Call it after the target has all its sources.
#
# The batches are written here rather than by CMake's UNITY_BUILD, whose batch files include each
# source by its absolute path: that path is in the text the compiler reads, so a clone in another
# folder never hit the cache for a batch. Ours include each source by its path relative to the
# batch's folder under the build folder, which is the same in every clone. A batched source stays
# in the target as a header (HEADER_FILE_ONLY), so AUTOMOC and IDEs still see it. Left out of the
# batches: a file that includes the generated test paths header (so that only it misses the cache
# in another clone), one marked SKIP_UNITY_BUILD_INCLUSION, one with its own compile options or
# definitions, and anything outside the source tree (generated files).
function(halvo_speed_up target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "NO_UNITY" "" "PCH")
  if(HALVO_UNITY AND NOT arg_NO_UNITY)
    # GCC takes every file included into a batch for a header and then warns that a coroutine
    # frame of a file-local type has internal linkage; the warning says nothing of the sources.
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
      target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
    endif()
    get_target_property(sources ${target} SOURCES)
    get_target_property(source_dir ${target} SOURCE_DIR)
    set(batched)
    foreach(source IN LISTS sources)
      if(NOT IS_ABSOLUTE "${source}")
        set(source "${source_dir}/${source}")
      endif()
      cmake_path(NORMAL_PATH source)
      if(NOT source MATCHES "\\.cpp$" OR NOT EXISTS "${source}")
        continue()
      endif()
      cmake_path(IS_PREFIX CMAKE_SOURCE_DIR "${source}" in_tree)
      cmake_path(IS_PREFIX CMAKE_BINARY_DIR "${source}" in_build)
      if(NOT in_tree OR in_build)
        continue()
      endif()
      set(own_flags)
      foreach(property SKIP_UNITY_BUILD_INCLUSION COMPILE_OPTIONS COMPILE_DEFINITIONS COMPILE_FLAGS)
        get_source_file_property(value "${source}" TARGET_DIRECTORY ${target} ${property})
        if(value)
          set(own_flags ON)
        endif()
      endforeach()
      file(STRINGS "${source}" path_lines REGEX "halvo_test_paths\\.h" LIMIT_COUNT 1)
      if(NOT own_flags AND NOT path_lines)
        list(APPEND batched "${source}")
      endif()
    endforeach()
    set(batch_dir "${CMAKE_BINARY_DIR}/unity/${target}")
    list(LENGTH batched count)
    set(index 0)
    set(batch 0)
    while(index LESS count)
      set(content "/* Unity batch ${batch} of ${target}, written by cmake/build_speed.cmake. */\n")
      set(taken 0)
      while(index LESS count AND taken LESS HALVO_UNITY_BATCH)
        list(GET batched ${index} source)
        file(RELATIVE_PATH relative "${batch_dir}" "${source}")
        string(APPEND content "#include \"${relative}\"\n")
        math(EXPR index "${index} + 1")
        math(EXPR taken "${taken} + 1")
      endwhile()
      # Rewritten only when its text changes, so a new configure rebuilds nothing.
      set(batch_file "${batch_dir}/batch_${batch}.cpp")
      set(old "")
      if(EXISTS "${batch_file}")
        file(READ "${batch_file}" old)
      endif()
      if(NOT old STREQUAL content)
        file(WRITE "${batch_file}" "${content}")
      endif()
      target_sources(${target} PRIVATE "${batch_file}")
      math(EXPR batch "${batch} + 1")
    endwhile()
    if(batched)
      set_source_files_properties(${batched} TARGET_DIRECTORY ${target} PROPERTIES HEADER_FILE_ONLY ON)
    endif()
  endif()
  if(HALVO_PCH AND arg_PCH)
    target_precompile_headers(${target} PRIVATE ${arg_PCH})
  endif()
endfunction()

# Variable tracking at -O2 costs about a third of a test file's compile time and serves only
# the values a debugger shows inside optimised code; lines, types and frames stay. Called by the
# benchmark folder and the QML module's folder (generated code) for all their targets.
function(halvo_lean_debug_info)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    add_compile_options(-fno-var-tracking-assignments)
  endif()
endfunction()

# Code nobody steps through in a debugger (the tests' and the benchmarks' own) keeps line tables
# and function frames (-g1: backtraces and sanitizer reports still name file and line) and drops
# the types and locals of full debug information, about a tenth of a test file's compile time
# and half of its object's size. The libraries under test keep the build type's -g.
function(halvo_line_tables_only)
  add_compile_options($<$<CONFIG:RelWithDebInfo>:-g1>)
endfunction()

# The tests' own code (fixtures, scripted servers, assertions) compiles at -O1 in the default
# build, which takes about a third less time than -O2; the code under test is in the libraries
# and keeps its own flags. Benchmarks keep -O2: their reference code is measured. Sibling calls
# stay on as at -O2: a coroutine's symmetric transfer is a tail call, and the tests' own
# coroutines must resume one another in constant stack as the product's do.
function(halvo_test_code)
  halvo_lean_debug_info()
  halvo_line_tables_only()
  add_compile_options($<$<CONFIG:RelWithDebInfo>:-O1> $<$<CONFIG:RelWithDebInfo>:-foptimize-sibling-calls>)
endfunction()
