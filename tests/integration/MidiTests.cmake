# Tests that need a MIDI bus: a private JACK server (dummy backend) that CTest starts before the
# first of them and stops after the last (tests/integration/CMakeLists.txt registers the two).
# Include this file from any tests folder and use toneferry_add_midi_gtest instead of
# toneferry_add_gtest for such tests.
#
# Every MIDI test gets JACK_DEFAULT_SERVER=${TONEFERRY_TEST_JACK_SERVER} (a name unique to the
# build tree, so two trees can run their tests at the same time) and TONEFERRY_MIDI_API=jack.
# The tests of one tree share one bus on which the program takes the first "AXE" port, so they
# hold a resource lock and never run at the same time, even under "ctest -j".

# Set before the guard: every folder that includes this file needs the name in its own scope.
set(TONEFERRY_JACK_FIXTURE toneferry_jack_server)

include_guard(GLOBAL)

# toneferry_add_midi_gtest(NAME SOURCES ... LIBS ... LABELS ...)
function(toneferry_add_midi_gtest name)
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;LABELS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests/support)
    target_link_libraries(${name} PRIVATE GTest::gtest GTest::gtest_main ${ARG_LIBS})
    target_compile_definitions(${name} PRIVATE
        TONEFERRY_REAL_FIXTURES="${CMAKE_SOURCE_DIR}/../shared/fixtures/real")
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 TEST_LIST ${name}_TESTS NO_PRETTY_VALUES)

    # gtest_discover_tests flattens list-valued PROPERTIES (two variables in ENVIRONMENT would
    # become one variable and a bogus property), so the properties are set by a file of our own
    # that CTest reads after the discovered tests.
    set(properties_file "${CMAKE_CURRENT_BINARY_DIR}/${name}_midi_properties.cmake")
    file(WRITE "${properties_file}"
        "if(${name}_TESTS)\n"
        "  set_tests_properties(\${${name}_TESTS} PROPERTIES\n"
        "    LABELS \"${ARG_LABELS}\"\n"
        "    ENVIRONMENT \"JACK_DEFAULT_SERVER=${TONEFERRY_TEST_JACK_SERVER};TONEFERRY_MIDI_API=jack\"\n"
        "    FIXTURES_REQUIRED ${TONEFERRY_JACK_FIXTURE}\n"
        "    RESOURCE_LOCK \"midi_bus_${TONEFERRY_TEST_JACK_SERVER}\"\n"
        "    TIMEOUT 300)\n"
        "endif()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${properties_file}")
endfunction()
