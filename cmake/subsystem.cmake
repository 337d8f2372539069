# kx_subsystem(<target> <folder> [DEPS targets...] [PUBLIC_LIBS libs...])
# One static library per subsystem folder, from every .cpp below it.
# A folder with no sources yet becomes an interface library, so the
# dependency graph stays the same while the code grows.
function(kx_subsystem target folder)
  cmake_parse_arguments(KX "" "" "DEPS;PUBLIC_LIBS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${folder}/*.cpp)
  if(srcs)
    add_library(${target} STATIC ${srcs})
    target_include_directories(${target} PUBLIC ${CMAKE_SOURCE_DIR}/src)
    target_link_libraries(${target} PUBLIC ${KX_DEPS} ${KX_PUBLIC_LIBS})
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${CMAKE_SOURCE_DIR}/src)
    target_link_libraries(${target} INTERFACE ${KX_DEPS} ${KX_PUBLIC_LIBS})
  endif()
endfunction()

# kx_test_suite(<name> <folder> [DEPS targets...])
# One GoogleTest executable per tests/ folder, from every .cpp directly in it
# (subfolders are helpers programs registered by the folder's own CMake file).
function(kx_test_suite name folder)
  cmake_parse_arguments(KX "" "" "DEPS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*.cpp)
  if(NOT srcs)
    return()
  endif()
  add_executable(${name} ${srcs})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/tests)
  target_link_libraries(${name} PRIVATE ${KX_DEPS} kx_testkit GTest::gtest_main Threads::Threads)
  target_compile_definitions(${name} PRIVATE
    KX_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    KX_SHARED_DATA="${CMAKE_SOURCE_DIR}/../shared/data/icd9cm"
    KX_BINARY_DIR="${CMAKE_BINARY_DIR}")
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
endfunction()
