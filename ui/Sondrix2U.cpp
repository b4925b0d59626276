/*
 * Builds the program's main window, lays out its controls and popup menu, and routes clicks, menu
 * triggers, shortcuts, mouse presses and tooltips to the scan controller, the activity log and the
 * host details. The two nested view classes adapt the window's controls to the interfaces the
 * activity log and the scan controller call, holding only a reference to the form. The constructor
 * needs this order: controls, menu and handlers, then the scan controller, then the settings
 * store, then FormCreate, which creates the activity log. Before FormCreate and after FormDestroy,
 * every log call is dropped because m_log is empty.
 */
#include "ui/Sondrix2U.h"
#include "hosts/HostDetails.h"

#include "scan/ScanController.h"
#include "ui/ActivityLog.h"
#include "ui/Edit.h"
#include "ui/FormStorage.h"
#include "ui/Gauge.h"
#include "ui/ImageButton.h"
#include "ui/IntegerText.h"
#include "ui/Label.h"
#include "ui/LocalNetwork.h"
#include "ui/MenuItem.h"
#include "ui/PopupMenu.h"
#include "ui/RxSpinEdit.h"

#include <QApplication>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QCursor>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QTextDocument>
#include <QThread>
#include <QToolTip>
#include <QWindow>

// Set by the first TForm1 constructed and cleared only by that same form's destructor, so a later
// form never replaces it.
TForm1* Form1 = nullptr;

namespace {

const QColor lime(0, 255, 0);
const QColor teal(0, 128, 128);
// Shared by StartText and info1Click, so both show the same contact line.
const QString contactLine = QStringLiteral("by sondrix2@example.org");
const QString crlf = QStringLiteral("\r\n");

// Sizes are in pixels, so text height does not follow the screen's dot density; the typewriter
// hint picks a fixed-pitch face if the named family is missing.
QFont courierNew(int pixelSize, bool bold = false)
{
    QFont font(QStringLiteral("Courier New"));
    font.setStyleHint(QFont::TypeWriter);
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    return font;
}

// Text colour for whatever role a control paints its text with.
void setTextColour(QWidget* widget, const QColor& colour)
{
    QPalette palette = widget->palette();
    for (QPalette::ColorRole role : { QPalette::WindowText, QPalette::ButtonText, QPalette::Text })
        palette.setColor(role, colour);
    widget->setPalette(palette);
}

// Autofill is what makes the widget paint its Window role at all; without it the parent shows
// through.
void setBlackBackground(QWidget* widget)
{
    QPalette palette = widget->palette();
    for (QPalette::ColorRole role : { QPalette::Window, QPalette::Base, QPalette::Button })
        palette.setColor(role, Qt::black);
    widget->setPalette(palette);
    widget->setAutoFillBackground(true);
}

} // namespace

// Fourteen entries joined by CR LF give thirteen line breaks, and each empty entry becomes a blank
// line.
QString StartText()
{
    return QStringList { QStringLiteral("A nice ping app"), contactLine, QString(),
        QStringLiteral("Input an IP address to ping"), QString(), QStringLiteral("Input an IP class  "),
        QStringLiteral("i.e. 192.168.0.0"), QStringLiteral("to find hosts on network"), QString(),
        QStringLiteral("Distribute freely."), QStringLiteral("This is free software"), QString(),
        QStringLiteral("Credits: Tavernick"), QStringLiteral("  for ping comp") }
        .join(crlf);
}

// The window's controls as the activity log sees them.
class TForm1::LogView : public ILogView
{
public:
    explicit LogView(TForm1& form)
        : m_form(form)
    {
    }
    QString labelText() const override { return m_form.labelInfo->Caption(); }
    void setLabelText(const QString& text) override { m_form.labelInfo->setCaption(text); }
    QString screenLabelText() const override { return m_form.labelInfo->screenCaption(); }
    // Check marks are read at call time, so toggling an item takes effect on the log's next call.
    bool verboseChecked() const override { return m_form.cbverbose->isChecked(); }
    bool alsoBadChecked() const override { return m_form.cbalsobad->isChecked(); }

private:
    TForm1& m_form;
};

// The window's controls as the scan controller sees them.
class TForm1::ScanView : public IScanView
{
public:
    // Each call forwards straight to a control, converting between std::string and QString as it
    // goes.
    explicit ScanView(TForm1& form)
        : m_form(form)
    {
    }
    std::string Edit1Text() const override { return m_form.Edit1->text().toStdString(); }
    // A double holding a whole number; when the field holds no number it is the spin field's
    // minimum.
    double ChostsValue() const override { return m_form.chosts->Value(); }
    void SetGauge1MaxValue(int32_t value) override { m_form.Gauge1->setMaxValue(value); }
    void SetGauge2MaxValue(int32_t value) override { m_form.Gauge2->setMaxValue(value); }
    int32_t Gauge2MaxValue() const override { return m_form.Gauge2->MaxValue(); }
    void SetGauge1Progress(int32_t value) override { m_form.Gauge1->setProgress(value); }
    void SetGauge2Progress(int32_t value) override { m_form.Gauge2->setProgress(value); }
    std::string BPingCaption() const override { return m_form.bPing->text().toStdString(); }
    void SetBPingCaption(const std::string& caption) override { m_form.bPing->setText(QString::fromStdString(caption)); }
    void SetBPingEnabled(bool enabled) override { m_form.bPing->setEnabled(enabled); }
    void SetBStopEnabled(bool enabled) override { m_form.bStop->setEnabled(enabled); }
    int32_t PingTimeoutTag() const override { return m_form.pingtimeout1->Tag(); }
    bool NoSoundChecked() const override { return m_form.nosound1->isChecked(); }
    void ClearLabelInfo() override { m_form.labelInfo->setCaption(QString()); }
    void AddLog(const std::string& text, int32_t level) override
    {
        // Most of a run's lines are traces that only the verbose log keeps:
        // they are not converted to be dropped.
        if (m_form.m_log && level < m_form.m_log->Threshold())
            return;
        m_form.AddLog(QString::fromStdString(text), level);
    }
    void AddFoundHostLog(const std::string& text, int32_t level, const THostRecord& host) override
    {
        // Without the log, the host is neither inspected nor shown.
        if (!m_form.m_log)
            return;
        // The line's tooltip reads the record as the details fill it in.
        auto record = std::make_shared<THostRecord>(host);
        m_form.m_hostDetails->Inspect(record, nullptr);
        m_form.m_log->AddLog(QString::fromStdString(text), level, QString::fromStdString(host.Ip), record);
    }
    // Passes the current ping timeout, taken from the menu item's Tag, to the host details.
    void RunFinished() override { m_form.m_hostDetails->GiveUpAfter(m_form.pingtimeout1->Tag()); }
    void ClearLog() override
    {
        if (m_form.m_log)
            m_form.m_log->Clear();
    }
    // Lets pending UI events, such as a click on stop, be handled while the caller keeps running
    // on the UI thread.
    void ProcessMessages() override { QCoreApplication::processEvents(); }
    // On the UI thread, this also holds back painting and input for the whole wait.
    void Sleep(uint32_t ms) override { QThread::msleep(ms); }
    // Takes the same path as the window's close button: it logs, raises StopFlag and closes the
    // window. bPing serves only as Sender.
    void Shutdown() override { m_form.suiImageButton3Click(m_form.bPing); }
    // True from closeEvent on, whichever way the window was closed.
    bool Closed() const override { return m_form.m_closed; }

private:
    TForm1& m_form;
};

// A frameless top-level window: its title strip and buttons are ordinary controls, and dragging is
// handled in mousePressEvent.
TForm1::TForm1(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint)
    , m_logView(std::make_unique<LogView>(*this))
    , m_scanView(std::make_unique<ScanView>(*this))
    , m_hostDetails(std::make_unique<THostDetails>(true))
    , m_inputBox([this](const QString& caption, const QString& prompt, const QString& defaultText) {
        // The default dialog is parented to the form; setInputBox replaces it.
        return InputBox(caption, prompt, defaultText, this);
    })
{
    if (!Form1)
        Form1 = this;
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Smart Sondrix"));
    setFont(courierNew(15));
    setBlackBackground(this);
    setTextColour(this, lime);
    // The position is set first, then a fixed size of 407 by 472, so the window cannot be resized.
    setGeometry(241, 160, 407, 472);
    setFixedSize(407, 472);

    // connectHandlers finds the buttons to filter among the direct children, so it must run after
    // createControls and createMenu.
    createControls();
    createMenu();
    connectHandlers();
    // Created after the controls because its view forwards to them; the log itself comes later, in
    // FormCreate.
    m_scan = std::make_unique<TScanController>(*m_scanView);
    // The store attaches once every control exists, before FormCreate.
    FormStorage1 = new TFormStorage(this, this);
    FormStorage1->setObjectName(QStringLiteral("FormStorage1"));
    // Each restore of placement rebuilds the timeout item's caption from its Tag.
    FormStorage1->OnRestorePlacement = [this](QObject* Sender) { FormStorage1RestorePlacement(Sender); };
    FormCreate(this);
}

TForm1::~TForm1()
{
    // The store is told first, while every control and the log still exist; FormDestroy then drops
    // the log.
    FormStorage1->formDestroying();
    FormDestroy(this);
    // The controller is destroyed here, ahead of m_hostDetails, which member order alone would
    // destroy first; the two views outlive it either way.
    m_scan.reset();
    if (Form1 == this)
        Form1 = nullptr;
}

void TForm1::createControls()
{
    // Creation order is stacking order: later controls lie above earlier ones.
    // Labels and gauges come first, so they lie beneath every other control,
    // and take no mouse input, so presses on them reach the window's surface.
    auto label = [this](const char* name, const QString& caption, QRect bounds, const QFont& font,
                     const QColor& colour) {
        auto* l = new TLabel(caption, this);
        l->setObjectName(QLatin1String(name));
        l->setGeometry(bounds);
        l->setFont(font);
        setTextColour(l, colour);
        return l;
    };
    auto gauge = [this](const char* name, QRect bounds) {
        auto* g = new TGauge(this);
        g->setObjectName(QLatin1String(name));
        g->setGeometry(bounds);
        g->setAttribute(Qt::WA_TransparentForMouseEvents);
        return g;
    };
    // The plain push buttons have no command; only their right and bottom
    // edges show beside the control above them.
    auto pushButton = [this](const char* name, const QString& caption, QRect bounds) {
        auto* b = new QPushButton(caption, this);
        b->setObjectName(QLatin1String(name));
        b->setGeometry(bounds);
        QPalette palette = QApplication::palette();
        palette.setColor(QPalette::ButtonText, lime);
        b->setPalette(palette);
        return b;
    };
    auto imageButton = [this](const char* name, const QString& caption, QRect bounds) {
        auto* b = new TsuiImageButton(caption, this);
        b->setObjectName(QLatin1String(name));
        b->setGeometry(bounds);
        return b;
    };

    Label1 = label("Label1", QStringLiteral("Net 2 ping"), { 16, 32, 90, 17 }, courierNew(15), teal);
    Label2 = label("Label2", QStringLiteral("How many hosts"), { 16, 64, 126, 17 }, courierNew(15), teal);
    Gauge1 = gauge("Gauge1", { 264, 152, 137, 137 });
    Gauge2 = gauge("Gauge2", { 264, 336, 137, 129 });
    Label3 = label("Label3", QStringLiteral("Started"), { 272, 128, 63, 17 }, courierNew(15, true), teal);
    Label4 = label("Label4", QStringLiteral("Finished"), { 264, 312, 72, 17 }, courierNew(15, true), teal);
    labelInfo = label("labelInfo", StartText(), { 8, 104, 247, 353 }, courierNew(15), lime);
    // Opaque with a black Window role, so it paints its own background. Its line height matches
    // the log's rows, which showLogToolTip relies on to turn a y position into a row.
    labelInfo->setOpaque(true);
    labelInfo->setLineHeight(TActivityLog::RowHeight);
    QPalette infoPalette = labelInfo->palette();
    infoPalette.setColor(QPalette::Window, Qt::black);
    labelInfo->setPalette(infoPalette);

    Button6 = pushButton("Button6", QStringLiteral("x"), { -2, 0, 360, 22 });
    Button3 = pushButton("Button3", QStringLiteral("Button3"), { 120, 33, 128, 17 });

    // Edit1 covers Button3's rectangle, one pixel narrower and one pixel shorter.
    Edit1 = new TEdit(this);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Edit1->setGeometry(120, 33, 127, 16);
    Edit1->setFont(courierNew(15, true));
    setBlackBackground(Edit1);
    setTextColour(Edit1, lime);
    // With zero text and content margins, the whole 127 by 16 rectangle goes to the text.
    Edit1->setTextMargins(0, 0, 0, 0);
    Edit1->setContentsMargins(0, 0, 0, 0);

    Button1 = pushButton("Button1", QStringLiteral("Ping"), { 264, 32, 134, 33 });
    Button2 = pushButton("Button2", QStringLiteral("stop"), { 264, 72, 134, 33 });

    // Keeps its default range of 1 to 255, since setRange is not called here.
    chosts = new TRxSpinEdit(this);
    chosts->setObjectName(QStringLiteral("chosts"));
    chosts->setGeometry(156, 65, 58, 22);
    chosts->setFont(courierNew(15, true));
    setBlackBackground(chosts);
    setTextColour(chosts, lime);

    // bPing and bStop lie over Button1 and Button2, one pixel smaller each way, and carry the
    // actual commands. bStop starts disabled; in the shown code only the scan view's
    // SetBStopEnabled changes it later.
    bPing = imageButton("bPing", QStringLiteral("ping"), { 264, 32, 133, 32 });
    bStop = imageButton("bStop", QStringLiteral("stop"), { 264, 72, 133, 32 });
    bStop->setEnabled(false);
    // Each title-strip image button lies over a 22-pixel push button at the same top-left corner
    // and is two pixels smaller each way.
    Button4 = pushButton("Button4", QStringLiteral("x"), { 384, 0, 22, 22 });
    suiImageButton3 = imageButton("suiImageButton3", QStringLiteral("x"), { 384, 0, 20, 20 });
    Button5 = pushButton("Button5", QStringLiteral("x"), { 360, 0, 22, 22 });
    suiImageButton4 = imageButton("suiImageButton4", QStringLiteral("u"), { 360, 0, 20, 20 });
    QFont marlett(QStringLiteral("Marlett"));
    marlett.setPixelSize(12);
    suiImageButton4->setFont(marlett);
    // The symbol font is not at hand here: its glyph "u" is drawn instead.
    suiImageButton4->setDownArrowGlyph(true);
    suiImageButton1 = imageButton("suiImageButton1", QStringLiteral("Very useful ping application"),
        { -2, -1, 358, 21 });
    suiImageButton1->setFont(courierNew(15));
    setTextColour(suiImageButton1, teal);

    // Thirteen widgets give twelve setTabOrder calls, each chaining one control to the next;
    // labels and gauges are left out.
    const QList<QWidget*> tabOrder { Edit1, Button1, Button2, chosts, bPing, bStop, Button3, Button4,
        suiImageButton3, Button5, suiImageButton4, Button6, suiImageButton1 };
    for (int i = 1; i < tabOrder.size(); ++i)
        setTabOrder(tabOrder[i - 1], tabOrder[i]);
}

void TForm1::createMenu()
{
    PopupMenu1 = new TPopupMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    // A null name makes a separator. Each item is also added to the window itself, because a
    // shortcut acts only through an action on a shown widget, and the menu stays hidden between
    // popups.
    auto item = [this](const char* name, const QString& caption, const QKeySequence& shortcut = {}) {
        auto* menuItem = new TMenuItem(caption, this);
        if (name)
            menuItem->setObjectName(QLatin1String(name));
        else
            menuItem->setSeparator(true);
        menuItem->setShortcut(shortcut);
        // Shortcuts act whichever control of the window has the focus.
        menuItem->setShortcutContext(Qt::WindowShortcut);
        addAction(menuItem);
        PopupMenu1->addAction(menuItem);
        return menuItem;
    };
    copy1 = item("copy1", QStringLiteral("copy log to clipboard"), QKeySequence(Qt::CTRL | Qt::Key_C));
    item(nullptr, QString());
    cbverbose = item("cbverbose", QStringLiteral("verbose"), QKeySequence(Qt::CTRL | Qt::Key_V));
    cbalsobad = item("cbalsobad", QStringLiteral("also show failed"));
    pingtimeout1 = item("pingtimeout1", QStringLiteral("ping timeout: 500"));
    // The Tag holds the timeout in ms; the caption is rebuilt from it in FormCreate, on restore
    // and after each edit.
    pingtimeout1->setTag(500);
    nosound1 = item("nosound1", QStringLiteral("no sound"), QKeySequence(Qt::CTRL | Qt::Key_S));
    updateipclassnet2ping1 = item("updateipclassnet2ping1", QStringLiteral("update ip class (net 2 ping)"),
        QKeySequence(Qt::Key_F5));
    item(nullptr, QString());
    minimize1 = item("minimize1", QStringLiteral("minimize"));
    info1 = item("info1", QStringLiteral("info"));
    close1 = item("close1", QStringLiteral("close"));
    // Only these three show a check mark, and the onTrigger wrapper in connectHandlers relies on
    // isCheckable to undo Qt's own toggle.
    for (TMenuItem* option : { cbverbose, cbalsobad, nosound1 })
        option->setCheckable(true);
}

void TForm1::connectHandlers()
{
    connect(bPing, &QAbstractButton::clicked, this, [this] { Button1Click(bPing); });
    connect(bStop, &QAbstractButton::clicked, this, [this] { Button2Click(bStop); });
    connect(suiImageButton3, &QAbstractButton::clicked, this, [this] { suiImageButton3Click(suiImageButton3); });
    connect(suiImageButton4, &QAbstractButton::clicked, this, [this] { suiImageButton4Click(suiImageButton4); });
    // The title strip opens the menu too, through the same handler as suiImageButton4.
    connect(suiImageButton1, &QAbstractButton::clicked, this, [this] { suiImageButton4Click(suiImageButton1); });
    auto onTrigger = [this](TMenuItem* menuItem, void (TForm1::*handler)(QObject*)) {
        // A checkable action has toggled itself already; undone, as the handler does the toggling.
        connect(menuItem, &QAction::triggered, this, [this, menuItem, handler] {
            // For example, with verbose unchecked, Qt checks it, this line unchecks it and
            // cbverboseClick checks it again, so one trigger flips it exactly once.
            if (menuItem->isCheckable())
                menuItem->setChecked(!menuItem->isChecked());
            (this->*handler)(menuItem);
        });
    };
    onTrigger(copy1, &TForm1::copy1Click);
    onTrigger(cbverbose, &TForm1::cbverboseClick);
    // cbalsobad and nosound1 share cbverboseClick, which only toggles the item it is given; the
    // views read the check marks when they need them.
    onTrigger(cbalsobad, &TForm1::cbverboseClick);
    onTrigger(pingtimeout1, &TForm1::pingtimeout1Click);
    onTrigger(nosound1, &TForm1::cbverboseClick);
    onTrigger(updateipclassnet2ping1, &TForm1::updateipclassnet2ping1Click);
    onTrigger(minimize1, &TForm1::minimize1Click);
    onTrigger(info1, &TForm1::info1Click);
    onTrigger(close1, &TForm1::close1Click);

    // A right-click on any button opens the window's menu, also on a disabled one.
    for (QAbstractButton* button : findChildren<QAbstractButton*>(Qt::FindDirectChildrenOnly))
        button->installEventFilter(this);
    // The menu's shortcuts win over the fields' own use of the same keys.
    Edit1->installEventFilter(this);
    chosts->installEventFilter(this);
    // The filter also goes on the spin field's inner line edit, the widget that holds its text.
    for (QLineEdit* inner : chosts->findChildren<QLineEdit*>())
        inner->installEventFilter(this);
}

void TForm1::FormCreate(QObject*)
{
    // The log reads the label and the check items through m_logView, so it is created only here,
    // after every control exists.
    m_log = std::make_unique<TActivityLog>(m_logView.get());
    // Pending events, including the update just requested, are handled before the address lookup
    // below.
    update();
    QCoreApplication::processEvents();
    // Text already in the field is kept; only an empty field is filled from the local address.
    if (Edit1->text().isEmpty())
        aggiornaClasseIP();
    // Rebuilt from the Tag, so a Tag changed since createMenu shows in the caption.
    pingtimeout1->setText(QStringLiteral("ping timeout: ") + QString::number(pingtimeout1->Tag()));
}

void TForm1::FormDestroy(QObject*)
{
    m_log.reset();
}

void TForm1::Button1Click(QObject*)
{
    m_scan->Button1Click();
}

void TForm1::Button2Click(QObject*)
{
    m_scan->Button2Click();
}

void TForm1::suiImageButton3Click(QObject*)
{
    // The message is logged only while the log exists. StopFlag is raised before closing, so a
    // running scan sees the stop as well as Closed().
    AddLog(QStringLiteral("shutting down"), 5);
    m_scan->StopFlag = true;
    close();
}

void TForm1::close1Click(QObject*)
{
    close();
}

void TForm1::suiImageButton4Click(QObject*)
{
    // The menu opens at the cursor's screen position, not at the clicked button.
    const QPoint at = QCursor::pos();
    PopupMenu1->Popup(at.x(), at.y());
}

void TForm1::minimize1Click(QObject*)
{
    showMinimized();
}

void TForm1::cbverboseClick(QObject* Sender)
{
    // Toggles whichever item fired; a Sender that is not a menu item is ignored.
    if (auto* menuItem = qobject_cast<TMenuItem*>(Sender))
        menuItem->setChecked(!menuItem->isChecked());
}

void TForm1::pingtimeout1Click(QObject*)
{
    const QString answer = m_inputBox(QStringLiteral("Ping timeout"),
        QStringLiteral("Please input new Ping timeout (ms)"), QString::number(pingtimeout1->Tag()));
    // The dialog starts from the current timeout. When parseInteger yields no value, the timeout
    // becomes 500 rather than its previous value, and the new caption is also logged at level 5.
    const int timeout = parseInteger(answer).value_or(500);
    pingtimeout1->setTag(timeout);
    pingtimeout1->setText(QStringLiteral("ping timeout: ") + QString::number(timeout));
    AddLog(pingtimeout1->text(), 5);
}

void TForm1::info1Click(QObject*)
{
    // Without the log nothing happens. Otherwise the log is cleared and the help text is written
    // at level 5, one AddLog call per entry; entries with an appended CR LF carry a break of their
    // own.
    if (!m_log)
        return;
    m_log->Clear();
    const QString lines[] = { QString(), QStringLiteral("Very useful ping app"), contactLine + crlf, QString(),
        QStringLiteral("Input an IP address to ping"), QStringLiteral("Input an IP class "), QString(),
        QStringLiteral("  (i.e. 192.168.0.0)"), QStringLiteral("  to find hosts on network") + crlf,
        QStringLiteral("Distribute freely. "), QStringLiteral("This is free software") + crlf, QString(),
        QStringLiteral("Credits: Tavernick"), QStringLiteral("  for ping comp") };
    for (const QString& line : lines)
        AddLog(line, 5);
}

void TForm1::copy1Click(QObject*)
{
    if (m_log)
        m_log->copy1Click();
}

void TForm1::labelInfoMouseDown(QObject*, Qt::MouseButton Button, Qt::KeyboardModifiers Shift, int X, int Y)
{
    // X and Y are relative to labelInfo, as mousePressEvent maps them.
    if (m_log)
        m_log->labelInfoMouseDown(Button, Shift, X, Y);
}

void TForm1::FormMouseDown(QObject*, Qt::MouseButton Button, Qt::KeyboardModifiers Shift, int X, int Y)
{
    if (m_log)
        m_log->FormMouseDown(Button, Shift, X, Y);
}

void TForm1::updateipclassnet2ping1Click(QObject*)
{
    aggiornaClasseIP();
}

void TForm1::FormStorage1RestorePlacement(QObject*)
{
    pingtimeout1->setText(QStringLiteral("ping timeout: ") + QString::number(pingtimeout1->Tag()));
}

// Replaces whatever the field holds. FormCreate calls it only when the field is empty, while the
// F5 menu item calls it every time.
void TForm1::aggiornaClasseIP()
{
    std::string address;
    GetLocalAddress(address);
    Edit1->setText(ClassCNetwork(QString::fromStdString(address)));
}

int TForm1::HandleNcHitTest(int16_t screenX, int16_t screenY) const
{
    const QPoint p = mapFromGlobal(QPoint(screenX, screenY));
    const QRect label = labelInfo->geometry();
    // The bounds are strict, so the label's own edges count as caption. With the label at x 8 and
    // width 247, only x from 9 to 254 is client.
    if (label.left() < p.x() && p.x() < label.left() + label.width() && label.top() < p.y()
        && p.y() < label.top() + label.height())
        return HTCLIENT;
    return HTCAPTION;
}

void TForm1::AddLog(const QString& text, int level)
{
    if (m_log)
        m_log->AddLog(text, level);
}

QStringList TForm1::LogLines() const
{
    return m_log ? m_log->LogLines() : QStringList();
}

bool TForm1::StopFlag() const
{
    // False before the controller exists and after the destructor has reset it.
    return m_scan && m_scan->StopFlag;
}

void TForm1::setInputBox(TInputBoxFunc inputBox)
{
    m_inputBox = std::move(inputBox);
}

bool TForm1::isMenuShortcut(const QKeyEvent* key) const
{
    const QKeySequence pressed(key->keyCombination());
    for (const QAction* action : PopupMenu1->actions()) {
        // Only the menu's own actions are compared; separators and items without a shortcut never
        // match.
        if (!action->shortcut().isEmpty() && action->shortcut() == pressed)
            return true;
    }
    return false;
}

bool TForm1::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::ShortcutOverride && isMenuShortcut(static_cast<QKeyEvent*>(event))) {
        // Left unaccepted, the key goes to the window's shortcut instead of the field.
        event->ignore();
        // Returning true keeps the field from seeing the override and claiming the key. For
        // example, Ctrl+C in Edit1 copies the log rather than the selected text, and Ctrl+V
        // toggles verbose rather than pasting.
        return true;
    }
    // Only buttons open the menu here; the edit fields, filtered for shortcuts, keep their own
    // context menus.
    if (event->type() == QEvent::ContextMenu && qobject_cast<QAbstractButton*>(watched)) {
        const QPoint at = static_cast<QContextMenuEvent*>(event)->globalPos();
        PopupMenu1->Popup(at.x(), at.y());
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

bool TForm1::event(QEvent* event)
{
    // Every tooltip request that reaches the window itself goes to the log, and none falls through
    // to QWidget.
    if (event->type() == QEvent::ToolTip) {
        showLogToolTip(static_cast<QHelpEvent*>(event));
        return true;
    }
    // Only the first activation moves the focus to Edit1; later activations keep whichever control
    // had it.
    if (event->type() == QEvent::WindowActivate && !m_activated) {
        m_activated = true;
        Edit1->setFocus(Qt::ActiveWindowFocusReason);
    }
    return QWidget::event(event);
}

void TForm1::showLogToolTip(const QHelpEvent* help)
{
    const QPoint at = labelInfo->mapFrom(this, help->pos());
    // help->pos() is in window coordinates; once mapped into the label, points outside it give an
    // empty tip, which hides any shown one.
    const QString tip = m_log && labelInfo->rect().contains(at) ? m_log->ToolTipAt(at.y()) : QString();
    if (tip.isEmpty()) {
        QToolTip::hideText();
        return;
    }
    // As plain text: markup in a host's name is shown as written, never read.
    const int row = at.y() / TActivityLog::RowHeight;
    QToolTip::showText(help->globalPos(), Qt::convertFromPlainText(tip, Qt::WhiteSpaceNormal), this,
        QRect(labelInfo->mapTo(this, QPoint(0, row * TActivityLog::RowHeight)),
            QSize(labelInfo->width(), TActivityLog::RowHeight)));
}

void TForm1::showEvent(QShowEvent* event)
{
    // Only the first show applies the stored placement; later shows, for example after a minimize,
    // do not.
    if (!m_shown) {
        m_shown = true;
        // Before the window is mapped: the stored position applies without a jump.
        FormStorage1->formShown();
    }
    QWidget::showEvent(event);
}

void TForm1::closeEvent(QCloseEvent* event)
{
    // Closing is never refused here.
    event->accept();
    // However the window goes (the cross, the menu, the window manager, the
    // session's end), the run stops with it: no host is started any more and
    // workers waiting inside an echo give up now.
    m_closed = true;
    // Stops the run exactly as the stop button does.
    m_scan->Button2Click();
    FormStorage1->formCloseAccepted();
}

void TForm1::contextMenuEvent(QContextMenuEvent* event)
{
    // A right press on the window's own surface, the log label and title strip included, opens the
    // menu at the cursor.
    PopupMenu1->Popup(event->globalPos().x(), event->globalPos().y());
}

void TForm1::mousePressEvent(QMouseEvent* event)
{
    // Presses that a control let through (a disabled button, a right press on
    // an image button) are not presses on the window's own surface.
    if (childAt(event->position().toPoint())) {
        event->ignore();
        return;
    }
    const QPoint global = event->globalPosition().toPoint();
    // Inside the log label, edges excluded, a press of any button goes to the log in label
    // coordinates.
    if (HandleNcHitTest(int16_t(global.x()), int16_t(global.y())) == HTCLIENT) {
        const QPoint at = labelInfo->mapFrom(this, event->position().toPoint());
        labelInfoMouseDown(labelInfo, event->button(), event->modifiers(), at.x(), at.y());
        return;
    }
    // Only the left button starts a move.
    if (event->button() != Qt::LeftButton)
        return;
    // The window system moves the window where it can; elsewhere (a bare X
    // server without a window manager, the offscreen platform) we follow the mouse.
    if (windowHandle() && windowHandle()->startSystemMove())
        return;
    m_dragging = true;
    // For example, with the window at (241, 160) and a press at global (300, 170), the offset is
    // (59, 10); a move to (400, 200) puts the window at (341, 190).
    m_dragOffset = global - pos();
}

void TForm1::mouseMoveEvent(QMouseEvent* event)
{
    if (m_dragging)
        move(event->globalPosition().toPoint() - m_dragOffset);
}

void TForm1::mouseReleaseEvent(QMouseEvent* event)
{
    // Releasing any other button leaves a drag going.
    if (event->button() == Qt::LeftButton)
        m_dragging = false;
}
