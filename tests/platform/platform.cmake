add_unit_test(NAME tst_sockets SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_sockets.cpp LIBS platform LABELS threads)
add_unit_test(NAME tst_library SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_library.cpp LIBS platform)
add_unit_test(NAME tst_icmppacket SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_icmppacket.cpp LIBS platform)
add_unit_test(NAME tst_icmpservice SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_icmpservice.cpp LIBS platform
              LABELS threads)
# The same tests where ping sockets are allowed (the lab opens ping_group_range).
add_unit_test(NAME tst_icmpservice_lab SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_icmpservice.cpp LIBS platform
              LAB LABELS threads)
add_unit_test(NAME tst_icmp6service SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_icmp6service.cpp LIBS platform
              LABELS threads)
add_unit_test(NAME tst_icmp6service_lab SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_icmp6service.cpp LIBS platform
              LAB6 LABELS threads)
