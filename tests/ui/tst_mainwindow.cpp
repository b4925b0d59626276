// The main window: layout, menu and shortcuts, commands, dragging, start-up
// and a ping through the real controller over the fake echo service.
#include "platform/Beep.h"
#include "platform/Shell.h"
#include "platform/Thread.h"
#include "scan/ScanController.h"
#include "platform/HostLookup.h"
#include "tests/support/FakeIcmpService.h"
#include "tests/support/TestFiles.h"
#include "ui/ActivityLog.h"
#include "ui/Edit.h"
#include "ui/Gauge.h"
#include "ui/ImageButton.h"
#include "ui/Label.h"
#include "ui/LocalNetwork.h"
#include "ui/MenuItem.h"
#include "ui/PopupMenu.h"
#include "ui/RxSpinEdit.h"
#include "ui/Sondrix2U.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFontInfo>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>
#include <QToolTip>
#include <QTimer>

#include <memory>

namespace {

// Separator between rows of the log label's caption. A caption built from log lines starts with
// one, so its display row 0 is empty and the first entry sits on row 1.
const QString crlf = QStringLiteral("\r\n");

// The log label's text before anything is logged.
const QString kStartText = QStringLiteral("A nice ping app\r\n"
                                          "by sondrix2@example.org\r\n"
                                          "\r\n"
                                          "Input an IP address to ping\r\n"
                                          "\r\n"
                                          "Input an IP class  \r\n"
                                          "i.e. 192.168.0.0\r\n"
                                          "to find hosts on network\r\n"
                                          "\r\n"
                                          "Distribute freely.\r\n"
                                          "This is free software\r\n"
                                          "\r\n"
                                          "Credits: Tavernick\r\n"
                                          "  for ping comp");

// Delivers a press the way the window system does: to the control under the
// point, which may pass it on to the window.
QWidget* widgetAt(QWidget* form, QPoint p)
{
    // childAt skips widgets marked transparent for mouse events, so a point on a label or gauge
    // yields no child and the form itself gets the press, as the drag rows of pressOnSurface
    // expect.
    QWidget* child = form->childAt(p);
    return child ? child : form;
}

} // namespace

// Each test gets a fresh TForm1 from init and a settings directory without the window's file. The
// hooks installed once in initTestCase stay for the whole run, so no test reaches the real
// resolver, speaker or shell.
class TestMainWindow : public QObject
{
    Q_OBJECT

private slots:
    // initTestCase runs once for the whole run, while init and cleanup run around every test
    // function and around every data row of it, so each row gets its own form.
    void initTestCase();
    void init();
    void cleanup();

    // Each slot ending in _data fills rows of named columns, and the slot of the same name without
    // the suffix runs once per row, reading them with QFETCH.
    void windowSettings();
    void controls_data();
    void controls();
    void stackingAndTabOrder();
    void startState();
    void startTextInFull();
    void focusAtFirstActivation();
    void firstKeystrokeReplacesTheField();

    void menuItems_data();
    void menuItems();
    void shortcutsWinOverFields();
    void optionToggles();

    void timeoutDialog_data();
    void timeoutDialog();
    void infoText_data();
    void infoText();
    void infoTextVerboseInFull();

    void hitTest_data();
    void hitTest();
    void pressOnSurface_data();
    void pressOnSurface();
    void contextMenu_data();
    void contextMenu();
    void menuOpensAtCursor();
    void rightClickOnHostOpensPageThenMenu();
    void clickOpensTheRowOnTheScreen();

    void closing_data();
    void closing();
    void closedWindowEndsTheLoop_data();
    void closedWindowEndsTheLoop();
    void minimize();
    void pingThroughController();
    void foundLineToolTip();
    void screenCatchesUpWithLogAndGauges();
    void storedSettingsThroughWindow();
    void unreachableStoredPlaceOpensOnScreen();

private:
    // Temporary configuration home kept for the whole run; init deletes the "pingapp" file inside
    // it before every test, so each form starts from its designed values unless a test writes that
    // file itself.
    QTemporaryDir m_config;
    // Installed for the whole run, so that no command of any test reaches the
    // real echo service; only pingThroughController may send (to addresses it scripts).
    std::unique_ptr<FakeIcmpService> m_fake;
    // Built by init and destroyed in cleanup; tests that need a settings file in place before
    // construction reset it and build their own.
    std::unique_ptr<TForm1> m_form;
    // One shell open as the hook saw it, kept so a test can check which page was opened and
    // whether the popup menu was already up at that moment.
    struct ShellCall
    {
        std::string verb, file, parameters, directory;
        int showCmd;
        bool menuVisible; // PopupMenu1 at the moment of the call
    };
    // Filled by the shell hook and cleared in init, so its size counts the pages one test caused
    // to open.
    std::vector<ShellCall> m_opened;
};

void TestMainWindow::initTestCase()
{
    QVERIFY(m_config.isValid());
    // Pointing XDG_CONFIG_HOME at the temporary directory puts the window's settings file there;
    // it is set before any form exists, so every form reads and writes only this copy.
    qputenv("XDG_CONFIG_HOME", m_config.path().toLocal8Bit());
    // Created once and only reset in init, so the fake stays installed across tests while its
    // scripted answers and recorded requests start empty each time.
    m_fake = std::make_unique<FakeIcmpService>();
    // A made-up local network: only ever shown, never pinged.
    SetLocalAddressSources({ [] { return std::string("box"); }, [](const std::string&) { return std::string("192.168.77.37"); },
        [] { return std::string(); }, [] { return std::string(); } });
    // Every beep is swallowed; both arguments are ignored.
    platform::SetBeepHook([](uint32_t, uint32_t) {});
    // What the system knows of the scripted hosts: no test asks the real resolver.
    platform::SetReverseNameHook(
        [](const std::string& address) { return address == "10.99.0.2" ? std::string("<b>nas</b>\x01") : std::string(); });
    platform::SetNeighbourHook([](const std::string& address) -> std::optional<platform::MacAddress> {
        if (address == "10.99.0.2")
            return platform::MacAddress { 0x02, 0xa6, 0x32, 0x01, 0x02, 0x03 };
        return std::nullopt;
    });
    // Every open reports success to the window. The menu flag is read at the moment of the call,
    // which lets rightClickOnHostOpensPageThenMenu show that the page opens before the menu
    // appears; m_form is checked because it can be empty when the hook runs.
    platform::SetShellExecuteHook([this](const std::string& verb, const std::string& file,
                                      const std::string& parameters, const std::string& directory, int showCmd) {
        m_opened.push_back({ verb, file, parameters, directory, showCmd, m_form && m_form->PopupMenu1->isVisible() });
        return true;
    });
}

void TestMainWindow::init()
{
    // With the stored settings gone, the form's first showing finds nothing to apply and keeps its
    // designed values.
    QFile::remove(m_config.filePath(QStringLiteral("pingapp")));
    m_opened.clear();
    m_fake->reset();
    m_form = std::make_unique<TForm1>();
    // The input box stub returns the offered default, as if every prompt were confirmed unchanged;
    // timeoutDialog installs its own stub.
    m_form->setInputBox([](const QString&, const QString&, const QString& defaultText) { return defaultText; });
}

void TestMainWindow::cleanup()
{
    // No test but those that ping starts a run.
    const QByteArray test = QTest::currentTestFunction();
    // Only these three tests click ping with hosts to reach; a send from any other test fails
    // here.
    if (test != QByteArrayLiteral("pingThroughController") && test != QByteArrayLiteral("closedWindowEndsTheLoop")
        && test != QByteArrayLiteral("foundLineToolTip"))
        QCOMPARE(m_fake->sendCount(), 0);
    // Every worker thread must have ended before the form is destroyed, so no worker outlives the
    // window it reports to.
    QTRY_COMPARE(platform::RunningThreadCount(), 0);
    m_form.reset();
    // The global Form1 points at the live form (windowSettings checks that), and destroying the
    // form must leave it null.
    QCOMPARE(Form1, nullptr);
}

void TestMainWindow::windowSettings()
{
    QCOMPARE(Form1, m_form.get());
    QCOMPARE(m_form->objectName(), QStringLiteral("Form1"));
    // The designed geometry; with no settings file the first showing keeps it, which
    // focusAtFirstActivation and minimize also check.
    QCOMPARE(m_form->geometry(), QRect(241, 160, 407, 472));
    QVERIFY(m_form->windowFlags() & Qt::FramelessWindowHint);
    QCOMPARE(m_form->windowTitle(), QStringLiteral("Smart Sondrix"));
    QCOMPARE(m_form->palette().color(QPalette::Window), QColor(Qt::black));
    QCOMPARE(m_form->palette().color(QPalette::WindowText), QColor(0, 255, 0));
    QCOMPARE(m_form->font().family(), QStringLiteral("Courier New"));
    QCOMPARE(m_form->font().pixelSize(), 15);
    // fontconfig stands in a metric-compatible face where the font itself is missing.
    const QString face = QFontInfo(m_form->font()).family();
    QVERIFY2(face == QStringLiteral("Liberation Mono") || face == QStringLiteral("Courier New"), qPrintable(face));
}

void TestMainWindow::controls_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("className");
    QTest::addColumn<QRect>("bounds");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QColor>("colour");
    QTest::addColumn<QString>("family");
    QTest::addColumn<int>("pixelSize");
    QTest::addColumn<bool>("bold");
    const QColor lime(0, 255, 0), teal(0, 128, 128);
    const QString courier = QStringLiteral("Courier New");
    // The defaults cover most rows: 15 pixels, not bold, Courier New. The row name doubles as the
    // objectName that controls looks up.
    auto row = [&](const char* name, const char* cls, QRect r, const QString& text, QColor c, int px = 15,
                   bool bold = false, const QString& family = QStringLiteral("Courier New")) {
        QTest::newRow(name) << QString::fromLatin1(name) << QString::fromLatin1(cls) << r << text << c << family << px
                            << bold;
    };
    row("Label1", "TLabel", { 16, 32, 90, 17 }, "Net 2 ping", teal);
    row("Label2", "TLabel", { 16, 64, 126, 17 }, "How many hosts", teal);
    row("Gauge1", "TGauge", { 264, 152, 137, 137 }, "", lime);
    row("Gauge2", "TGauge", { 264, 336, 137, 129 }, "", lime);
    row("Label3", "TLabel", { 272, 128, 63, 17 }, "Started", teal, 15, true);
    row("Label4", "TLabel", { 264, 312, 72, 17 }, "Finished", teal, 15, true);
    row("labelInfo", "TLabel", { 8, 104, 247, 353 }, kStartText, lime);
    // Button6 starts at x -2, so it reaches past the window's left edge, as suiImageButton1 does
    // further down.
    row("Button6", "QPushButton", { -2, 0, 360, 22 }, "x", lime);
    row("Button3", "QPushButton", { 120, 33, 128, 17 }, "Button3", lime);
    // Edit1 shares its top-left corner (120, 33) with Button3 and, created later, lies above it.
    row("Edit1", "TEdit", { 120, 33, 127, 16 }, "192.168.77.0", lime, 15, true);
    row("Button1", "QPushButton", { 264, 32, 134, 33 }, "Ping", lime);
    row("Button2", "QPushButton", { 264, 72, 134, 33 }, "stop", lime);
    row("chosts", "TRxSpinEdit", { 156, 65, 58, 22 }, "255", lime, 15, true);
    // bPing and bStop cover Button1 and Button2 but are one pixel narrower and one lower, leaving
    // the plain buttons' last column and row bare.
    row("bPing", "TsuiImageButton", { 264, 32, 133, 32 }, "ping", lime);
    row("bStop", "TsuiImageButton", { 264, 72, 133, 32 }, "stop", lime);
    row("Button4", "QPushButton", { 384, 0, 22, 22 }, "x", lime);
    row("suiImageButton3", "TsuiImageButton", { 384, 0, 20, 20 }, "x", lime);
    row("Button5", "QPushButton", { 360, 0, 22, 22 }, "x", lime);
    // The one row with its own family and size.
    row("suiImageButton4", "TsuiImageButton", { 360, 0, 20, 20 }, "u", lime, 12, false, "Marlett");
    row("suiImageButton1", "TsuiImageButton", { -2, -1, 358, 21 }, "Very useful ping application", teal);
}

void TestMainWindow::controls()
{
    QFETCH(QString, name);
    QFETCH(QString, className);
    QFETCH(QRect, bounds);
    QFETCH(QString, text);
    QFETCH(QColor, colour);
    QFETCH(QString, family);
    QFETCH(int, pixelSize);
    QFETCH(bool, bold);
    // findChild searches recursively, so the parentWidget check below is what makes each control a
    // direct child of the form.
    auto* control = m_form->findChild<QWidget*>(name);
    QVERIFY(control);
    QCOMPARE(control->parentWidget(), m_form.get());
    QCOMPARE(control->metaObject()->className(), className);
    QCOMPARE(control->geometry(), bounds);
    QString actual;
    // The text is read the way each class exposes it: labels through Caption, buttons through
    // text, the edit and spin edit through their own text. A control matching none leaves actual
    // empty, which only the gauge rows expect.
    if (auto* label = qobject_cast<TLabel*>(control))
        actual = label->Caption();
    else if (auto* button = qobject_cast<QAbstractButton*>(control))
        actual = button->text();
    else if (auto* edit = qobject_cast<TEdit*>(control))
        actual = edit->text();
    else if (auto* spin = qobject_cast<TRxSpinEdit*>(control))
        actual = spin->text();
    QCOMPARE(actual, text);
    // Buttons draw their text with ButtonText, editing fields with Text, and everything else with
    // WindowText, so the colour is checked in the role each control paints with.
    const QPalette::ColorRole role = qobject_cast<QAbstractButton*>(control) ? QPalette::ButtonText
        : qobject_cast<QAbstractSpinBox*>(control) || qobject_cast<TEdit*>(control) ? QPalette::Text
                                                                                    : QPalette::WindowText;
    QCOMPARE(control->palette().color(role), colour);
    QCOMPARE(control->font().family(), family);
    QCOMPARE(control->font().pixelSize(), pixelSize);
    QCOMPARE(control->font().bold(), bold);
}

void TestMainWindow::stackingAndTabOrder()
{
    // Creation order is the stacking order, bottom first.
    QStringList stacking;
    // children() lists in creation order, and later siblings paint above earlier ones. Top-level
    // children such as popups are left out because they are windows of their own.
    for (QObject* child : m_form->children()) {
        if (child->isWidgetType() && !static_cast<QWidget*>(child)->isWindow())
            stacking << child->objectName();
    }
    const QStringList expected { "Label1", "Label2", "Gauge1", "Gauge2", "Label3", "Label4", "labelInfo", "Button6",
        "Button3", "Edit1", "Button1", "Button2", "chosts", "bPing", "bStop", "Button4", "suiImageButton3", "Button5",
        "suiImageButton4", "suiImageButton1" };
    QCOMPARE(stacking, expected);

    // Labels and gauges take no presses: they belong to the window's surface.
    for (const char* name : { "Label1", "Label2", "Label3", "Label4", "labelInfo", "Gauge1", "Gauge2" })
        QVERIFY(m_form->findChild<QWidget*>(name)->testAttribute(Qt::WA_TransparentForMouseEvents));

    QStringList tabOrder;
    QWidget* w = m_form.get();
    // One pass round the focus chain, from the form back to itself. Inner widgets, such as the
    // line edit inside a spin box, are climbed to the form's direct child, and each control is
    // named only once.
    do {
        w = w->nextInFocusChain();
        QWidget* control = w;
        while (control->parentWidget() && control->parentWidget() != m_form.get())
            control = control->parentWidget();
        if ((w->focusPolicy() & Qt::TabFocus) && control->parentWidget() == m_form.get()
            && !tabOrder.contains(control->objectName()))
            tabOrder << control->objectName();
    } while (w != m_form.get());
    const QStringList expectedTabs { "Edit1", "Button1", "Button2", "chosts", "bPing", "bStop", "Button3", "Button4",
        "suiImageButton3", "Button5", "suiImageButton4", "Button6", "suiImageButton1" };
    QCOMPARE(tabOrder, expectedTabs);
}

void TestMainWindow::startState()
{
    // Before any settings are read, the address field holds the detected network, the host count
    // its designed 255, and the timeout item shows and stores 500.
    QCOMPARE(m_form->Edit1->text(), QStringLiteral("192.168.77.0"));
    QCOMPARE(m_form->chosts->Value(), 255.0);
    QVERIFY(m_form->bPing->isEnabled());
    QVERIFY(!m_form->bStop->isEnabled());
    QCOMPARE(m_form->Gauge1->PercentDone(), 0);
    QCOMPARE(m_form->Gauge2->PercentDone(), 0);
    QCOMPARE(m_form->pingtimeout1->text(), QStringLiteral("ping timeout: 500"));
    QCOMPARE(m_form->pingtimeout1->Tag(), 500);
    // LogLines lists logged entries only, so it is empty although labelInfo shows the start text.
    QVERIFY(m_form->LogLines().isEmpty());
}

// The start text stays in the log label when the window is first shown.
void TestMainWindow::startTextInFull()
{
    QCOMPARE(m_form->labelInfo->Caption(), kStartText);
    m_form->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
    // Showing the window must not replace the start text with the caption of the empty log.
    QCOMPARE(m_form->labelInfo->Caption(), kStartText);
}

void TestMainWindow::focusAtFirstActivation()
{
    m_form->show();
    QVERIFY(QTest::qWaitForWindowActive(m_form.get()));
    // QTRY_ because focus can land an event-loop pass after the window becomes active.
    QTRY_VERIFY(m_form->Edit1->hasFocus());
    // The first showing applied the (absent) stored settings and ran the hook.
    QCOMPARE(m_form->pingtimeout1->text(), QStringLiteral("ping timeout: 500"));
    QCOMPARE(m_form->pos(), QPoint(241, 160));
}

// Right after start the detected network is selected: typing replaces it.
// The host count, reached with the keyboard, is selected as well.
void TestMainWindow::firstKeystrokeReplacesTheField()
{
    m_form->show();
    QVERIFY(QTest::qWaitForWindowActive(m_form.get()));
    QTRY_VERIFY(m_form->Edit1->hasFocus());
    // The whole field is selected, so the first typed character replaces the detected network
    // instead of being inserted into it.
    QCOMPARE(m_form->Edit1->selectedText(), QStringLiteral("192.168.77.0"));
    QTest::keyClicks(m_form->Edit1, QStringLiteral("host.example"));
    QCOMPARE(m_form->Edit1->text(), QStringLiteral("host.example"));

    m_form->bPing->setFocus();
    QTRY_VERIFY(m_form->bPing->hasFocus());
    // Shift+Tab from bPing goes one step back in the tab order, to chosts, whose value must arrive
    // selected so that "12" replaces 255.
    QTest::keyClick(m_form->bPing, Qt::Key_Backtab, Qt::ShiftModifier);
    QTRY_VERIFY(m_form->chosts->hasFocus());
    QTest::keyClicks(m_form->chosts, QStringLiteral("12"));
    QCOMPARE(m_form->chosts->text(), QStringLiteral("12"));
}

void TestMainWindow::menuItems_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QKeySequence>("shortcut");
    QTest::addColumn<int>("code");
    QTest::addColumn<bool>("checkable");
    // ShortCut() is the item's integer form of its shortcut, checked alongside the QKeySequence;
    // an item without a shortcut holds 0.
    QTest::newRow("1") << 0 << "copy1" << "copy log to clipboard" << QKeySequence("Ctrl+C") << 16451 << false;
    // A row with an empty name is a separator; menuItems checks isSeparator against that.
    QTest::newRow("2") << 1 << "" << "" << QKeySequence() << 0 << false;
    QTest::newRow("3") << 2 << "cbverbose" << "verbose" << QKeySequence("Ctrl+V") << 16470 << true;
    QTest::newRow("4") << 3 << "cbalsobad" << "also show failed" << QKeySequence() << 0 << true;
    QTest::newRow("5") << 4 << "pingtimeout1" << "ping timeout: 500" << QKeySequence() << 0 << false;
    QTest::newRow("6") << 5 << "nosound1" << "no sound" << QKeySequence("Ctrl+S") << 16467 << true;
    QTest::newRow("7") << 6 << "updateipclassnet2ping1" << "update ip class (net 2 ping)" << QKeySequence("F5")
                       << 116 << false;
    QTest::newRow("8") << 7 << "" << "" << QKeySequence() << 0 << false;
    QTest::newRow("9") << 8 << "minimize1" << "minimize" << QKeySequence() << 0 << false;
    QTest::newRow("10") << 9 << "info1" << "info" << QKeySequence() << 0 << false;
    QTest::newRow("11") << 10 << "close1" << "close" << QKeySequence() << 0 << false;
}

void TestMainWindow::menuItems()
{
    QFETCH(int, index);
    QFETCH(QString, name);
    QFETCH(QString, caption);
    QFETCH(QKeySequence, shortcut);
    QFETCH(int, code);
    QFETCH(bool, checkable);
    const QList<QAction*> items = m_form->PopupMenu1->actions();
    // Eleven actions, separators included, in the order of the rows.
    QCOMPARE(items.size(), 11);
    auto* item = qobject_cast<TMenuItem*>(items.at(index));
    QVERIFY(item);
    QCOMPARE(item->objectName(), name);
    QCOMPARE(item->text(), caption);
    QCOMPARE(item->shortcut(), shortcut);
    QCOMPARE(item->ShortCut(), code);
    QCOMPARE(item->isSeparator(), name.isEmpty());
    QCOMPARE(item->isCheckable(), checkable);
    QVERIFY(!item->isChecked());
    // A named item must be the very object the form exposes under that name, so the menu and the
    // form's members stay one set.
    if (!name.isEmpty())
        QCOMPARE(m_form->findChild<TMenuItem*>(name), item);
}

void TestMainWindow::shortcutsWinOverFields()
{
    m_form->show();
    QVERIFY(QTest::qWaitForWindowActive(m_form.get()));
    QTRY_VERIFY(m_form->Edit1->hasFocus());
    // Something is put on the clipboard so that a paste would show.
    QGuiApplication::clipboard()->setText(QStringLiteral("PASTED"));

    // Ctrl+V in the address field toggles "verbose" and pastes nothing.
    m_form->Edit1->setText(QStringLiteral("10.9.8.0"));
    // With the cursor in mid-text, any paste would visibly change the address.
    m_form->Edit1->setCursorPosition(3);
    QTest::keyClick(m_form->Edit1, Qt::Key_V, Qt::ControlModifier);
    QVERIFY(m_form->cbverbose->isChecked());
    QCOMPARE(m_form->Edit1->text(), QStringLiteral("10.9.8.0"));
    QTest::keyClick(m_form->Edit1, Qt::Key_V, Qt::ControlModifier);
    QVERIFY(!m_form->cbverbose->isChecked());

    // Ctrl+C copies the log, not the field's selection.
    m_form->AddLog(QStringLiteral("10.9.8.7"), 3);
    m_form->Edit1->selectAll();
    QTest::keyClick(m_form->Edit1, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("10.9.8.7\r\n"));

    // The same in the host count field, and F5 refills the address field.
    m_form->chosts->setFocus();
    QTRY_VERIFY(m_form->chosts->hasFocus());
    QGuiApplication::clipboard()->setText(QStringLiteral("99"));
    QTest::keyClick(m_form->chosts, Qt::Key_V, Qt::ControlModifier);
    QVERIFY(m_form->cbverbose->isChecked());
    // The host count keeps 255: the "99" on the clipboard never reached it.
    QCOMPARE(m_form->chosts->text(), QStringLiteral("255"));
    QTest::keyClick(m_form->chosts, Qt::Key_S, Qt::ControlModifier);
    QVERIFY(m_form->nosound1->isChecked());
    // F5 is the shortcut of updateipclassnet2ping1; it refills the address field with the detected
    // network even though the focus is in the host count.
    QTest::keyClick(m_form->chosts, Qt::Key_F5);
    QCOMPARE(m_form->Edit1->text(), QStringLiteral("192.168.77.0"));

    // Other keys still reach the fields.
    m_form->Edit1->setFocus();
    QTRY_VERIFY(m_form->Edit1->hasFocus());
    m_form->Edit1->clear();
    // After clear(), plain digits and dots must arrive as typed, so the shortcuts take only their
    // own keys.
    QTest::keyClicks(m_form->Edit1, QStringLiteral("10.0.0.0"));
    QCOMPARE(m_form->Edit1->text(), QStringLiteral("10.0.0.0"));
}

void TestMainWindow::optionToggles()
{
    // The handler toggles exactly the item it is given.
    m_form->cbverboseClick(m_form->cbalsobad);
    QVERIFY(m_form->cbalsobad->isChecked());
    QVERIFY(!m_form->cbverbose->isChecked());
    QVERIFY(!m_form->nosound1->isChecked());
    // Chosen from the menu, each item toggles once.
    for (TMenuItem* item : { m_form->cbverbose, m_form->cbalsobad, m_form->nosound1 }) {
        const bool before = item->isChecked();
        item->trigger();
        QCOMPARE(item->isChecked(), !before);
    }
    // After the loop cbalsobad, which the direct call had checked, is off again, and the other two
    // are on.
    QVERIFY(!m_form->cbalsobad->isChecked());
    QVERIFY(m_form->cbverbose->isChecked());
    QVERIFY(m_form->nosound1->isChecked());
}

void TestMainWindow::timeoutDialog_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<bool>("cancel");
    QTest::addColumn<int>("tag");
    // Accepted answers cover plain decimal, a leading blank, a minus sign and both hex forms, e.g.
    // "$1F" gives 31 and "0x10" gives 16.
    QTest::newRow("1000") << "1000" << false << 1000;
    // An unreadable answer sets 500, not the previous 750; "", "12 " with its trailing blank and a
    // value past 2147483647 take the same fallback.
    QTest::newRow("abc") << "abc" << false << 500;
    QTest::newRow("empty") << "" << false << 500;
    QTest::newRow("negative") << "-20" << false << -20;
    QTest::newRow("leading blank") << " 12" << false << 12;
    QTest::newRow("trailing blank") << "12 " << false << 500;
    QTest::newRow("$ hex") << "$1F" << false << 31;
    QTest::newRow("0x hex") << "0x10" << false << 16;
    QTest::newRow("beyond 32 bits") << "2147483648" << false << 500;
    QTest::newRow("-5") << "-5" << false << -5;
    // The stub models cancel by returning the default text "750", which reads back as 750 and so
    // keeps the old tag.
    QTest::newRow("cancel") << "" << true << 750;
}

void TestMainWindow::timeoutDialog()
{
    QFETCH(QString, answer);
    QFETCH(bool, cancel);
    QFETCH(int, tag);
    // 750 differs from both the designed 500 and the fallback, so each row shows which path it
    // took.
    m_form->pingtimeout1->setTag(750);
    QStringList asked;
    m_form->setInputBox([&](const QString& caption, const QString& prompt, const QString& defaultText) {
        asked << caption << prompt << defaultText;
        return cancel ? defaultText : answer;
    });
    m_form->pingtimeout1->trigger();
    // The dialog is offered the current tag as its default text.
    QCOMPARE(asked, QStringList({ "Ping timeout", "Please input new Ping timeout (ms)", "750" }));
    QCOMPARE(m_form->pingtimeout1->Tag(), tag);
    const QString caption = QStringLiteral("ping timeout: ") + QString::number(tag);
    QCOMPARE(m_form->pingtimeout1->text(), caption);
    // Every answer, cancel included, logs the resulting caption as the only line.
    QCOMPARE(m_form->LogLines(), QStringList { caption });
}

void TestMainWindow::infoText_data()
{
    QTest::addColumn<bool>("verbose");
    QTest::newRow("plain") << false;
    QTest::newRow("verbose") << true;
}

void TestMainWindow::infoText()
{
    QFETCH(bool, verbose);
    // Fixed clock 10:20:07.042. Verbose lines are stamped with seconds and milliseconds only, as
    // "07 042 ".
    m_form->activityLog()->setClock([] { return QTime(10, 20, 7, 42); });
    // An earlier entry that the info command drops: neither case finds it among the lines.
    m_form->AddLog(QStringLiteral("10.1.1.1 earlier"), 5);
    m_form->cbverbose->setChecked(verbose);
    m_form->info1->trigger();
    const QStringList text { "Very useful ping app", "by sondrix2@example.org\r\n", "Input an IP address to ping",
        "Input an IP class ", "  (i.e. 192.168.0.0)", "  to find hosts on network\r\n", "Distribute freely. ",
        "This is free software\r\n", "Credits: Tavernick", "  for ping comp" };
    const QStringList lines = m_form->LogLines();
    if (!verbose) {
        // Without verbose, only the ten non-empty text lines are logged, in order.
        QCOMPARE(lines, text);
        // Nine text lines shown, each CR LF-ended one followed by an empty row.
        QCOMPARE(m_form->labelInfo->Caption(), crlf + text.join(crlf));
        const QStringList rows = m_form->labelInfo->Caption().split(crlf);
        // The leading CR LF gives one empty row, the ten lines give ten rows, and the three lines
        // that themselves end in CR LF add an empty row after each: 1 + 10 + 3 = 14 rows, four of
        // them empty.
        QCOMPARE(rows.size(), 1 + 10 + 3);
        // Row 3 is the empty row left by the CR LF that ends the second text line.
        QCOMPARE(rows.at(3), QString());
        QCOMPARE(rows.count(QString()), 4);
    } else {
        // Verbose logs fourteen lines: the ten text lines and four empty ones, each of the empty
        // ones being the bare stamp.
        QCOMPARE(lines.size(), 14);
        QCOMPARE(lines.count(QStringLiteral("07 042 ")), 4);
        for (const QString& line : lines)
            QVERIFY(line.startsWith(QStringLiteral("07 042 ")));
        // The first text is at index 1 because index 0 is a stamped empty line.
        QCOMPARE(lines.at(1), QStringLiteral("07 042 Very useful ping app"));
        QCOMPARE(lines.at(13), QStringLiteral("07 042   for ping comp"));
    }
}

void TestMainWindow::infoTextVerboseInFull()
{
    // The window's own clock: only the form of the timestamp is known.
    m_form->cbverbose->setChecked(true);
    m_form->info1->trigger();
    const QStringList expected { "", "Very useful ping app", "by sondrix2@example.org\r\n", "",
        "Input an IP address to ping", "Input an IP class ", "", "  (i.e. 192.168.0.0)",
        "  to find hosts on network\r\n", "Distribute freely. ", "This is free software\r\n", "", "Credits: Tavernick",
        "  for ping comp" };
    const QStringList lines = m_form->LogLines();
    // Same fourteen entries as infoText's verbose case; the empty ones fall at 0, 3, 6 and 11.
    QCOMPARE(lines.size(), expected.size());
    // Two digits 00 to 59, a space, three digits and a space; \A and \z with
    // DotMatchesEverythingOption let the capture keep a trailing CR LF such as the one ending
    // "This is free software".
    const QRegularExpression stamped(
        QStringLiteral("\\A[0-5][0-9] [0-9]{3} (.*)\\z"), QRegularExpression::DotMatchesEverythingOption);
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QRegularExpressionMatch match = stamped.match(lines.at(i));
        QVERIFY2(match.hasMatch(), qPrintable(lines.at(i)));
        QCOMPARE(match.captured(1), expected.at(i));
    }
}

void TestMainWindow::hitTest_data()
{
    QTest::addColumn<QPoint>("point");
    QTest::addColumn<int>("answer");
    // labelInfo spans x 8 to 254 and y 104 to 456. Only its first column and first row answer
    // HTCAPTION, so the window can be dragged by that outer edge of the label.
    QTest::newRow("label's first column") << QPoint(8, 200) << int(TForm1::HTCAPTION);
    QTest::newRow("label's first row") << QPoint(100, 104) << int(TForm1::HTCAPTION);
    // The rest of the label, from (9, 105) to its last pixel (254, 456), answers HTCLIENT so that
    // presses there reach the log.
    QTest::newRow("label's first inner point") << QPoint(9, 105) << int(TForm1::HTCLIENT);
    QTest::newRow("label's last inner point") << QPoint(254, 456) << int(TForm1::HTCLIENT);
    // One past the label, at x 255 or y 457, is bare surface and drags.
    QTest::newRow("right of the label") << QPoint(255, 200) << int(TForm1::HTCAPTION);
    QTest::newRow("below the label") << QPoint(100, 457) << int(TForm1::HTCAPTION);
}

void TestMainWindow::hitTest()
{
    QFETCH(QPoint, point);
    QFETCH(int, answer);
    // HandleNcHitTest takes screen coordinates narrowed to 16 bits, so the point is mapped to
    // global first.
    const QPoint global = m_form->mapToGlobal(point);
    QCOMPARE(m_form->HandleNcHitTest(int16_t(global.x()), int16_t(global.y())), answer);
}

void TestMainWindow::pressOnSurface_data()
{
    QTest::addColumn<QPoint>("point");
    QTest::addColumn<bool>("drags");
    QTest::addColumn<int>("opened"); // pages opened from the log
    // A dragging press moves the window by the pointer's travel; any other press leaves it in
    // place.
    QTest::newRow("(8, 200) label's edge") << QPoint(8, 200) << true << 0;
    QTest::newRow("(100, 104) label's edge") << QPoint(100, 104) << true << 0;
    // Row 0 is the caption's leading empty row: a press there neither drags nor opens a page.
    QTest::newRow("(9, 105) the log's empty first row") << QPoint(9, 105) << false << 0;
    // 104 is the label's top; one 17-pixel row down and 3 into it lands on display row 1, the
    // logged address, which opens one page.
    QTest::newRow("the log's address row") << QPoint(9, 104 + 17 + 3) << false << 1;
    // The same row at x 8, the label's first column, counts as edge and drags instead of opening.
    QTest::newRow("edge beside the address row") << QPoint(8, 104 + 17 + 3) << true << 0;
    QTest::newRow("gauge") << QPoint(330, 220) << true << 0;
    QTest::newRow("How many hosts") << QPoint(30, 70) << true << 0;
    QTest::newRow("black background") << QPoint(300, 120) << true << 0;
    QTest::newRow("address field") << QPoint(130, 40) << false << 0;
    QTest::newRow("host count") << QPoint(170, 75) << false << 0;
    QTest::newRow("ping button") << QPoint(300, 40) << false << 0;
    // A disabled button still takes the press, so the window does not move.
    QTest::newRow("disabled stop button") << QPoint(300, 80) << false << 0;
    // x 397 is Button1's last column, which bPing above it (x 264 to 396) leaves bare.
    QTest::newRow("plain button's edge") << QPoint(397, 50) << false << 0;
}

void TestMainWindow::pressOnSurface()
{
    QFETCH(QPoint, point);
    QFETCH(bool, drags);
    QFETCH(int, opened);
    // One logged address, so display row 1 holds it.
    m_form->AddLog(QStringLiteral("10.77.0.15"), 3);
    m_form->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
    // Waits until the label has painted its current caption, since a press on the log resolves
    // against what the screen shows.
    QTRY_COMPARE(m_form->labelInfo->screenCaption(), m_form->labelInfo->Caption());
    const QPoint start = m_form->pos();
    QWidget* target = widgetAt(m_form.get(), point);
    // QTest delivers events in the receiver's coordinates, so the form point is mapped into the
    // target.
    const QPoint local = target->mapFrom(m_form.get(), point);
    // Released off the control, so that a button pressed here does not click.
    const QPoint offset(30, 60);
    QTest::mousePress(target, Qt::LeftButton, {}, local);
    QTest::mouseMove(target, local + offset);
    QTest::mouseRelease(target, Qt::LeftButton, {}, local + offset);
    // After a drag the window sits at start plus the (30, 60) the pointer moved.
    QCOMPARE(m_form->pos(), drags ? start + offset : start);
    // No press, not even one on ping, starts a run.
    QVERIFY(m_form->bPing->isEnabled());
    QCOMPARE(int(m_opened.size()), opened);
    if (opened)
        QCOMPARE(m_opened.front().file, std::string("http://10.77.0.15"));
}

void TestMainWindow::contextMenu_data()
{
    QTest::addColumn<QPoint>("point");
    QTest::newRow("window surface") << QPoint(300, 120);
    // Inside the log, where a left press opens rows, a context request still opens the menu.
    QTest::newRow("log") << QPoint(100, 300);
    QTest::newRow("ping button") << QPoint(300, 40);
    QTest::newRow("disabled stop button") << QPoint(300, 80);
    QTest::newRow("close cross") << QPoint(390, 8);
    QTest::newRow("plain button's edge") << QPoint(397, 50);
}

void TestMainWindow::contextMenu()
{
    QFETCH(QPoint, point);
    // Room for the whole menu to the right of every point on the small test screen.
    m_form->move(10, 10);
    m_form->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
    QWidget* target = widgetAt(m_form.get(), point);
    const QPoint local = target->mapFrom(m_form.get(), point);
    // A context-menu request at the target's own position, as a right click would produce.
    QContextMenuEvent event(QContextMenuEvent::Mouse, local, target->mapToGlobal(local));
    QApplication::sendEvent(target, &event);
    QTRY_VERIFY(m_form->PopupMenu1->isVisible());
    // The menu's corner is at the requested point, whichever control the request went to.
    QCOMPARE(m_form->PopupMenu1->pos(), m_form->mapToGlobal(point));
    m_form->PopupMenu1->close();
}

void TestMainWindow::menuOpensAtCursor()
{
    m_form->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
    const QPoint start = m_form->pos();
    // The cursor is set apart from the press point, since a click on the title strip opens the
    // menu at the cursor.
    QCursor::setPos(m_form->mapToGlobal(QPoint(100, 10)));
    // The title strip opens the menu on a click and does not move the window.
    QTest::mousePress(m_form->suiImageButton1, Qt::LeftButton, {}, QPoint(102, 11));
    QTest::mouseMove(m_form->suiImageButton1, QPoint(140, 15));
    // The move between press and release would shift the window if the strip dragged it; the
    // position check below shows it does not.
    QTest::mouseRelease(m_form->suiImageButton1, Qt::LeftButton, {}, QPoint(102, 11));
    QTRY_VERIFY(m_form->PopupMenu1->isVisible());
    QCOMPARE(m_form->pos(), start);
    QCOMPARE(m_form->PopupMenu1->pos(), QCursor::pos());
    m_form->PopupMenu1->close();

    // The cursor goes far from suiImageButton4 before its click, to show that the menu follows the
    // cursor and not the button.
    QCursor::setPos(m_form->mapToGlobal(QPoint(40, 60)));
    QTest::mouseClick(m_form->suiImageButton4, Qt::LeftButton);
    QTRY_VERIFY(m_form->PopupMenu1->isVisible());
    QCOMPARE(m_form->PopupMenu1->pos(), QCursor::pos());
    m_form->PopupMenu1->close();
}

void TestMainWindow::rightClickOnHostOpensPageThenMenu()
{
    m_form->AddLog(QStringLiteral("10.0.0.15"), 3);
    // AddLog's caption starts with CR LF, so the address sits on display row 1.
    QCOMPARE(m_form->labelInfo->Caption(), crlf + QStringLiteral("10.0.0.15"));
    m_form->move(10, 10);
    m_form->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
    QTRY_COMPARE(m_form->labelInfo->screenCaption(), m_form->labelInfo->Caption());
    // Display row 1 of the log. Pressed on the window itself, so that the press
    // takes the whole way a real one does, context menu included.
    const QPoint point(60, 104 + 17 + 5);
    // A right press alone, with no release yet, must both open the page and bring up the menu.
    QTest::mousePress(m_form->windowHandle(), Qt::RightButton, {}, point);
    QTRY_VERIFY(m_form->PopupMenu1->isVisible());
    // Exactly one page: verb "open", no parameters, no directory, show command 5, and the menu was
    // not yet visible when it opened.
    QCOMPARE(m_opened.size(), std::size_t(1));
    QCOMPARE(m_opened.front().verb, std::string("open"));
    QCOMPARE(m_opened.front().file, std::string("http://10.0.0.15"));
    QCOMPARE(m_opened.front().parameters, std::string());
    QCOMPARE(m_opened.front().directory, std::string());
    QCOMPARE(m_opened.front().showCmd, 5);
    QVERIFY(!m_opened.front().menuVisible);
    QCOMPARE(m_form->PopupMenu1->pos(), m_form->mapToGlobal(point));
    m_form->PopupMenu1->close();
    QTRY_VERIFY(!m_form->PopupMenu1->isVisible());
    // Releasing after the menu has closed must not open the page a second time.
    QTest::mouseRelease(m_form->windowHandle(), Qt::RightButton, {}, point);
    QCOMPARE(m_opened.size(), std::size_t(1));
}

// A full log moves up while the screen still shows the last frame: a click
// opens the host on the row the user sees, not the one the newest text has there.
void TestMainWindow::clickOpensTheRowOnTheScreen()
{
    m_form->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
    TActivityLog* log = m_form->activityLog();
    const auto host = [](int i) { return QStringLiteral("10.77.0.%1").arg(i); };
    // Twenty hosts fill the label: its caption holds the leading empty row and hosts 1 to 20 on
    // rows 1 to 20.
    for (int i = 1; i <= 20; ++i)
        log->AddLog(host(i), 3, host(i));
    QTRY_COMPARE(m_form->labelInfo->screenCaption(), m_form->labelInfo->Caption());
    const auto onScreen = [this] {
        const QRect r = m_form->labelInfo->geometry();
        // Grabs the label's rectangle from the window's pixels, the last painted frame, not from
        // the widget's current text.
        return m_form->screen()->grabWindow(m_form->winId(), r.x(), r.y(), r.width(), r.height()).toImage();
    };
    const QImage frame = onScreen();
    // Row 11 shows 10.77.0.11; one more host moves the text up by a row.
    const QPoint row11(60, 104 + 11 * TActivityLog::RowHeight + 5);
    log->AddLog(host(21), 3, host(21));
    // Only the last 20 lines are kept, so with 21 entries row 11 of the caption names host 12.
    QCOMPARE(m_form->labelInfo->Caption().split(crlf).at(11), host(12));
    QTest::mousePress(m_form.get(), Qt::LeftButton, {}, row11);
    QTest::mouseRelease(m_form.get(), Qt::LeftButton, {}, row11);
    // The screen still shows the earlier frame at the moment of the click.
    QCOMPARE(onScreen(), frame);
    QCOMPARE(m_opened.size(), std::size_t(1));
    // The click resolves through the frame on the screen, so it opens host 11.
    QCOMPARE(m_opened.back().file, "http://" + host(11).toStdString());
    // Once the next frame is on the screen, the row shows and opens the next host.
    QTRY_COMPARE(m_form->labelInfo->screenCaption(), m_form->labelInfo->Caption());
    QTRY_VERIFY(onScreen() != frame);
    QTest::mousePress(m_form.get(), Qt::LeftButton, {}, row11);
    QTest::mouseRelease(m_form.get(), Qt::LeftButton, {}, row11);
    QCOMPARE(m_opened.size(), std::size_t(2));
    QCOMPARE(m_opened.back().file, "http://" + host(12).toStdString());
}

// Each way of closing stops a run and saves the settings; the close cross and
// the ping button reading "close" also say so.
void TestMainWindow::closing_data()
{
    QTest::addColumn<QString>("way");
    QTest::addColumn<QStringList>("log");
    QTest::newRow("close cross") << "cross" << QStringList { "shutting down" };
    QTest::newRow("ping button reading close") << "ping button" << QStringList { "shutting down" };
    QTest::newRow("menu close") << "menu" << QStringList {};
}

void TestMainWindow::closing()
{
    QFETCH(QString, way);
    QFETCH(QStringList, log);
    m_form->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
    if (way == "cross") {
        QTest::mouseClick(m_form->suiImageButton3, Qt::LeftButton);
    } else if (way == "ping button") {
        // With its text set to "close", the ping button's own click handler closes the window.
        m_form->bPing->setText(QStringLiteral("close"));
        QTest::mouseClick(m_form->bPing, Qt::LeftButton);
    } else {
        m_form->close1->trigger();
    }
    QVERIFY(!m_form->isVisible());
    // Closing by the menu logs nothing and the label keeps the start text; the other two ways log
    // "shutting down", which then replaces it.
    QCOMPARE(m_form->LogLines(), log);
    QCOMPARE(m_form->labelInfo->Caption(), log.isEmpty() ? kStartText : crlf + log.join(crlf));
    // StopFlag is set, so a running scan is told to stop.
    QVERIFY(m_form->StopFlag());
    // The close itself wrote the settings file; no file existed after init.
    QVERIFY(m_form->FormStorage1 && QFile::exists(m_config.filePath(QStringLiteral("pingapp"))));
}

namespace {
// The four ways the window can be closed while a scan is starting hosts; it travels in a QTest
// column, hence the metatype declaration below.
enum class CloseBy { Cross, Menu, WindowManager, SessionEnd };
}
Q_DECLARE_METATYPE(CloseBy)

void TestMainWindow::closedWindowEndsTheLoop_data()
{
    QTest::addColumn<CloseBy>("closeBy");
    QTest::newRow("close cross") << CloseBy::Cross;
    QTest::newRow("menu close") << CloseBy::Menu;
    // Alt+F4 and the title bar's close come this way too: the window system's
    // close request for the window.
    QTest::newRow("window manager") << CloseBy::WindowManager;
    // The session manager's last word to the program: quit.
    QTest::newRow("session end") << CloseBy::SessionEnd;
}

// Closed while the loop is still starting hosts: no host is started after
// the close, the loop returns at once, the settings are written, and the
// workers waiting a minute inside their echo give up now.
void TestMainWindow::closedWindowEndsTheLoop()
{
    QFETCH(CloseBy, closeBy);
    // Every echo waits a minute without reply, so workers are still blocked when the close
    // arrives.
    m_fake->setDefaultAnswer(FakeIcmpService::noReply(60000));
    m_form->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
    // A network the fake has no script for, so every host gets the default answer.
    m_form->Edit1->setText(QStringLiteral("10.98.0.0"));
    TScanController& scan = *m_form->scanController();

    int startedAtClose = 0;
    QTimer closer;
    connect(&closer, &QTimer::timeout, this, [&] {
        // Runs at each event-loop pass that the spawning loop allows, acts only once, after at
        // least 20 hosts have started, and records how many had started by then.
        if (startedAtClose || scan.StartedCount < 20)
            return;
        startedAtClose = scan.StartedCount;
        switch (closeBy) {
        case CloseBy::Cross:
            QTest::mouseClick(m_form->suiImageButton3, Qt::LeftButton);
            break;
        case CloseBy::Menu:
            m_form->close1->trigger();
            break;
        case CloseBy::WindowManager: {
            QCloseEvent request;
            // A close request sent to the QWindow, the way the window system asks a window to
            // close.
            QCoreApplication::sendEvent(m_form->windowHandle(), &request);
            break;
        }
        case CloseBy::SessionEnd: {
            QEvent quit(QEvent::Quit);
            // A Quit event delivered to the application object.
            QCoreApplication::sendEvent(qApp, &quit);
            break;
        }
        }
    });
    // Interval 0 fires at every pass of the event loop, which keeps turning while the spawning
    // loop runs inside the click.
    closer.start(0);
    // Returns when the spawning loop has ended.
    QTest::mouseClick(m_form->bPing, Qt::LeftButton);
    closer.stop();

    QVERIFY(startedAtClose >= 20);
    QVERIFY(!m_form->isVisible());
    // No host was started after the close.
    QCOMPARE(scan.StartedCount, startedAtClose);
    for (const FakeIcmpService::Request& request : m_fake->requests()) {
        // The last octet of each destination: only hosts 1 to startedAtClose may have been sent
        // to.
        const int host = QString::fromStdString(request.destinationText).section(QLatin1Char('.'), 3).toInt();
        QVERIFY2(host >= 1 && host <= startedAtClose, request.destinationText.c_str());
    }
    QVERIFY(m_form->StopFlag());
    QVERIFY(QFile::exists(m_config.filePath(QStringLiteral("pingapp"))));
    // Far sooner than the minute each echo would wait.
    QTRY_COMPARE_WITH_TIMEOUT(platform::RunningThreadCount(), 0, 30000);
}

void TestMainWindow::minimize()
{
    m_form->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
    m_form->minimize1->trigger();
    QTRY_VERIFY(m_form->isMinimized());
    m_form->showNormal();
    QTRY_VERIFY(!m_form->isMinimized());
    // Restoring brings back the designed geometry unchanged.
    QCOMPARE(m_form->geometry(), QRect(241, 160, 407, 472));
}

void TestMainWindow::pingThroughController()
{
    FakeIcmpService& fake = *m_fake;
    fake.setAnswer("10.99.0.2", FakeIcmpService::reply());
    m_form->show();
    QVERIFY(QTest::qWaitForWindowActive(m_form.get()));
    m_form->Edit1->setText(QStringLiteral("10.99.0.0"));
    m_form->chosts->setFocus();
    QTRY_VERIFY(m_form->chosts->hasFocus());
    // Ctrl+A selects the spin edit's text so that "0" replaces 255.
    QTest::keyClick(m_form->chosts, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(m_form->chosts, QStringLiteral("0"));
    // The press on ping takes the focus first, which brings 0 up to 1.
    QTest::mouseClick(m_form->bPing, Qt::LeftButton);
    // Losing the focus raises the count of 0 to 1.
    QCOMPARE(m_form->chosts->text(), QStringLiteral("1"));
    QTRY_VERIFY(m_form->LogLines().contains(QStringLiteral("0 hosts found")));

    m_form->chosts->setValue(3);
    QTest::mouseClick(m_form->bPing, Qt::LeftButton);
    QTRY_VERIFY(m_form->LogLines().contains(QStringLiteral("1 hosts found")));
    QCOMPARE(m_form->LogLines().first(), QStringLiteral("10.99.0.1-10.99.0.3"));
    QVERIFY(m_form->LogLines().contains(QStringLiteral("10.99.0.2")));
    QTRY_VERIFY(m_form->bPing->isEnabled());
    QVERIFY(!m_form->bStop->isEnabled());
    QCOMPARE(m_form->Gauge1->PercentDone(), 100);
    QCOMPARE(m_form->Gauge2->PercentDone(), 100);
    // Two requests per host: 1 host in the first run and 3 in the second give 2 + 6 = 8.
    QCOMPARE(fake.requests().size(), std::size_t(1 * 2 + 3 * 2));
    // Worker threads may still be winding down after the run's last log line, so the live count is
    // polled down to 0.
    QTRY_COMPARE(m_form->scanController()->LiveWorkerCount(), 0);
}

// Resting the pointer on a found host's line shows what is known of the host,
// as plain text; every other row shows nothing, and the log stays as it was.
void TestMainWindow::foundLineToolTip()
{
    m_fake->setAnswer("10.99.0.2", FakeIcmpService::reply(64, 3));
    m_form->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
    m_form->Edit1->setText(QStringLiteral("10.99.0.0"));
    m_form->chosts->setValue(3);
    // A 50 ms timeout keeps the two silent hosts from holding up the run.
    m_form->pingtimeout1->setTag(50);
    QTest::mouseClick(m_form->bPing, Qt::LeftButton);
    QTRY_VERIFY(m_form->LogLines().contains(QStringLiteral("1 hosts found")));
    // Without verbose, a run logs its range, the attempt count, each host that answered and the
    // total.
    QCOMPARE(m_form->LogLines(),
        QStringList({ "10.99.0.1-10.99.0.3", "attempting 3 pings", "10.99.0.2", "1 hosts found" }));

    // Display rows of the caption; a row index times RowHeight gives that row's top inside
    // labelInfo.
    const QStringList rows = m_form->labelInfo->Caption().split(QStringLiteral("\r\n"));
    const auto hover = [this](qsizetype row) {
        const QPoint at = m_form->labelInfo->mapTo(
            m_form.get(), QPoint(20, static_cast<int>(row) * TActivityLog::RowHeight + TActivityLog::RowHeight / 2));
        QHelpEvent help(QEvent::ToolTip, at, m_form->mapToGlobal(at));
        QApplication::sendEvent(m_form.get(), &help);
        // The tip's text if a tip is shown, else an empty string.
        return QToolTip::isVisible() ? QToolTip::text() : QString();
    };
    // The reverse name carries markup and a non-printing byte. Shown as plain text, the markup
    // stays literal and the byte appears as the replacement character; convertFromPlainText wraps
    // the whole in a paragraph, and chopped(4) drops the closing "</p>" because the round trip
    // time still follows.
    const QString expected = Qt::convertFromPlainText(
        QString::fromUtf8("name: <b>nas</b>\uFFFD\nMAC: 02:a6:32:01:02:03\nround trip: "), Qt::WhiteSpaceNormal);
    // The name comes from a lookup beside the run.
    QTRY_VERIFY(hover(rows.indexOf("10.99.0.2")).startsWith(expected.chopped(4)));
    const QString tip = hover(rows.indexOf("10.99.0.2"));
    // The round trip is written with three decimals and " ms" and ends the paragraph.
    QVERIFY2(QRegularExpression("round trip: [0-9]+\\.[0-9]{3} ms</p>$").match(tip).hasMatch(), qPrintable(tip));
    // Markup from the name must never appear raw in the tip's rich text.
    QVERIFY(!tip.contains("<b>nas"));
    QTextDocument shown;
    // Read back as rich text, the tip gives the plain lines, which shows that the markup was
    // escaped.
    shown.setHtml(tip);
    QVERIFY(shown.toPlainText().startsWith(QString::fromUtf8("name: <b>nas</b>\uFFFD\nMAC: 02:a6:32:01:02:03\n")));

    // The shown tip goes, as a tip does, a moment after the pointer left its row.
    for (const QString& other : { QString("10.99.0.1-10.99.0.3"), QString("1 hosts found") }) {
        QTRY_COMPARE(hover(rows.indexOf(other)), QString());
        // Back on the found line, its tip shows again.
        QVERIFY(!hover(rows.indexOf("10.99.0.2")).isEmpty());
    }
    // A row past the last caption row shows no tip either.
    QTRY_COMPARE(hover(rows.size() + 3), QString());
    QCOMPARE(m_form->LogLines(),
        QStringList({ "10.99.0.1-10.99.0.3", "attempting 3 pings", "10.99.0.2", "1 hosts found" }));
    QTRY_COMPARE(m_form->scanController()->LiveWorkerCount(), 0);
}

// The log label and the gauges are repainted at most once a frame and the
// gauges only where their picture changed; once the frames have passed the
// screen must show exactly what the controls draw, and the label's text reads
// right at any moment in between.
// The log label and the gauges are repainted at most once a frame; once the
// frames have passed the screen must show exactly what the controls draw, and
// the label's text reads right at any moment in between.
void TestMainWindow::screenCatchesUpWithLogAndGauges()
{
    m_form->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
    const auto onScreen = [this](QWidget* control) {
        const QRect r = control->geometry();
        return m_form->screen()
            ->grabWindow(m_form->winId(), r.x(), r.y(), r.width(), r.height())
            .toImage()
            .convertToFormat(QImage::Format_RGB32);
    };
    // grab() renders the control's own painting, the reference the screen must match.
    const auto drawn = [](QWidget* control) { return control->grab().toImage().convertToFormat(QImage::Format_RGB32); };

    QStringList lines;
    // With 254 as maximum, step 254 is 100 percent.
    m_form->Gauge1->setMaxValue(254);
    m_form->Gauge2->setMaxValue(254);
    for (int i = 1; i <= 254; ++i) {
        lines << QStringLiteral("10.0.0.%1").arg(i);
        m_form->AddLog(lines.last(), 3);
        m_form->Gauge1->setProgress(i);
        // Gauge2 moves a third as fast: it ends at 254 / 3 = 84 of 254, shown as 33 percent.
        m_form->Gauge2->setProgress(i / 3);
        // A short wait every ten entries lets frames go by in the middle of the updates as well as
        // after them.
        if (i % 10 == 0)
            QTest::qWait(3);
    }
    // The label keeps only the last 20 lines, behind a leading CR LF.
    QCOMPARE(m_form->labelInfo->Caption(), crlf + lines.mid(lines.size() - 20).join(crlf));
    // Emptying the log list leaves the label as it is, also before its next frame.
    m_form->AddLog(QStringLiteral("10.0.1.1"), 3);
    lines << QStringLiteral("10.0.1.1");
    m_form->activityLog()->Clear();
    QCOMPARE(m_form->labelInfo->Caption(), crlf + lines.mid(lines.size() - 20).join(crlf));

    QTRY_COMPARE(onScreen(m_form->labelInfo), drawn(m_form->labelInfo));
    // Each gauge's render() is the reference for its pixels.
    QTRY_COMPARE(onScreen(m_form->Gauge1), m_form->Gauge1->render());
    QTRY_COMPARE(onScreen(m_form->Gauge2), m_form->Gauge2->render());
    QCOMPARE(m_form->Gauge1->PercentDone(), 100);
    QCOMPARE(m_form->Gauge2->PercentDone(), 33);
}

void TestMainWindow::storedSettingsThroughWindow()
{
    // A file as an earlier run left it, hand-edited: the placement keys, then the six values.
    const QScreen* screen = QGuiApplication::primaryScreen();
    // Placement keys come twice, with and without a suffix naming the screen size in pixels; the
    // suffix is built from the real primary screen.
    const QByteArray suffix
        = QStringLiteral("(%1x%2)").arg(screen->size().width()).arg(screen->size().height()).toLatin1();
    const QByteArrayList placement { "[pingapplication]", "FormVersion=0", "Flags=0", "ShowCmd=1",
        "PixelsPerInch=" + QByteArray::number(qRound(screen->logicalDotsPerInch())),
        "MinMaxPos" + suffix + "=-1,-1,0,0", "MinMaxPos=-1,-1,0,0", "NormPos" + suffix + "=30,40,437,512",
        "NormPos=30,40,437,512", "Visible=0" };
    // Placement lines, then the given values, one per line with a closing newline; the save is
    // compared against this exact layout.
    auto settingsFile = [&](const QByteArrayList& values) { return (placement + values).join('\n') + '\n'; };
    const QString path = m_config.filePath(QStringLiteral("pingapp"));
    // No form exists while the file is written, and the next one reads it.
    m_form.reset();
    writeFile(path,
        settingsFile({ "nosound1_Checked=False", "pingtimeout1_Tag=1000", "cbverbose_Checked=TRUE",
            "cbalsobad_Checked=False", "Edit1_Text=10.0.0.0", "chosts_Value=300" }));

    m_form = std::make_unique<TForm1>();
    // Creation detects the network; the stored address only comes with the first showing.
    QCOMPARE(m_form->Edit1->text(), QStringLiteral("192.168.77.0"));
    QCOMPARE(m_form->pingtimeout1->text(), QStringLiteral("ping timeout: 500"));
    // Not the designed 255, so that 255 afterwards can only come from the file.
    m_form->chosts->setValue(17);
    m_form->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
    QCOMPARE(m_form->Edit1->text(), QStringLiteral("10.0.0.0"));
    QCOMPARE(m_form->pingtimeout1->Tag(), 1000);
    QCOMPARE(m_form->pingtimeout1->text(), QStringLiteral("ping timeout: 1000"));
    QCOMPARE(m_form->chosts->text(), QStringLiteral("255"));
    QCOMPARE(m_form->chosts->Value(), 255.0);
    QVERIFY(m_form->cbverbose->isChecked());
    QVERIFY(!m_form->cbalsobad->isChecked());
    QVERIFY(!m_form->nosound1->isChecked());
    // NormPos 30,40 sets the window's top-left corner.
    QCOMPARE(m_form->pos(), QPoint(30, 40));

    // Changed in the window, so the save shows that it reads the controls.
    m_form->nosound1->trigger();
    // The blanks around the address are gone in the saved value.
    m_form->Edit1->setText(QStringLiteral(" 10.5.0.0 "));
    m_form->close1->trigger();
    QVERIFY(!m_form->isVisible());
    // Booleans are saved as "True" or "False" whatever case they were read in.
    QCOMPARE(readAll(path),
        settingsFile({ "nosound1_Checked=True", "pingtimeout1_Tag=1000", "cbverbose_Checked=True",
            "cbalsobad_Checked=False", "Edit1_Text=10.5.0.0", "chosts_Value=255" }));
}

// The borderless window can only be moved by its own surface: wherever the file
// puts it, it opens wholly on a screen, and is saved there. The store's own
// tests take the places one by one; here the window's real screens.
void TestMainWindow::unreachableStoredPlaceOpensOnScreen()
{
    const QString path = m_config.filePath(QStringLiteral("pingapp"));
    m_form.reset();
    // A stored place far to the right of any screen, at x 5000.
    writeFile(path, "[pingapplication]\nNormPos=5000,100,5407,572\n");

    m_form = std::make_unique<TForm1>();
    m_form->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
    const QRect opened = m_form->frameGeometry();
    // The designed size of 407 by 472 is kept.
    QCOMPARE(opened.size(), QSize(407, 472));
    bool onScreen = false;
    for (const QScreen* screen : QGuiApplication::screens())
        onScreen = onScreen || screen->availableGeometry().contains(opened);
    QVERIFY2(onScreen, qPrintable(QStringLiteral("opened at %1,%2").arg(opened.x()).arg(opened.y())));
    // The platform window's geometry must equal the widget's.
    QCOMPARE(m_form->windowHandle()->geometry(), m_form->geometry());

    m_form->close1->trigger();
    // The saved NormPos is left, top, right and bottom of the place actually opened: opened at 10,
    // 20 it reads 10,20,417,492.
    const QByteArray saved = QStringLiteral("\nNormPos=%1,%2,%3,%4\n")
                                 .arg(opened.x())
                                 .arg(opened.y())
                                 .arg(opened.x() + 407)
                                 .arg(opened.y() + 472)
                                 .toLatin1();
    QVERIFY(readAll(path).contains(saved));
}

// QTEST_MAIN creates the QApplication the widgets need and runs every test slot in declaration
// order.
QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
