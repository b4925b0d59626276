// Include once in a threaded test's main file.
#ifndef SONDRIX2_TESTS_QTTESTTSAN_H
#define SONDRIX2_TESTS_QTTESTTSAN_H

#if defined(__SANITIZE_THREAD__)
// QtTest's watchdog thread is ended through Qt's uninstrumented locks, so the
// sanitizer misses the hand-over when its objects are destroyed.
extern "C" const char* __tsan_default_suppressions()
{
    return "race:QWaitCondition::~QWaitCondition\n"
           "called_from_lib:libQt6Test.so.6\n";
}
#endif

#endif // SONDRIX2_TESTS_QTTESTTSAN_H
