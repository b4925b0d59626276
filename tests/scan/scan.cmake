add_unit_test(NAME tst_pingworker SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_pingworker.cpp LIBS scan LABELS threads)
add_unit_test(NAME tst_scancontroller SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_scancontroller.cpp
              ${CMAKE_CURRENT_LIST_DIR}/RecordingScanView.h LIBS scan LABELS threads)
add_unit_test(NAME tst_scanleaks SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_scanleaks.cpp LIBS scan LABELS leaks)

add_test_program(scan_shutdown_child SOURCES ${CMAKE_CURRENT_LIST_DIR}/scan_shutdown_child.cpp LIBS testsupport scan)
add_unit_test(NAME tst_scanshutdown SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_scanshutdown.cpp LABELS threads)
target_compile_definitions(tst_scanshutdown PRIVATE SCAN_SHUTDOWN_CHILD="$<TARGET_FILE:scan_shutdown_child>")
add_dependencies(tst_scanshutdown scan_shutdown_child)
add_unit_test(NAME tst_scanlab SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_scanlab.cpp LIBS scan LAB)
add_unit_test(NAME tst_scanmodel SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_scanmodel.cpp
              ${CMAKE_CURRENT_LIST_DIR}/RecordingScanView.h LIBS scan LABELS threads leaks)
add_unit_test(NAME tst_ipv6lab SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_ipv6lab.cpp
              ${CMAKE_CURRENT_LIST_DIR}/RecordingScanView.h LIBS scan LAB6)
