add_unit_test(NAME tst_icmp SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_icmp.cpp LIBS engine LABELS leaks)
add_unit_test(NAME tst_ping SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_ping.cpp LIBS engine LABELS leaks)
add_unit_test(NAME tst_engine_lab SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_engine_lab.cpp LIBS engine LAB
              LABELS threads)
