// The window's display: a start where none can be reached ends with one line
// on standard error that names the display variables and the terminal mode,
// and exit status 2, rather than with Qt's abort.
//
//   BeginDisplayCheck();
//   TApplication application(argc, argv);
//   EndDisplayCheck();
//
// In between, Qt's messages are held back; a fatal one (the platform could not
// be opened) ends the program with that line. At the end the messages held
// are passed on.
#ifndef SONDRIX2_UI_DISPLAYCHECK_H
#define SONDRIX2_UI_DISPLAYCHECK_H

#include <string>

void BeginDisplayCheck();
void EndDisplayCheck();

// "sondrix2: cannot reach a display ...", naming DISPLAY and WAYLAND_DISPLAY
// (nullptr or empty: not set) and the terminal mode; no line break.
std::string NoDisplayLine(const char* display, const char* waylandDisplay);

#endif // SONDRIX2_UI_DISPLAYCHECK_H
