# Helpers shared by every folder's CMakeLists.txt.

# velka_library(<name> SOURCES ... [DEPS ...] [PKG ...])
# One static library per source folder. DEPS are other targets (public); PKG are
# pkg-config module names linked privately.
function(velka_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;PRIVATE_DEPS;PKG" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_compile_options(${name} PRIVATE -Wall -Wextra -Wno-unused-parameter)
  target_link_libraries(${name} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
  foreach(mod IN LISTS ARG_PKG)
    string(MAKE_C_IDENTIFIER "PKG_${mod}" var)
    pkg_check_modules(${var} REQUIRED IMPORTED_TARGET ${mod})
    target_link_libraries(${name} PRIVATE PkgConfig::${var})
  endforeach()
endfunction()

# velka_test(<name> SOURCES ... [DEPS ...] [GUI])
# One GoogleTest executable; every test case becomes its own ctest entry so `ctest -j` spreads them.
# Without GUI the executable gets a QCoreApplication main; with GUI a QApplication on the
# offscreen platform.
function(velka_test name)
  cmake_parse_arguments(ARG "GUI" "TIMEOUT" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  if(ARG_GUI)
    target_link_libraries(${name} PRIVATE velka_test_main_gui)
  else()
    target_link_libraries(${name} PRIVATE velka_test_main)
  endif()
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} velka_test_support GTest::gtest GTest::gmock)
  target_compile_options(${name} PRIVATE -Wall -Wno-unused-parameter)
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT ${ARG_TIMEOUT} ENVIRONMENT "QT_QPA_PLATFORM=offscreen;VELKA_TEST_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
endfunction()
