# Helpers shared by every folder's CMakeLists.txt.

# velka_library(<name> SOURCES ... [DEPS ...] [PKG ...])
# One static library per source folder. DEPS are other targets (public); PKG are
# pkg-config module names linked privately.
function(velka_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;PRIVATE_DEPS;PKG" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
  foreach(mod IN LISTS ARG_PKG)
    string(MAKE_C_IDENTIFIER "PKG_${mod}" var)
    pkg_check_modules(${var} REQUIRED IMPORTED_TARGET ${mod})
    target_link_libraries(${name} PRIVATE PkgConfig::${var})
  endforeach()
endfunction()

# velka_test(<name> SOURCES ... [DEPS ...] [GUI] [SEPARATE files...])
# One GoogleTest executable; every test case becomes its own ctest entry so `ctest -j` spreads them.
# Without GUI the executable gets a QCoreApplication main; with GUI a QApplication on the
# offscreen platform.
#
# With VELKA_UNITY_BUILD (the default) the executable's files are compiled a few at a time in one
# translation unit: most of a test file's compile time goes to the headers and templates every
# file of the folder shares. Files of one folder then must not declare the same names at file
# scope (an anonymous namespace's helpers, `using` declarations and directives, imported QML
# plugins); a file that does is listed under SEPARATE and compiled on its own.
function(velka_test name)
  cmake_parse_arguments(ARG "GUI" "TIMEOUT" "SOURCES;DEPS;SEPARATE" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  # A test file's own code is set-up and assertions; the code it tests keeps its libraries'
  # optimisation. -O1 compiles these files about a fifth faster than -O2, a few minutes of a
  # cold build on two cores.
  if(CMAKE_BUILD_TYPE MATCHES "^(RelWithDebInfo|Release)$" AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${name} PRIVATE -O1)
  endif()
  if(VELKA_UNITY_BUILD)
    set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 4)
    # GCC takes a test file's fixture in an anonymous namespace for one declared in a header once
    # the file is included in a batch, and warns about every test of it.
    target_compile_options(${name} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
    foreach(file IN LISTS ARG_SEPARATE)
      get_filename_component(file ${file} ABSOLUTE)
      set_source_files_properties(${file} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    endforeach()
  endif()
  if(ARG_GUI)
    target_link_libraries(${name} PRIVATE velka_test_main_gui)
  else()
    target_link_libraries(${name} PRIVATE velka_test_main)
  endif()
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} velka_test_support GTest::gtest GTest::gmock)
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT ${ARG_TIMEOUT} ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endfunction()

# Keeps the names of `deps` that are targets already defined (folders are added in dependency
# order, and a folder without sources defines no target yet).
function(velka_existing_targets out)
  set(found)
  foreach(dep IN LISTS ARGN)
    if(TARGET ${dep} OR dep MATCHES "::")
      list(APPEND found ${dep})
    endif()
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

# velka_folder_library(<name> [DEPS ...] [PRIVATE_DEPS ...] [PKG ...])
# The library of the current source folder: every .cpp/.h directly in it. Nothing is defined
# while the folder has no .cpp file.
function(velka_folder_library name)
  cmake_parse_arguments(ARG "" "" "DEPS;PRIVATE_DEPS;PKG" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  file(GLOB headers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  if(NOT sources)
    return()
  endif()
  velka_existing_targets(deps ${ARG_DEPS})
  velka_existing_targets(private_deps ${ARG_PRIVATE_DEPS})
  velka_library(${name} SOURCES ${sources} ${headers} DEPS ${deps} PRIVATE_DEPS ${private_deps} PKG ${ARG_PKG})
endfunction()

# velka_folder_test(<name> [DEPS ...] [GUI] [TIMEOUT s] [SEPARATE files...])
# The test executable of the current tests folder: every .cpp directly in it.
function(velka_folder_test name)
  cmake_parse_arguments(ARG "GUI" "TIMEOUT" "DEPS;SEPARATE" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  if(NOT sources)
    return()
  endif()
  velka_existing_targets(deps ${ARG_DEPS})
  set(gui)
  if(ARG_GUI)
    set(gui GUI)
  endif()
  set(timeout)
  if(ARG_TIMEOUT)
    set(timeout TIMEOUT ${ARG_TIMEOUT})
  endif()
  velka_test(${name} SOURCES ${sources} DEPS ${deps} ${gui} ${timeout} SEPARATE ${ARG_SEPARATE})
endfunction()

# Every target defined in `dir` and the folders below it.
function(velka_targets_below out dir)
  get_property(found DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(subdir IN LISTS subdirs)
    velka_targets_below(below ${subdir})
    list(APPEND found ${below})
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

# Qt compiles every QML file into a C++ file of its own, each in a namespace of its own, and most of
# their compile time goes to the Qt headers they all include: with VELKA_UNITY_BUILD a target's
# compiled QML files are compiled a few at a time in one translation unit (its other files as they
# are). Called once every folder has been added.
function(velka_batch_compiled_qml)
  if(NOT VELKA_UNITY_BUILD)
    return()
  endif()
  velka_targets_below(targets ${PROJECT_SOURCE_DIR})
  foreach(target IN LISTS targets)
    get_target_property(sources ${target} SOURCES)
    if(NOT sources)
      continue()
    endif()
    set(compiled)
    set(others)
    foreach(source IN LISTS sources)
      if(source MATCHES "^\\$<")
        continue()
      elseif(source MATCHES "/\\.rcc/qmlcache/.+_(qml|js|mjs)\\.cpp$")
        list(APPEND compiled ${source})
      else()
        list(APPEND others ${source})
      endif()
    endforeach()
    if(compiled)
      set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
      if(others)
        set_source_files_properties(${others} TARGET_DIRECTORY ${target} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
      endif()
    endif()
  endforeach()
endfunction()

# Every program and library of ours is compiled with the same warnings, and with
# VELKA_WARNINGS_AS_ERRORS (the test command sets it) a warning fails the build. Called once every
# folder has been added, so targets defined with plain add_executable/add_library get them too.
function(velka_warnings)
  velka_targets_below(targets ${PROJECT_SOURCE_DIR})
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(NOT type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY)$")
      continue()
    endif()
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wno-unused-parameter
      $<$<BOOL:${VELKA_WARNINGS_AS_ERRORS}>:-Werror>)
  endforeach()
endfunction()

# The libraries whose usage requirements `target` compiles with: what it links and, through them,
# what they link publicly. `out_names` gets the linked names this folder cannot see as targets
# (pkg-config's imported targets belong to the folder that looked them up).
function(velka_link_closure out out_names target)
  set(seen)
  set(found)
  set(names)
  get_target_property(queue ${target} LINK_LIBRARIES)
  if(NOT queue)
    set(queue)
  endif()
  while(queue)
    list(POP_FRONT queue item)
    # Expressions name what is only linked ($<LINK_ONLY:...>, Qt's resource objects) or
    # optional.
    if(item MATCHES "^\\$<" OR item IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${item})
    if(NOT TARGET ${item})
      # Qt's modules add no options or macros but their own names.
      if(item MATCHES "::" AND NOT item MATCHES "^Qt6::")
        list(APPEND names ${item})
      endif()
      continue()
    endif()
    get_target_property(aliased ${item} ALIASED_TARGET)
    if(aliased)
      list(APPEND queue ${aliased})
      continue()
    endif()
    list(APPEND found ${item})
    get_target_property(links ${item} INTERFACE_LINK_LIBRARIES)
    if(links)
      list(APPEND queue ${links})
    endif()
  endwhile()
  set(${out} ${found} PARENT_SCOPE)
  set(${out_names} ${names} PARENT_SCOPE)
endfunction()

# Precompiles cmake/PrecompiledHeaders.h once per group of our targets that compile alike, and
# lets the group's targets reuse it. GCC takes a precompiled header only where the options and
# macros it was built with still hold (else the build fails under -Werror), so a group shares its
# targets' own options and what their libraries add (pkg-config's -pthread), and the header is
# built by a target of its own with just these: Qt Test gives every target that links it macros
# naming its own folders. Test programs and their support libraries get GoogleTest's headers
# too. Called once every folder has been added.
function(velka_precompiled_headers)
  if(NOT VELKA_PRECOMPILED_HEADERS)
    return()
  endif()
  velka_targets_below(targets ${PROJECT_SOURCE_DIR})
  set(keys)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    # Qt's embedded resources are data compiled as C++: nothing to gain, and their sources are
    # not known when the build is generated.
    if(NOT type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|OBJECT_LIBRARY)$" OR target MATCHES "_resources_[0-9]+$")
      continue()
    endif()
    get_target_property(sources ${target} SOURCES)
    if(NOT sources MATCHES "\\.(cpp|cxx)(;|$)")
      continue()
    endif()
    get_target_property(options ${target} COMPILE_OPTIONS)
    get_target_property(definitions ${target} COMPILE_DEFINITIONS)
    velka_link_closure(closure unseen ${target})
    set(inherited_options)
    set(inherited_definitions)
    set(qt OFF)
    set(gtest OFF)
    foreach(item IN LISTS closure)
      if(item STREQUAL "Qt6::Core")
        set(qt ON)
      elseif(item MATCHES "^GTest::")
        set(gtest ON)
      endif()
      get_target_property(value ${item} INTERFACE_COMPILE_OPTIONS)
      if(value)
        list(APPEND inherited_options ${value})
      endif()
      get_target_property(value ${item} INTERFACE_COMPILE_DEFINITIONS)
      if(value)
        # Qt's modules announce themselves and Qt Test names the target's folders; no header we
        # precompile looks at these.
        list(FILTER value EXCLUDE REGEX "^QT_[A-Z]+_LIB$|^QT_TESTCASE_")
        list(APPEND inherited_definitions ${value})
      endif()
    endforeach()
    foreach(list inherited_options inherited_definitions unseen)
      list(SORT ${list})
      list(REMOVE_DUPLICATES ${list})
    endforeach()
    string(MD5 key "${options}|${definitions}|${inherited_options}|${inherited_definitions}|${unseen}|${qt}|${gtest}")
    if(NOT key IN_LIST keys)
      list(APPEND keys ${key})
      set(members_${key})
      set(like_${key} ${target})
      set(options_${key} "${inherited_options}")
      set(definitions_${key} "${inherited_definitions}")
      set(qt_${key} ${qt})
      set(gtest_${key} ${gtest})
    endif()
    list(APPEND members_${key} ${target})
  endforeach()
  set(index 0)
  foreach(key IN LISTS keys)
    # A target alone in its group (Qt's generated code of one QML module) has a file or two: its
    # header would take about as long to build as it saves.
    list(LENGTH members_${key} count)
    if(count LESS 2)
      continue()
    endif()
    math(EXPR index "${index} + 1")
    set(creator velka_precompiled_headers_${index})
    add_library(${creator} OBJECT ${PROJECT_SOURCE_DIR}/cmake/PrecompiledHeaders.cpp)
    set_target_properties(${creator} PROPERTIES AUTOMOC OFF)
    foreach(property COMPILE_OPTIONS COMPILE_DEFINITIONS)
      get_target_property(value ${like_${key}} ${property})
      if(value)
        set_property(TARGET ${creator} PROPERTY ${property} "${value}")
      endif()
    endforeach()
    target_compile_options(${creator} PRIVATE ${options_${key}})
    target_compile_definitions(${creator} PRIVATE ${definitions_${key}})
    set(header PrecompiledHeaders.h)
    if(qt_${key})
      target_link_libraries(${creator} PRIVATE Qt6::Core)
    endif()
    if(gtest_${key})
      target_link_libraries(${creator} PRIVATE GTest::gtest GTest::gmock)
      set(header PrecompiledTestHeaders.h)
    endif()
    target_precompile_headers(${creator} PRIVATE
      $<$<COMPILE_LANGUAGE:CXX>:${PROJECT_SOURCE_DIR}/cmake/${header}>)
    foreach(target IN LISTS members_${key})
      target_precompile_headers(${target} REUSE_FROM ${creator})
    endforeach()
  endforeach()
endfunction()
