# Helpers shared by every folder of the tree.

set_property(GLOBAL PROPERTY LUMET_CORE_SOURCES "")
set_property(GLOBAL PROPERTY LUMET_QT_SOURCES "")
set_property(GLOBAL PROPERTY LUMET_UI_SOURCES "")
set_property(GLOBAL PROPERTY LUMET_PROGRAMS "")

function(_lumet_append prop)
  foreach(f IN LISTS ARGN)
    if(NOT IS_ABSOLUTE ${f})
      set(f ${CMAKE_CURRENT_SOURCE_DIR}/${f})
    endif()
    set_property(GLOBAL APPEND PROPERTY ${prop} ${f})
  endforeach()
endfunction()

# Standard-library-only code: protocol framing, engine, commands, queue, print data, ...
function(lumet_core_sources)
  _lumet_append(LUMET_CORE_SOURCES ${ARGN})
endfunction()

# Qt Core/Network/SerialPort/Gui implementations of the core's interfaces.
function(lumet_qt_sources)
  if(LUMET_WITH_QT)
    _lumet_append(LUMET_QT_SOURCES ${ARGN})
  endif()
endfunction()

# Widgets.
function(lumet_ui_sources)
  if(LUMET_WITH_QT)
    _lumet_append(LUMET_UI_SOURCES ${ARGN})
  endif()
endfunction()

function(lumet_warnings target)
  if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wno-unused-parameter)
  endif()
endfunction()

macro(lumet_make_libraries)
  get_property(_core GLOBAL PROPERTY LUMET_CORE_SOURCES)
  add_library(lumet_core STATIC ${_core})
  target_include_directories(lumet_core PUBLIC ${CMAKE_SOURCE_DIR}/src)
  lumet_warnings(lumet_core)

  if(LUMET_WITH_QT)
    find_package(Qt6 REQUIRED COMPONENTS Core Gui Widgets Network SerialPort Test)
    get_property(_qt GLOBAL PROPERTY LUMET_QT_SOURCES)
    if(_qt)
      add_library(lumet_qt STATIC ${_qt})
      set_target_properties(lumet_qt PROPERTIES AUTOMOC ON)
      target_link_libraries(lumet_qt PUBLIC lumet_core Qt6::Core Qt6::Gui Qt6::Network Qt6::SerialPort)
      lumet_warnings(lumet_qt)
    else()
      add_library(lumet_qt INTERFACE)
      target_link_libraries(lumet_qt INTERFACE lumet_core Qt6::Core Qt6::Gui Qt6::Network Qt6::SerialPort)
    endif()
    get_property(_ui GLOBAL PROPERTY LUMET_UI_SOURCES)
    if(_ui)
      add_library(lumet_ui STATIC ${_ui})
      set_target_properties(lumet_ui PROPERTIES AUTOMOC ON)
      target_link_libraries(lumet_ui PUBLIC lumet_qt Qt6::Widgets)
      lumet_warnings(lumet_ui)
    else()
      add_library(lumet_ui INTERFACE)
      target_link_libraries(lumet_ui INTERFACE lumet_qt Qt6::Widgets)
    endif()
  endif()
endmacro()

# A program folder calls lumet_program(NAME ... SOURCES ... LIBS ...); the executables are
# made after the libraries exist.
function(lumet_program)
  cmake_parse_arguments(P "" "NAME" "SOURCES;LIBS" ${ARGN})
  set(srcs "")
  foreach(f IN LISTS P_SOURCES)
    if(NOT IS_ABSOLUTE ${f})
      set(f ${CMAKE_CURRENT_SOURCE_DIR}/${f})
    endif()
    list(APPEND srcs ${f})
  endforeach()
  set_property(GLOBAL APPEND PROPERTY LUMET_PROGRAMS ${P_NAME})
  set_property(GLOBAL PROPERTY LUMET_PROGRAM_${P_NAME}_SOURCES ${srcs})
  set_property(GLOBAL PROPERTY LUMET_PROGRAM_${P_NAME}_LIBS ${P_LIBS})
endfunction()

macro(lumet_make_programs)
  get_property(_progs GLOBAL PROPERTY LUMET_PROGRAMS)
  foreach(p IN LISTS _progs)
    get_property(_s GLOBAL PROPERTY LUMET_PROGRAM_${p}_SOURCES)
    get_property(_l GLOBAL PROPERTY LUMET_PROGRAM_${p}_LIBS)
    add_executable(${p} ${_s})
    if(LUMET_WITH_QT)
      set_target_properties(${p} PROPERTIES AUTOMOC ON)
    endif()
    target_link_libraries(${p} PRIVATE ${_l})
    lumet_warnings(${p})
  endforeach()
endmacro()

# One GoogleTest program per source folder:
#   lumet_add_test(NAME test_engine SOURCES a_test.cpp ... LIBS lumet_core LABELS unit [GUI])
# GUI programs start a QApplication on the offscreen platform before the tests run;
# QT programs start a QCoreApplication.
function(lumet_add_test)
  cmake_parse_arguments(T "GUI;QT" "NAME" "SOURCES;LIBS;LABELS" ${ARGN})
  if(T_GUI)
    set(main ${CMAKE_SOURCE_DIR}/tests/support/gui_main.cpp)
    list(APPEND T_LIBS Qt6::Widgets Qt6::Test)
  elseif(T_QT)
    set(main ${CMAKE_SOURCE_DIR}/tests/support/qt_main.cpp)
    list(APPEND T_LIBS Qt6::Core Qt6::Test)
  else()
    set(main ${CMAKE_SOURCE_DIR}/tests/support/plain_main.cpp)
  endif()
  if(NOT TARGET lumet_test_support)
    add_library(lumet_test_support STATIC ${CMAKE_SOURCE_DIR}/tests/support/test_support.cpp)
    target_include_directories(lumet_test_support PUBLIC ${CMAKE_SOURCE_DIR}/tests/support)
    target_link_libraries(lumet_test_support PUBLIC GTest::gtest)
  endif()
  add_executable(${T_NAME} ${T_SOURCES} ${main})
  target_include_directories(${T_NAME} PRIVATE ${CMAKE_SOURCE_DIR}/tests/support)
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} lumet_test_support GTest::gtest GTest::gmock)
  target_compile_definitions(${T_NAME} PRIVATE
    LUMET_SOURCE_DIR="${CMAKE_SOURCE_DIR}" LUMET_BINARY_DIR="${CMAKE_BINARY_DIR}")
  if(T_GUI OR T_QT)
    set_target_properties(${T_NAME} PROPERTIES AUTOMOC ON)
  endif()
  lumet_warnings(${T_NAME})
  if(NOT T_LABELS)
    set(T_LABELS unit)
  endif()
  gtest_discover_tests(${T_NAME}
    DISCOVERY_MODE PRE_TEST
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
    PROPERTIES LABELS "${T_LABELS}" TIMEOUT 600)
endfunction()

# A source folder that needs no special rules calls lumet_glob_sources(): its *.cpp go to
# lumet_core, *_qt.cpp to lumet_qt and *_ui.cpp to lumet_ui.
function(lumet_glob_sources)
  file(GLOB all CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  foreach(f IN LISTS all)
    if(f MATCHES "_qt\\.cpp$")
      lumet_qt_sources(${f})
    elseif(f MATCHES "_ui\\.cpp$")
      lumet_ui_sources(${f})
    else()
      lumet_core_sources(${f})
    endif()
  endforeach()
endfunction()

# A test folder that needs no special rules calls lumet_glob_tests(<dir>): *_test.cpp form the
# program test_<dir> over lumet_core; *_qttest.cpp form test_<dir>_qt (a QCoreApplication,
# lumet_qt); *_guitest.cpp form test_<dir>_gui (offscreen QApplication, lumet_ui).
function(lumet_glob_tests dir)
  file(GLOB unit CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  file(GLOB qt CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_qttest.cpp)
  file(GLOB gui CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_guitest.cpp)
  if(unit)
    lumet_add_test(NAME test_${dir} SOURCES ${unit} LIBS lumet_core LABELS unit)
  endif()
  if(qt AND LUMET_WITH_QT)
    lumet_add_test(NAME test_${dir}_qt SOURCES ${qt} LIBS lumet_qt LABELS unit QT)
  endif()
  if(gui AND LUMET_WITH_QT)
    lumet_add_test(NAME test_${dir}_gui SOURCES ${gui} LIBS lumet_ui LABELS gui GUI)
  endif()
endfunction()

# Compiles every name.revision.txt of a folder of text scripts into <output folder> as
# name.revision.scc at build time, through lumet-scriptc:
#   lumet_compile_scripts(<text folder> <output folder> [TARGET <name>])
# The target (default lumet_scripts_<folder name>) is part of ALL; give it to add_dependencies
# when something needs the compiled scripts before it runs.
function(lumet_compile_scripts textDir outDir)
  cmake_parse_arguments(S "" "TARGET" "" ${ARGN})
  if(NOT IS_ABSOLUTE ${textDir})
    set(textDir ${CMAKE_CURRENT_SOURCE_DIR}/${textDir})
  endif()
  if(NOT S_TARGET)
    get_filename_component(leaf ${textDir} NAME)
    set(S_TARGET lumet_scripts_${leaf})
  endif()
  file(GLOB texts CONFIGURE_DEPENDS ${textDir}/*.txt)
  set(outputs "")
  foreach(txt IN LISTS texts)
    get_filename_component(name ${txt} NAME)
    if(NOT name MATCHES "^(.+\\.[0-9]+)\\.txt$")
      message(FATAL_ERROR "${txt}: a text script is named name.revision.txt")
    endif()
    set(scc ${outDir}/${CMAKE_MATCH_1}.scc)
    add_custom_command(OUTPUT ${scc}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${outDir}
      COMMAND lumet-scriptc -o ${outDir} ${txt}
      DEPENDS ${txt} lumet-scriptc
      COMMENT "Compiling script ${name}"
      VERBATIM)
    list(APPEND outputs ${scc})
  endforeach()
  add_custom_target(${S_TARGET} ALL DEPENDS ${outputs})
endfunction()
