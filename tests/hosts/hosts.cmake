# Not in the ThreadSanitizer run: the details service hands its results to the
# UI thread as queued calls, and the sanitizer cannot see the locks of Qt's
# event queue, so it reports the handed-over call as a race.
add_unit_test(NAME tst_hosts SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_hosts.cpp LIBS hosts LABELS undefined)
