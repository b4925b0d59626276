add_unit_test(NAME tst_pingworker SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_pingworker.cpp LIBS scan LABELS threads)
add_unit_test(NAME tst_scancontroller SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_scancontroller.cpp
              ${CMAKE_CURRENT_LIST_DIR}/RecordingScanView.h LIBS scan LABELS threads)
