add_fuzz_target(NAME fuzz_icmp6packet SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_icmp6packet.cpp LIBS platform)
