# The HTTP hosting of the output folder: h2o's event-loop library with a guard
# handler in front of its file handler, QR codes and the address list.

if(NOT TARGET PkgConfig::H2O)
  pkg_check_modules(H2O REQUIRED IMPORTED_TARGET libh2o-evloop)
endif()

set(_hosting_dir ${CMAKE_CURRENT_LIST_DIR})

add_library(model_beacon_hosting STATIC
  ${_hosting_dir}/src/hosting.cpp
  ${_hosting_dir}/src/hosting_guard.cpp
  ${_hosting_dir}/src/hosting_ranges.cpp
  ${_hosting_dir}/src/hosting_server.cpp
  ${_hosting_dir}/src/hosting_texts.cpp)
target_include_directories(model_beacon_hosting PUBLIC ${_hosting_dir}/src)
target_compile_options(model_beacon_hosting PRIVATE ${ORVEX_COMPILE_OPTIONS})
target_compile_definitions(model_beacon_hosting PRIVATE
  H2O_USE_LIBUV=0 MODEL_BEACON_VERSION="${PROJECT_VERSION}")
target_link_libraries(model_beacon_hosting PUBLIC platform PRIVATE PkgConfig::H2O Threads::Threads)

# Unit tests and in-process server tests on 127.0.0.1 (curl as the client).
orvex_add_test(model_beacon_hosting_tests
  SOURCES ${_hosting_dir}/tests/hosting_texts_test.cpp
          ${_hosting_dir}/tests/hosting_guard_test.cpp
          ${_hosting_dir}/tests/hosting_ranges_test.cpp
          ${_hosting_dir}/tests/hosting_server_test.cpp
  DEPS model_beacon_hosting)

# Black-box tests of the whole hosting stage inside a private network
# namespace: a small driver calls host_output_folder like the program does.
add_executable(host_test_driver ${_hosting_dir}/tests/host_test_main.cpp)
target_compile_options(host_test_driver PRIVATE ${ORVEX_COMPILE_OPTIONS})
target_link_libraries(host_test_driver PRIVATE model_beacon_hosting)

add_executable(qr_render ${_hosting_dir}/tests/qr_render_main.cpp)
target_compile_options(qr_render PRIVATE ${ORVEX_COMPILE_OPTIONS})

add_test(NAME hosting_network_namespace
  COMMAND ${_hosting_dir}/tests/hosting_netns_test.sh
          $<TARGET_FILE:host_test_driver> $<TARGET_FILE:qr_render>)
set_tests_properties(hosting_network_namespace PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 300)

# Misbehaving clients, one script per kind, each in a namespace of its own.
foreach(attack stop_continue)
  add_test(NAME hosting_${attack}
    COMMAND ${_hosting_dir}/tests/hosting_${attack}_test.sh $<TARGET_FILE:host_test_driver>)
  set_tests_properties(hosting_${attack} PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 300)
endforeach()

# The same checks through the program's own command line, once the directory
# has defined the model_beacon executable.
function(model_beacon_hosting_add_program_test)
  if(TARGET model_beacon)
    add_test(NAME hosting_network_namespace_program
      COMMAND ${_hosting_dir}/tests/hosting_netns_test.sh
              $<TARGET_FILE:model_beacon> $<TARGET_FILE:qr_render>)
    set_tests_properties(hosting_network_namespace_program PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 300)
  endif()
endfunction()
cmake_language(DEFER CALL model_beacon_hosting_add_program_test)
