# One place for the compiler rules every target of ours gets.
function(velmolark_apply_common target)
    target_compile_options(${target} PRIVATE -Wall -Wextra)
    target_compile_options(${target} PRIVATE -Werror=switch -Werror=return-type)
    target_compile_definitions(${target} PRIVATE QT_DEPRECATED_WARNINGS QT_NO_KEYWORDS)
    target_include_directories(${target} PRIVATE ${CMAKE_BINARY_DIR}/generated)
    if(VELMOLARK_SANITIZE)
        target_compile_options(${target} PRIVATE -fsanitize=address,undefined -fno-omit-frame-pointer)
        target_link_options(${target} PRIVATE -fsanitize=address,undefined)
    endif()
    if(VELMOLARK_FUZZ)
        # Every undefined behaviour ends the input as a crash the fuzzer reports.
        target_compile_options(${target} PRIVATE -fsanitize=fuzzer-no-link,address,undefined
            -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
        target_link_options(${target} PRIVATE -fsanitize=address,undefined)
    endif()
endfunction()

# Collects the sources of one folder, keeping only the platform backends that
# belong to the system we build for (`name_win.cpp` on Windows, `name_unix.cpp`
# elsewhere).
function(velmolark_collect_sources out_var)
    set(all)
    foreach(dir ${ARGN})
        file(GLOB found CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.h)
        list(APPEND all ${found})
    endforeach()
    if(WIN32)
        list(FILTER all EXCLUDE REGEX "_unix\\.cpp$")
    else()
        list(FILTER all EXCLUDE REGEX "_win\\.cpp$")
    endif()
    set(${out_var} ${all} PARENT_SCOPE)
endfunction()

# One test executable per test folder; every test case becomes its own ctest entry.
function(velmolark_add_test_executable name)
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;ENVIRONMENT" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    velmolark_apply_common(${name})
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock)
    target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
    target_compile_definitions(${name} PRIVATE
        VELMOLARK_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
        VELMOLARK_BINARY_DIR="${PROJECT_BINARY_DIR}")
    gtest_discover_tests(${name}
        DISCOVERY_TIMEOUT 60
        # Master keys of protected files go to a key file, never into the
        # desktop keyring of whoever runs the tests; no test asks a real
        # update server, whatever the build names.
        PROPERTIES TIMEOUT 300
        ENVIRONMENT "QT_QPA_PLATFORM=offscreen;VELMOLARK_ALMACEN_CLAVE=archivo;VELMOLARK_UPDATE_URL=;${ARG_ENVIRONMENT}")
endfunction()
