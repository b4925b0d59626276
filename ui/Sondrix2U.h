// TForm1: the program's one window. A borderless black window with lime text
// that draws its own title strip and holds the address field, the host count,
// the ping and stop buttons, two pie gauges and the log label, with one popup
// menu for the options and the remaining commands. It hands the ping and stop
// commands to the scan controller, the log to the activity log and its stored
// values to the settings store. UI thread only.
#ifndef SONDRIX2_UI_SONDRIX2U_H
#define SONDRIX2_UI_SONDRIX2U_H

#include "ui/InputBox.h"

#include <QStringList>
#include <QWidget>

#include <cstdint>
#include <memory>

class QHelpEvent;
class QPushButton;
class TActivityLog;
class TEdit;
class TFormStorage;
class TGauge;
class THostDetails;
class TLabel;
class TMenuItem;
class TPopupMenu;
class TRxSpinEdit;
class TScanController;
class TsuiImageButton;

class TForm1 : public QWidget
{
    Q_OBJECT

public:
    // Hit-test answers of HandleNcHitTest.
    static constexpr int HTCLIENT = 1;
    static constexpr int HTCAPTION = 2;

    explicit TForm1(QWidget* parent = nullptr);
    ~TForm1() override;

    // The window's controls, menu items and components, in design order.
    TEdit* Edit1 = nullptr;
    TLabel* Label1 = nullptr;
    QPushButton* Button1 = nullptr;
    QPushButton* Button2 = nullptr;
    TRxSpinEdit* chosts = nullptr;
    TLabel* Label2 = nullptr;
    TGauge* Gauge1 = nullptr;
    TGauge* Gauge2 = nullptr;
    TLabel* Label3 = nullptr;
    TLabel* Label4 = nullptr;
    TsuiImageButton* bPing = nullptr;
    TsuiImageButton* bStop = nullptr;
    QPushButton* Button3 = nullptr;
    QPushButton* Button4 = nullptr;
    TsuiImageButton* suiImageButton3 = nullptr;
    TLabel* labelInfo = nullptr;
    TPopupMenu* PopupMenu1 = nullptr;
    TMenuItem* copy1 = nullptr;
    TMenuItem* cbverbose = nullptr;
    TMenuItem* cbalsobad = nullptr;
    QPushButton* Button5 = nullptr;
    TsuiImageButton* suiImageButton4 = nullptr;
    TMenuItem* minimize1 = nullptr;
    QPushButton* Button6 = nullptr;
    TsuiImageButton* suiImageButton1 = nullptr;
    TMenuItem* pingtimeout1 = nullptr;
    TMenuItem* info1 = nullptr;
    TMenuItem* nosound1 = nullptr;
    TFormStorage* FormStorage1 = nullptr;
    TMenuItem* close1 = nullptr;
    TMenuItem* updateipclassnet2ping1 = nullptr;

    // Event handlers; Sender is the object that fired the event.
    void Button1Click(QObject* Sender);
    void Button2Click(QObject* Sender);
    void FormCreate(QObject* Sender);
    void FormDestroy(QObject* Sender);
    void suiImageButton3Click(QObject* Sender);
    void cbverboseClick(QObject* Sender);
    void labelInfoMouseDown(QObject* Sender, Qt::MouseButton Button, Qt::KeyboardModifiers Shift, int X, int Y);
    void FormMouseDown(QObject* Sender, Qt::MouseButton Button, Qt::KeyboardModifiers Shift, int X, int Y);
    void copy1Click(QObject* Sender);
    void suiImageButton4Click(QObject* Sender);
    void minimize1Click(QObject* Sender);
    void pingtimeout1Click(QObject* Sender);
    void info1Click(QObject* Sender);
    void updateipclassnet2ping1Click(QObject* Sender);
    void close1Click(QObject* Sender);
    void FormStorage1RestorePlacement(QObject* Sender);
    // Fills Edit1 with the class-C network of the computer's own address.
    void aggiornaClasseIP();

    // The window's answer to "what lies under the cursor" for a point of its
    // own surface, in screen coordinates: HTCLIENT inside the log label, else
    // HTCAPTION (a drag handle).
    int HandleNcHitTest(int16_t screenX, int16_t screenY) const;

    // The activity log (the log list exists from FormCreate to FormDestroy).
    void AddLog(const QString& text, int level);
    QStringList LogLines() const;
    TActivityLog* activityLog() const { return m_log.get(); }
    TScanController* scanController() const { return m_scan.get(); }
    bool StopFlag() const;

    // Test seam: the timeout dialog.
    void setInputBox(TInputBoxFunc inputBox);

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    class ScanView;
    class LogView;

    void createControls();
    void createMenu();
    void connectHandlers();
    bool isMenuShortcut(const QKeyEvent* key) const;
    // Resting the pointer on a found host's line shows its details.
    void showLogToolTip(const QHelpEvent* help);

    std::unique_ptr<LogView> m_logView;
    std::unique_ptr<ScanView> m_scanView;
    std::unique_ptr<TActivityLog> m_log;
    std::unique_ptr<TScanController> m_scan;
    // Completes the found hosts' records that the log's tooltips show.
    std::unique_ptr<THostDetails> m_hostDetails;
    TInputBoxFunc m_inputBox;
    bool m_shown = false;
    bool m_closed = false;
    bool m_activated = false;
    bool m_dragging = false;
    QPoint m_dragOffset;
};

// The one main window; workers and the main routine reach it through here.
extern TForm1* Form1;

// The start text of the log label.
QString StartText();

#endif // SONDRIX2_UI_SONDRIX2U_H
