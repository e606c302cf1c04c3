# The interpreter of every Python command of the tests: Debian's, which has
# the packages the tests use (pytest among them).
set(FERNLOAD_TEST_PYTHON /usr/bin/python3 CACHE FILEPATH "The Python interpreter that runs the tests")

# GoogleTest from the system's sources, built with the project's flags.
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
include(GoogleTest)

# fernload_gtest(NAME source... [LIBS lib...]): one test program; each of its
# tests becomes a CTest test.
function(fernload_gtest name)
	cmake_parse_arguments(arg "" "" "LIBS" ${ARGN})
	add_executable(${name} ${arg_UNPARSED_ARGUMENTS})
	target_link_libraries(${name} PRIVATE ${arg_LIBS} GTest::gmock GTest::gtest_main)
	target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support)
	gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60)
endfunction()

# fernload_wrap_system_allocator(target): the program's calls of malloc,
# calloc, aligned_alloc and free go through tests/support/system_allocator.cpp
# first, so that its tests can make them fail and see what is freed.
function(fernload_wrap_system_allocator target)
	target_sources(${target} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support/system_allocator.cpp)
	target_link_options(${target} PRIVATE
		-Wl,--wrap=malloc -Wl,--wrap=calloc -Wl,--wrap=aligned_alloc -Wl,--wrap=free)
endfunction()
