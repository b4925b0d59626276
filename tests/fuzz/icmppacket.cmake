add_fuzz_target(NAME fuzz_icmppacket SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_icmppacket.cpp LIBS platform)
