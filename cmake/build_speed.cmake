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
# header of them. A file that includes the generated test paths header is left out of the
# batches, so that only it misses the cache in another clone.
function(halvo_speed_up target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "NO_UNITY" "" "PCH")
  if(HALVO_UNITY AND NOT arg_NO_UNITY)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${HALVO_UNITY_BATCH}
      UNITY_BUILD_MODE BATCH)
    # GCC takes every file included into a batch for a header and then warns that a coroutine
    # frame of a file-local type has internal linkage; the warning says nothing of the sources.
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
      target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
    endif()
    get_target_property(sources ${target} SOURCES)
    get_target_property(source_dir ${target} SOURCE_DIR)
    foreach(source IN LISTS sources)
      if(NOT IS_ABSOLUTE "${source}")
        set(source "${source_dir}/${source}")
      endif()
      if(source MATCHES "\\.cpp$" AND EXISTS "${source}")
        file(STRINGS "${source}" path_lines REGEX "halvo_test_paths\\.h" LIMIT_COUNT 1)
        if(path_lines)
          set_source_files_properties("${source}" TARGET_DIRECTORY ${target}
            PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
        endif()
      endif()
    endforeach()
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

# The tests' own code (fixtures, scripted servers, assertions) compiles at -O1 in the default
# build, which takes about a third less time than -O2; the code under test is in the libraries
# and keeps its own flags. Benchmarks keep -O2: their reference code is measured. Sibling calls
# stay on as at -O2: a coroutine's symmetric transfer is a tail call, and the tests' own
# coroutines must resume one another in constant stack as the product's do.
function(halvo_test_code)
  halvo_lean_debug_info()
  add_compile_options($<$<CONFIG:RelWithDebInfo>:-O1> $<$<CONFIG:RelWithDebInfo>:-foptimize-sibling-calls>)
endfunction()
