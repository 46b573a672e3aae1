# kelvo_unit_tests(<name> DIR <dir> LIBS <libs...> [LABELS <labels...>])
# One GoogleTest executable from every .cpp in <dir>; each test becomes a CTest case.
function(kelvo_unit_tests name)
  cmake_parse_arguments(ARG "" "DIR" "LIBS;LABELS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${ARG_DIR}/*.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_compile_definitions(${name} PRIVATE
    KELVO_FIXTURES_DIR="${PROJECT_SOURCE_DIR}/tests/fixtures"
    KELVO_BINARY_DIR="${PROJECT_BINARY_DIR}")
  kelvo_reaper_beside(${name})
  set(labels unit ${ARG_LABELS})
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES LABELS "${labels}")
endfunction()

# kelvo_library(<name> DIR <dir> [RECURSE] LIBS <libs...>)
# A static library from the .cpp files under <dir> (an interface library while it has none).
# Headers are included as "<folder>/<file>.hpp" from src/.
function(kelvo_library name)
  cmake_parse_arguments(ARG "RECURSE" "DIR" "LIBS" ${ARGN})
  if(ARG_RECURSE)
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${ARG_DIR}/*.cpp)
  else()
    file(GLOB sources CONFIGURE_DEPENDS ${ARG_DIR}/*.cpp)
  endif()
  if(sources)
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} PUBLIC ${ARG_LIBS})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} INTERFACE ${ARG_LIBS})
  endif()
endfunction()

# kelvo_reaper_beside(<executable>)
# A program starts its children under the kelvo-reaper beside it and looks nowhere else, so an
# executable that starts children gets a copy in its own output directory (one per directory).
function(kelvo_reaper_beside target)
  get_target_property(dir ${target} RUNTIME_OUTPUT_DIRECTORY)
  if(NOT dir)
    set(dir ${CMAKE_CURRENT_BINARY_DIR})
  endif()
  if(dir STREQUAL CMAKE_BINARY_DIR)
    add_dependencies(${target} kelvo-reaper)
    return()
  endif()
  string(MD5 key "${dir}")
  set(copy kelvo_reaper_copy_${key})
  if(NOT TARGET ${copy})
    add_custom_command(OUTPUT ${dir}/kelvo-reaper
      COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:kelvo-reaper> ${dir}/kelvo-reaper
      DEPENDS kelvo-reaper $<TARGET_FILE:kelvo-reaper>
      COMMENT "Placing kelvo-reaper in ${dir}")
    add_custom_target(${copy} DEPENDS ${dir}/kelvo-reaper)
  endif()
  add_dependencies(${target} ${copy})
endfunction()
