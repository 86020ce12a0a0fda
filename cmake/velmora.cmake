# Shared compile settings for every target of the project.
add_library(velmora_options INTERFACE)
target_compile_options(velmora_options INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion
  -Wnon-virtual-dtor -Wold-style-cast -Wcast-align -Woverloaded-virtual
  -Wnull-dereference -Wdouble-promotion -Wformat=2 -Wimplicit-fallthrough)
if(VELMORA_WARNINGS_AS_ERRORS)
  target_compile_options(velmora_options INTERFACE -Werror)
endif()
if(VELMORA_SANITIZE)
  target_compile_options(velmora_options INTERFACE
    -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=all)
  target_link_options(velmora_options INTERFACE -fsanitize=address,undefined)
endif()

if(VELMORA_FUZZ)
  # Coverage feedback and AddressSanitizer in every library the targets reach.
  target_compile_options(velmora_options INTERFACE
    -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  target_link_options(velmora_options INTERFACE -fsanitize=address,undefined)
endif()

# velmora_add_test(NAME name [QT] SOURCES ... LIBS ... [TEST_PROPERTIES key value ...])
# One GoogleTest executable per package, registered test by test with CTest.
# QT: the tests run inside a QApplication on the offscreen platform.
function(velmora_add_test)
  cmake_parse_arguments(ARG "QT" "NAME" "SOURCES;LIBS;TEST_PROPERTIES" ${ARGN})
  if(NOT VELMORA_BUILD_TESTS)
    return()
  endif()
  add_executable(${ARG_NAME} ${ARG_SOURCES})
  if(ARG_QT)
    set(main velmora_qt_test_main)
    set_target_properties(${ARG_NAME} PROPERTIES AUTOMOC ON)
  else()
    set(main GTest::gtest_main)
  endif()
  target_link_libraries(${ARG_NAME} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock ${main} velmora_options)
  gtest_discover_tests(${ARG_NAME} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300 ${ARG_TEST_PROPERTIES})
endfunction()
