add_unit_test(NAME tst_consolesweep SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_consolesweep.cpp LIBS console ui LABELS threads)
add_unit_test(NAME tst_recordwriter SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_recordwriter.cpp LIBS console
              LABELS undefined)

add_test_program(fake_notification_service SOURCES ${CMAKE_CURRENT_LIST_DIR}/fake_notification_service.cpp
                 LIBS Qt6::DBus)
add_unit_test(NAME tst_consolewatch SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_consolewatch.cpp
              ${CMAKE_CURRENT_LIST_DIR}/ConsoleTestStreams.h ${CMAKE_CURRENT_LIST_DIR}/WatchScript.h
              LIBS console LABELS threads leaks)
add_unit_test(NAME tst_watchnotify SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_watchnotify.cpp
              ${CMAKE_CURRENT_LIST_DIR}/WatchScript.h LIBS console)
add_dependencies(tst_watchnotify fake_notification_service)
add_unit_test(NAME tst_watchlab SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_watchlab.cpp
              ${CMAKE_CURRENT_LIST_DIR}/WatchScript.h LIBS console LAB)
