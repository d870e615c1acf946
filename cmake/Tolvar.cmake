# Shared build helpers: sanitizers, fuzz targets and test suites.

# What every test's environment adds: with the sanitizers, the leaks that
# system libraries keep are suppressed.
set(TOLVAR_TEST_ENVIRONMENT)
if(TOLVAR_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
  set(TOLVAR_TEST_ENVIRONMENT "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/support/lsan.supp")
endif()

if(TOLVAR_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "TOLVAR_FUZZ needs clang: configure with -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
  add_custom_target(fuzzers)
endif()

# Precompiled headers, each compiled once by a host target and reused by the
# targets compiled with the same flags: the suites' (GoogleTest and the
# standard library, tests/support), the Qt suites' (Qt Widgets as well) and
# the Qt faces' (Qt Widgets and the standard library). A target whose flags
# differ from its host's (QT_NO_KEYWORDS, say) sets DISABLE_PRECOMPILE_HEADERS,
# or gcc warns and parses the headers again.
set(TOLVAR_STD_HEADERS
  <algorithm> <array> <atomic> <charconv> <chrono> <condition_variable> <cstdint>
  <cstring> <deque> <filesystem> <fstream> <functional> <map> <memory> <mutex>
  <optional> <set> <sstream> <string> <string_view> <thread> <utility> <vector>)
set(TOLVAR_SUITE_HEADERS <gtest/gtest.h> <gmock/gmock.h> ${TOLVAR_STD_HEADERS})
set(TOLVAR_QT_HEADERS
  <QApplication> <QCheckBox> <QComboBox> <QDialog> <QGroupBox> <QHBoxLayout>
  <QHeaderView> <QLabel> <QLineEdit> <QListWidget> <QMenu> <QPainter> <QPixmap>
  <QPlainTextEdit> <QProcess> <QPushButton> <QSpinBox> <QString> <QTabWidget>
  <QTableWidget> <QTemporaryDir> <QTimer> <QVBoxLayout> <QWidget>)
# A host needs a source of its own.
set(TOLVAR_EMPTY_SOURCE ${PROJECT_BINARY_DIR}/precompiled_headers.cpp)
file(CONFIGURE OUTPUT ${TOLVAR_EMPTY_SOURCE} CONTENT "")

# Test code is compiled with -Og, in half the time of -O2, and with line
# tables only (-g1: a backtrace names files, lines and functions), in three
# quarters of the time of full debugging information; what it tests keeps the
# build type's. A Debug build has everything.
function(tolvar_test_compile_options target)
  target_compile_options(${target} PRIVATE "$<$<CONFIG:RelWithDebInfo,Release>:-Og;-g1>")
endfunction()

# Whether one of the libraries brings Qt Widgets (and its flags) along.
function(tolvar_links_qt_widgets result)
  set(found OFF)
  foreach(library ${ARGN})
    if(library STREQUAL "Qt6::Widgets")
      set(found ON)
    elseif(TARGET ${library} AND NOT library MATCHES "::")
      get_target_property(interface ${library} INTERFACE_LINK_LIBRARIES)
      if(interface)
        tolvar_links_qt_widgets(found ${interface})
      endif()
    endif()
    if(found)
      break()
    endif()
  endforeach()
  set(${result} ${found} PARENT_SCOPE)
endfunction()

function(tolvar_reuse_test_headers name)
  tolvar_test_compile_options(${name})
  tolvar_links_qt_widgets(qt ${ARGN})
  if(qt AND TARGET tolvar_qt_test_main)
    target_precompile_headers(${name} REUSE_FROM tolvar_qt_test_main)
  else()
    target_precompile_headers(${name} REUSE_FROM tolvar_suite_headers)
  endif()
endfunction()

# tolvar_reuse_qt_headers(TARGET): a library of Qt Widgets.
function(tolvar_reuse_qt_headers target)
  if(NOT TARGET tolvar_qt_headers)
    add_library(tolvar_qt_headers OBJECT ${TOLVAR_EMPTY_SOURCE})
    target_link_libraries(tolvar_qt_headers PRIVATE Qt6::Widgets)
    target_precompile_headers(tolvar_qt_headers PRIVATE ${TOLVAR_STD_HEADERS} ${TOLVAR_QT_HEADERS})
  endif()
  target_precompile_headers(${target} REUSE_FROM tolvar_qt_headers)
endfunction()

# tolvar_test(NAME SOURCES a.cpp b.cpp LIBS lib1 lib2)
# A GoogleTest suite; faces run on Qt's offscreen platform.
function(tolvar_test name)
  if(NOT TOLVAR_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} tolvar_test_main GTest::gmock)
  tolvar_reuse_test_headers(${name} ${T_LIBS})
  set(environment QT_QPA_PLATFORM=offscreen TOLVAR_TEST_DATA=${CMAKE_CURRENT_SOURCE_DIR}/tests/data ${TOLVAR_TEST_ENVIRONMENT})
  gtest_discover_tests(${name}
    DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES
    PROPERTIES ENVIRONMENT "${environment}")
endfunction()

# A folder with clang's fuzzer/FuzzedDataProvider.h alone (clang's include
# folder would bring clang's own standard headers to gcc), or empty.
function(tolvar_fuzzer_headers result)
  file(GLOB found /usr/lib/llvm-*/lib/clang/*/include/fuzzer/FuzzedDataProvider.h)
  set(folder)
  if(found)
    list(GET found 0 header)
    set(folder ${PROJECT_BINARY_DIR}/fuzzer_headers)
    file(COPY ${header} DESTINATION ${folder}/fuzzer)
  endif()
  set(${result} ${folder} PARENT_SCOPE)
endfunction()

# tolvar_fuzzer(NAME SOURCES a.cpp LIBS lib1)
# A libFuzzer target with TOLVAR_FUZZ. With the suites, the same source
# is a test that replays the empty input and the kept inputs
# (fuzz/seeds/NAME beside it), so that a target never falls behind the code.
function(tolvar_fuzzer name)
  cmake_parse_arguments(F "" "" "SOURCES;LIBS" ${ARGN})
  if(TOLVAR_FUZZ)
    add_executable(${name} ${F_SOURCES})
    target_link_libraries(${name} PRIVATE ${F_LIBS})
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    add_dependencies(fuzzers ${name})
  elseif(TOLVAR_TESTS)
    # libFuzzer's FuzzedDataProvider.h comes with clang's runtime, which
    # the suites do not need: a target that uses it is replayed where it is.
    foreach(source ${F_SOURCES})
      file(READ ${source} text)
      if(text MATCHES "fuzzer/FuzzedDataProvider.h")
        tolvar_fuzzer_headers(provider)
        if(NOT provider)
          message(STATUS "${name}: not replayed with the suites (no fuzzer/FuzzedDataProvider.h; clang's runtime has it)")
          return()
        endif()
      endif()
    endforeach()
    add_executable(${name} ${F_SOURCES} ${PROJECT_SOURCE_DIR}/tests/support/fuzz_replay_main.cpp)
    target_link_libraries(${name} PRIVATE ${F_LIBS})
    if(provider)
      target_include_directories(${name} SYSTEM PRIVATE ${provider})
    endif()
    tolvar_test_compile_options(${name})
    set(seeds ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/seeds/${name})
    if(NOT EXISTS ${seeds})
      set(seeds)
    endif()
    add_test(NAME ${name}_replay COMMAND ${name} ${seeds})
    set_tests_properties(${name}_replay PROPERTIES
      ENVIRONMENT "QT_QPA_PLATFORM=offscreen;${TOLVAR_TEST_ENVIRONMENT}")
  endif()
endfunction()

# tolvar_ansi_data_file(TARGET SOURCE file.xml [NAME name])
# Lays a UTF-8 data file of the repository beside the programs in code page
# 932 with CR LF, rebuilt whenever the source changes.
function(tolvar_ansi_data_file target)
  cmake_parse_arguments(D "" "SOURCE;NAME" "" ${ARGN})
  get_filename_component(source ${D_SOURCE} ABSOLUTE)
  if(NOT D_NAME)
    get_filename_component(D_NAME ${D_SOURCE} NAME)
  endif()
  set(output ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/${D_NAME})
  add_custom_command(OUTPUT ${output}
    COMMAND ${PROJECT_SOURCE_DIR}/scripts/ansi-data-file.sh ${source} ${output}
    DEPENDS ${source} ${PROJECT_SOURCE_DIR}/scripts/ansi-data-file.sh
    COMMENT "Laying ${D_NAME} beside the programs in code page 932")
  target_sources(${target} PRIVATE ${output})
endfunction()

# tolvar_qt_test(NAME SOURCES a.cpp LIBS lib1)
# A GoogleTest suite of a Qt face, run with the shared Qt test main
# (tests/support), which can also keep pictures of widgets.
function(tolvar_qt_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  tolvar_test(${name} SOURCES ${T_SOURCES} LIBS ${T_LIBS} tolvar_qt_test_main tolvar_screenshots Qt6::Widgets)
endfunction()

# A shared component library keeps the static libraries it is built from
# (platform, its core) to itself: a program links those as well, and two
# exported copies of one symbol would have the library use the program's.
function(tolvar_private_archives target)
  target_link_options(${target} PRIVATE "LINKER:--exclude-libs,ALL")
endfunction()
