// The program's application objects run Qt's own event loop rather than
// GLib's: the program needs nothing of GLib's loop, and a sweep passes through
// the loop hundreds of times, each pass far cheaper in Qt's own.
//
//   const bool chosen = platform::ChooseQtEventLoop();
//   QCoreApplication application(argc, argv);
//   platform::EndEventLoopChoice(chosen);
#ifndef SONDRIX2_PLATFORM_EVENTLOOP_H
#define SONDRIX2_PLATFORM_EVENTLOOP_H

namespace platform {

// Asks the application object made next for Qt's own event loop, unless the
// user chose one through QT_NO_GLIB (set, even empty). True when it asked.
bool ChooseQtEventLoop();
// Once the application object exists: takes the request back, so that
// programs started from this one (the web browser) see the environment as the
// user left it. chosen is what ChooseQtEventLoop returned.
void EndEventLoopChoice(bool chosen);

} // namespace platform

#endif // SONDRIX2_PLATFORM_EVENTLOOP_H
