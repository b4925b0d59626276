// The window's display: a start where none can be reached ends with one line
// on standard error that names the display variables and the terminal mode,
// and exit status 2, rather than with Qt's abort.
//
//   TApplication application(TDisplayCheck::makingWith(argc), argv);
//
// While it lives, Qt's messages are held back; a fatal one (the platform could
// not be opened) ends the program with that line. Once the application object
// is made, the messages held are passed on.
#ifndef SONDRIX2_UI_DISPLAYCHECK_H
#define SONDRIX2_UI_DISPLAYCHECK_H

#include <QtGlobal>

#include <string>

class TDisplayCheck
{
public:
    // argc, passed on to the application object's constructor; the check holds
    // until that object is made.
    static int& makingWith(int& argc, TDisplayCheck&& = TDisplayCheck()) { return argc; }

    TDisplayCheck();
    ~TDisplayCheck();
    TDisplayCheck(const TDisplayCheck&) = delete;
    TDisplayCheck& operator=(const TDisplayCheck&) = delete;

    // "sondrix2: cannot reach a display ...", naming DISPLAY and WAYLAND_DISPLAY
    // (nullptr or empty: not set) and the terminal mode; no line break.
    static std::string NoDisplayLine(const char* display, const char* waylandDisplay);

private:
    QtMessageHandler m_previous;
};

#endif // SONDRIX2_UI_DISPLAYCHECK_H
