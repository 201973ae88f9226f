# The program: command line, run sequence, input walk, JSON index, and the
# model_beacon executable.

find_package(CLI11 CONFIG REQUIRED)
find_package(nlohmann_json REQUIRED)

orvex_add_library(model_beacon_driver
  SOURCES
    src/cli.cpp
    src/convert_model.cpp
    src/driver_error.cpp
    src/feature_index.cpp
    src/input_walk.cpp
    src/model_formats.cpp
    src/run.cpp
    src/uuid.cpp
  PUBLIC_DEPS platform orvex_geometry orvex_parsers CLI11::CLI11 nlohmann_json::nlohmann_json
  PRIVATE_DEPS orvex_writers)
# The program's headers live beside its sources; its tests include them.
target_include_directories(model_beacon_driver PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/src)

if(TARGET model_beacon_hosting)
  target_link_libraries(model_beacon_driver PRIVATE model_beacon_hosting)
  target_compile_definitions(model_beacon_driver PRIVATE MODEL_BEACON_HAS_HOSTING=1)
endif()

add_executable(model_beacon src/main.cpp)
target_compile_options(model_beacon PRIVATE ${ORVEX_COMPILE_OPTIONS})
target_link_libraries(model_beacon PRIVATE model_beacon_driver)

orvex_add_test(model_beacon_driver_tests
  SOURCES
    tests/cli_test.cpp
    tests/convert_model_test.cpp
    tests/feature_index_test.cpp
    tests/input_walk_test.cpp
    tests/model_formats_test.cpp
  DEPS model_beacon_driver)

add_test(NAME model_beacon_blackbox
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/tests/blackbox.sh $<TARGET_FILE:model_beacon>)

add_test(NAME model_beacon_obj_conversion
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/tests/obj_conversion.sh $<TARGET_FILE:model_beacon>
          ${CMAKE_SOURCE_DIR})

add_test(NAME model_beacon_sgrid_conversion
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/tests/sgrid_conversion.sh $<TARGET_FILE:model_beacon>
          ${CMAKE_SOURCE_DIR}/tests/data/real)

add_test(NAME model_beacon_conversion
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/tests/conversion.sh $<TARGET_FILE:model_beacon>
          ${CMAKE_SOURCE_DIR}/../shared)
