add_fuzz_target(NAME fuzz_recordwriter SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_recordwriter.cpp LIBS console)
