/*
 * Tests TFormStorage, which restores a window's position and chosen control properties from one
 * INI section when the form is first shown, and writes them back on close. Each Run builds a fresh
 * form with a popup menu and controls, set up as FormCreate would, and attaches a storage object
 * that uses fake screen metrics. Each Run then follows the program's order of events:
 * construction, then show() calling formShown, then close() calling formCloseAccepted and
 * formDestroying. Tests write the file first with writeFile, then check the widgets after show and
 * the file bytes after close with readAll. init gives each test its own temporary directory, and
 * cleanup resets the default locale.
 */
#include "ui/FormStorage.h"
#include "tests/support/TestFiles.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include <cmath>
#include <memory>

// Stand-ins for the window's controls, with the property names the store relies on.
// Subclassing QAction and QLineEdit puts their own "checked" and "text" beside ours.
class FakeMenuItem : public QAction
{
    Q_OBJECT
    Q_PROPERTY(bool Checked READ isChecked WRITE setChecked)
    Q_PROPERTY(int Tag READ Tag WRITE setTag)

public:
    // The object name is the key prefix, as in "nosound1_Checked". The item is made checkable so
    // that setting Checked sticks.
    FakeMenuItem(const QString& name, QObject* parent)
        : QAction(parent)
    {
        setObjectName(name);
        setCheckable(true);
    }
    int Tag() const { return m_tag; }
    void setTag(int tag) { m_tag = tag; }

private:
    int m_tag = 0;
};

class FakeEdit : public QLineEdit
{
    Q_OBJECT
    Q_PROPERTY(QString Text READ text WRITE setText)

public:
    using QLineEdit::QLineEdit;
};

// Setting Value clamps and rounds; setRaw stands for a text the user typed.
class FakeSpinEdit : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(double Value READ Value WRITE setValue)

public:
    using QWidget::QWidget;
    double Value() const { return m_value; }
    // Stored values pass through here: first clamped to 1..255, then rounded. For example, 300
    // gives 255, 0 gives 1, and 12.6 or 12.5 gives 13, since std::round rounds halves away from
    // zero.
    void setValue(double value) { m_value = std::round(qBound(1.0, value, 255.0)); }
    // Skips the clamping, so a test can leave a value such as 12.5 in the field before it is
    // saved.
    void setRaw(double value) { m_value = value; }

private:
    // This initial value is why a first start writes chosts_Value=255.
    double m_value = 255;
};

namespace {

const QPoint kDesignedPos(50, 60);
// NormPos stores right and bottom as position plus size: 50+407=457 and 60+472=532.
const QSize kDesignedSize(407, 472);
const QString kDetected = QStringLiteral("192.168.1.0");

// One run of the program: the window as FormCreate leaves it, then the first show.
struct Run
{
    // The default metrics give the key suffix "(1024x768)" and PixelsPerInch=96.
    explicit Run(const QString& iniFile, TFormStorage::ScreenMetrics metrics = { 1024, 768, 96 })
        : form(new QWidget(nullptr, Qt::FramelessWindowHint))
    {
        form->setObjectName("Form1");
        form->setGeometry(QRect(kDesignedPos, kDesignedSize));
        // The menu and controls are children of the form, so findChild locates them and they are
        // destroyed with it.
        auto* menu = new QMenu(form.get());
        menu->setObjectName("PopupMenu1");
        nosound1 = new FakeMenuItem("nosound1", menu);
        pingtimeout1 = new FakeMenuItem("pingtimeout1", menu);
        cbverbose = new FakeMenuItem("cbverbose", menu);
        cbalsobad = new FakeMenuItem("cbalsobad", menu);
        Edit1 = new FakeEdit(form.get());
        Edit1->setObjectName("Edit1");
        chosts = new FakeSpinEdit(form.get());
        chosts->setObjectName("chosts");

        // storage is declared after form, so it is destroyed before the form it watches.
        storage = std::make_unique<TFormStorage>(form.get());
        storage->IniFileName = iniFile;
        // The lambda reads the screen member each time it is called, so assigning screen a few
        // lines later still takes effect.
        storage->setScreenMetrics([this] { return screen; });
        // Runs after a restore. It rebuilds the menu caption from the restored Tag, which
        // restoreValue checks on every row.
        storage->OnRestorePlacement = [this](QObject* sender) {
            QCOMPARE(sender, storage.get());
            pingtimeout1->setText(QStringLiteral("ping timeout: %1").arg(pingtimeout1->Tag()));
        };
        screen = metrics;

        // FormCreate
        pingtimeout1->setTag(500);
        pingtimeout1->setText("ping timeout: 500");
        Edit1->setText(kDetected);
    }

    void show() { storage->formShown(); }
    // Runs the two steps in the window's order: the close is accepted first, then the form is
    // destroyed.
    void close()
    {
        storage->formCloseAccepted();
        storage->formDestroying();
    }

    std::unique_ptr<QWidget> form;
    std::unique_ptr<TFormStorage> storage;
    TFormStorage::ScreenMetrics screen;
    FakeMenuItem* nosound1;
    FakeMenuItem* pingtimeout1;
    FakeMenuItem* cbverbose;
    FakeMenuItem* cbalsobad;
    FakeEdit* Edit1;
    FakeSpinEdit* chosts;
};

} // namespace

class TestFormStorage : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void firstStartWritesFifteenKeys();
    void restoreValue_data();
    void restoreValue();
    void valueRoundTrips_data();
    void valueRoundTrips();
    void restorePosition_data();
    void restorePosition();
    void unreachablePlaceMovesOnScreen_data();
    void unreachablePlaceMovesOnScreen();
    void saveKeepsOtherScreenSizes();
    void versionBelowZeroAppliesNothing();
    void minimisedWindowWritesShowCmd2();
    void noSaveBeforeRestore();
    void inactiveStoreDoesNothing();
    void unwritableFileKeepsItsContents();
    void destroyTimeSaveRetriesFailedClose();
    void handEditedFileKeptIntact_data();
    void handEditedFileKeptIntact();

private:
    QString iniPath() const { return m_dir->filePath(QStringLiteral("pingapp")); }

    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestFormStorage::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void TestFormStorage::cleanup()
{
    // valueRoundTrips changes the default locale, so it is reset after every test.
    QLocale::setDefault(QLocale::c());
}

void TestFormStorage::firstStartWritesFifteenKeys()
{
    const QByteArray oldXdg = qgetenv("XDG_CONFIG_HOME");
    auto restoreEnv
        = qScopeGuard([&] { oldXdg.isNull() ? qunsetenv("XDG_CONFIG_HOME") : qputenv("XDG_CONFIG_HOME", oldXdg); });
    // The bare name "pingapp" resolves under XDG_CONFIG_HOME, which here is the temporary
    // directory, so the file lands at iniPath(). The scope guard puts the variable back
    // afterwards.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_dir->path()));

    Run run(QStringLiteral("pingapp")); // the configured bare name
    QCOMPARE(run.storage->IniFileName, QStringLiteral("pingapp"));
    run.show();
    QCOMPARE(run.form->pos(), kDesignedPos);
    QCOMPARE(run.pingtimeout1->text(), QStringLiteral("ping timeout: 500"));
    QCOMPARE(run.Edit1->text(), kDetected);
    QCOMPARE(run.chosts->Value(), 255.0);
    QVERIFY(!run.nosound1->isChecked() && !run.cbverbose->isChecked() && !run.cbalsobad->isChecked());
    // Showing the form only reads; nothing is written until close.
    QVERIFY(!QFile::exists(iniPath()));

    run.close();
    // The file holds nine placement keys, then one objectName_Property key for each of the six
    // stored properties, making fifteen keys under the section header.
    QCOMPARE(readAll(iniPath()),
        QByteArray("[pingapplication]\n"
                   "FormVersion=0\n"
                   "Flags=0\n"
                   "ShowCmd=1\n"
                   "PixelsPerInch=96\n"
                   "MinMaxPos(1024x768)=-1,-1,0,0\n"
                   "MinMaxPos=-1,-1,0,0\n"
                   "NormPos(1024x768)=50,60,457,532\n"
                   "NormPos=50,60,457,532\n"
                   "Visible=0\n"
                   "nosound1_Checked=False\n"
                   "pingtimeout1_Tag=500\n"
                   "cbverbose_Checked=False\n"
                   "cbalsobad_Checked=False\n"
                   "Edit1_Text=192.168.1.0\n"
                   "chosts_Value=255\n"));
}

// Each row gives one stored line, the property value set before show, and the value expected after
// it. Text is trimmed of blanks and control characters and cut at 2047 characters. Tag reads
// decimal, or hex with a "$", "0x" or "x" prefix: $1F4 gives 500, 0x3e8 gives 1000, x10 gives 16.
// Any other Tag text, an empty one or one beyond int range gives 0. Checked changes only for a
// case-insensitive "true" or "false", and any other word leaves it as it was.
void TestFormStorage::restoreValue_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QString>("control");
    QTest::addColumn<QVariant>("before");
    QTest::addColumn<QVariant>("expected");

    const QVariant off(false);
    const QVariant on(true);
    QTest::newRow("stored address replaces detected")
        << QByteArray("Edit1_Text=10.0.0.0") << "Edit1" << QVariant(kDetected) << QVariant("10.0.0.0");
    QTest::newRow("empty stored address")
        << QByteArray("Edit1_Text=") << "Edit1" << QVariant(kDetected) << QVariant("");
    QTest::newRow("missing address keeps detected")
        << QByteArray("other=1") << "Edit1" << QVariant(kDetected) << QVariant(kDetected);
    QTest::newRow("blanks and controls around address")
        << QByteArray("Edit1_Text=  \t10.1.2.0\x01  ") << "Edit1" << QVariant(kDetected) << QVariant("10.1.2.0");
    QTest::newRow("address cut at 2047") << "Edit1_Text=" + QByteArray(3000, 'a') << "Edit1" << QVariant(kDetected)
                                         << QVariant(QString(2047, u'a'));
    QTest::newRow("timeout decimal") << QByteArray("pingtimeout1_Tag=750") << "pingtimeout1" << QVariant(500)
                                     << QVariant(750);
    QTest::newRow("timeout negative") << QByteArray("pingtimeout1_Tag=-12") << "pingtimeout1" << QVariant(500)
                                      << QVariant(-12);
    QTest::newRow("timeout $ hex") << QByteArray("pingtimeout1_Tag=$1F4") << "pingtimeout1" << QVariant(500)
                                   << QVariant(500);
    QTest::newRow("timeout 0x hex") << QByteArray("pingtimeout1_Tag=0x3e8") << "pingtimeout1" << QVariant(500)
                                    << QVariant(1000);
    QTest::newRow("timeout x hex") << QByteArray("pingtimeout1_Tag=x10") << "pingtimeout1" << QVariant(500)
                                   << QVariant(16);
    QTest::newRow("timeout text") << QByteArray("pingtimeout1_Tag=fast") << "pingtimeout1" << QVariant(500)
                                  << QVariant(0);
    QTest::newRow("timeout trailing text")
        << QByteArray("pingtimeout1_Tag=500ms") << "pingtimeout1" << QVariant(500) << QVariant(0);
    QTest::newRow("timeout empty") << QByteArray("pingtimeout1_Tag=") << "pingtimeout1" << QVariant(500) << QVariant(0);
    QTest::newRow("timeout too large") << QByteArray("pingtimeout1_Tag=2147483648") << "pingtimeout1" << QVariant(500)
                                       << QVariant(0);
    QTest::newRow("True capitals") << QByteArray("cbverbose_Checked=TRUE") << "cbverbose" << off << on;
    QTest::newRow("true small") << QByteArray("cbverbose_Checked=true") << "cbverbose" << off << on;
    QTest::newRow("tRuE mixed") << QByteArray("cbverbose_Checked=tRuE") << "cbverbose" << off << on;
    QTest::newRow("1 is not True") << QByteArray("cbverbose_Checked=1") << "cbverbose" << off << off;
    QTest::newRow("yes is not True") << QByteArray("cbverbose_Checked=yes") << "cbverbose" << off << off;
    QTest::newRow("FALSE clears") << QByteArray("nosound1_Checked=FALSE") << "nosound1" << on << off;
    QTest::newRow("0 keeps set") << QByteArray("cbalsobad_Checked=0") << "cbalsobad" << on << on;
    // Value goes through FakeSpinEdit::setValue, so 300 clamps to 255 and 0 clamps to 1. Text that
    // does not parse leaves the field at 255.
    QTest::newRow("hosts 300") << QByteArray("chosts_Value=300") << "chosts" << QVariant(255.0) << QVariant(255.0);
    QTest::newRow("hosts 0") << QByteArray("chosts_Value=0") << "chosts" << QVariant(255.0) << QVariant(1.0);
    QTest::newRow("hosts 42") << QByteArray("chosts_Value= 42 ") << "chosts" << QVariant(255.0) << QVariant(42.0);
    QTest::newRow("hosts 12.6 rounds") << QByteArray("chosts_Value=12.6") << "chosts" << QVariant(255.0)
                                       << QVariant(13.0);
    QTest::newRow("hosts text") << QByteArray("chosts_Value=many") << "chosts" << QVariant(255.0) << QVariant(255.0);
}

void TestFormStorage::restoreValue()
{
    QFETCH(QByteArray, line);
    QFETCH(QString, control);
    QFETCH(QVariant, before);
    QFETCH(QVariant, expected);

    writeFile(iniPath(), "[pingapplication]\n" + line + "\n");
    Run run(iniPath());
    QObject* object = run.form->findChild<QObject*>(control);
    // These names match the Q_PROPERTY declarations of the fake controls.
    const char* property = control == "Edit1" ? "Text"
        : control == "chosts"                 ? "Value"
        : control == "pingtimeout1"           ? "Tag"
                                              : "Checked";
    // setProperty returns true only for a declared property, so a misspelt name fails here instead
    // of being skipped silently.
    QVERIFY(object->setProperty(property, before));
    run.show();
    QCOMPARE(object->property(property), expected);
    QCOMPARE(run.pingtimeout1->text(), QStringLiteral("ping timeout: %1").arg(run.pingtimeout1->Tag()));
}

// A value in a control when the window closes: the line written for it, and
// what the next run reads back.
void TestFormStorage::valueRoundTrips_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QVariant>("readBack");

    // Text rows always run in the C locale.
    auto text = [](const char* name, const QString& value, const char* line, const QString& readBack) {
        QTest::newRow(name) << "Edit1" << QVariant(value) << "C" << QByteArray(line) << QVariant(readBack);
    };
    // A value that begins and ends with the same quote character is wrapped in one more pair of
    // double quotes, and reading strips one pair off. A lone quote counts as both the start and
    // the end. A value with mismatched quotes, or a quote only inside, is written as it stands.
    text("double quotes", "\"10.0.0.0\"", "Edit1_Text=\"\"10.0.0.0\"\"", "\"10.0.0.0\"");
    text("single quotes", "'host'", "Edit1_Text=\"'host'\"", "'host'");
    text("lone quote", "\"", "Edit1_Text=\"\"\"", "\"");
    text("mixed quotes", "\"host'", "Edit1_Text=\"host'", "\"host'");
    text("empty text written", "", "Edit1_Text=", "");
    text("quote inside", "a\"b", "Edit1_Text=a\"b", "a\"b");
    text("blanks around the text not stored", "  10.2.3.0 ", "Edit1_Text=10.2.3.0", "10.2.3.0");
    // A value the field holds before it settles; a comma locale still writes a dot.
    QTest::newRow("comma locale writes and reads a dot")
        << "chosts" << QVariant(12.5) << "de_DE" << QByteArray("chosts_Value=12.5") << QVariant(13.0);
}

void TestFormStorage::valueRoundTrips()
{
    QFETCH(QString, control);
    QFETCH(QVariant, value);
    QFETCH(QString, locale);
    QFETCH(QByteArray, line);
    QFETCH(QVariant, readBack);
    QLocale::setDefault(QLocale(locale));
    {
        // The first run has its own scope, so its storage and form are destroyed before the second
        // run reads the file.
        Run run(iniPath());
        run.show();
        if (control == "Edit1")
            run.Edit1->setText(value.toString());
        else
            run.chosts->setRaw(value.toDouble());
        run.close();
    }
    // The surrounding newlines make the match a whole line. On failure, the file's contents are
    // printed.
    QVERIFY2(readAll(iniPath()).contains("\n" + line + "\n"), readAll(iniPath()).constData());
    Run run(iniPath());
    run.show();
    QCOMPARE(control == "Edit1" ? QVariant(run.Edit1->text()) : QVariant(run.chosts->Value()), readBack);
}

void TestFormStorage::restorePosition_data()
{
    QTest::addColumn<QByteArray>("lines");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("ppi");
    QTest::addColumn<QPoint>("expected");

    // NormPos holds left,top,right,bottom. A key with the current screen's size as suffix is
    // preferred; otherwise, or when that key is empty, the plain key is used.
    const QByteArray saved1024 = "NormPos(1024x768)=100,110,507,582\nNormPos=100,110,507,582\n";
    QTest::newRow("plain keys") << QByteArray("NormPos=100,110,507,582\n") << 1024 << 768 << 96 << QPoint(100, 110);
    QTest::newRow("same screen") << saved1024 << 1024 << 768 << 96 << QPoint(100, 110);
    // The screen is 800x600 and only a 1024x768 key exists, so the plain key supplies the
    // position.
    QTest::newRow("other screen takes plain keys")
        << QByteArray("NormPos(1024x768)=100,110,507,582\nNormPos=30,40,437,512\n") << 800 << 600 << 96
        << QPoint(30, 40);
    QTest::newRow("earlier run under this screen")
        << QByteArray("NormPos(800x600)=5,6,412,478\n") + saved1024 << 800 << 600 << 96 << QPoint(5, 6);
    QTest::newRow("empty suffixed key") << QByteArray("NormPos(800x600)=\nNormPos=30,40,437,512\n") << 800 << 600 << 96
                                        << QPoint(30, 40);
    // When the stored PixelsPerInch differs from the screen's, no position is applied and the
    // designed one stays.
    QTest::newRow("stored 120 ppi, screen 96")
        << "PixelsPerInch=120\n" + saved1024 << 1024 << 768 << 96 << kDesignedPos;
    QTest::newRow("stored 120 ppi, screen 120")
        << "PixelsPerInch=120\n" + saved1024 << 1024 << 768 << 120 << QPoint(100, 110);
    QTest::newRow("same ppi") << "PixelsPerInch=96\n" + saved1024 << 1024 << 768 << 96 << QPoint(100, 110);
    // Only left and top are read, and size always stays as designed. A field that does not parse,
    // or is missing, keeps that coordinate of the designed position.
    QTest::newRow("right and bottom ignored")
        << QByteArray("NormPos=100,110,20,30\n") << 1024 << 768 << 96 << QPoint(100, 110);
    QTest::newRow("bad left keeps designed left")
        << QByteArray("NormPos=abc,110\n") << 1024 << 768 << 96 << QPoint(50, 110);
    QTest::newRow("missing top keeps designed top")
        << QByteArray("NormPos=100\n") << 1024 << 768 << 96 << QPoint(100, 60);
    QTest::newRow("blanks as separators") << QByteArray("NormPos= 7 , 8\n") << 1024 << 768 << 96 << QPoint(7, 8);
    // MinMaxPos alone never moves the normal position.
    QTest::newRow("min/max only") << QByteArray("MinMaxPos=1,2,3,4\n") << 1024 << 768 << 96 << kDesignedPos;
}

void TestFormStorage::restorePosition()
{
    QFETCH(QByteArray, lines);
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(int, ppi);
    QFETCH(QPoint, expected);

    writeFile(iniPath(), "[pingapplication]\n" + lines);
    Run run(iniPath(), { width, height, ppi });
    run.show();
    QCOMPARE(run.form->pos(), expected);
    QCOMPARE(run.form->size(), kDesignedSize);
}

void TestFormStorage::unreachablePlaceMovesOnScreen_data()
{
    QTest::addColumn<QByteArray>("normPos");
    // A window keeps its place if any of its pixels falls inside an area. Otherwise it is clamped
    // inside one area. If the area is smaller than the window, the left and top edges take
    // priority.
    QTest::addColumn<QList<QRect>>("areas"); // the screens' available areas
    QTest::addColumn<QPoint>("expected");

    const QList<QRect> one { QRect(0, 0, 1024, 768) };
    // A second screen to the right, taller, its top 100 pixels lower.
    const QList<QRect> two { QRect(0, 0, 1024, 768), QRect(1024, 100, 1280, 1024) };
    // These are the largest left and top that keep the 407x472 window inside 1024x768: 617 and
    // 296.
    const int maxLeft = 1024 - 407;
    const int maxTop = 768 - 472;
    QTest::newRow("on screen stays") << QByteArray("100,110") << one << QPoint(100, 110);
    // At -400,-471 the window still covers a 7x1 patch of the screen at its top-left corner, so it
    // stays.
    QTest::newRow("partly on screen stays") << QByteArray("-400,-471") << one << QPoint(-400, -471);
    QTest::newRow("last column still meets") << QByteArray("1023,767") << one << QPoint(1023, 767);
    QTest::newRow("just right of the screen") << QByteArray("1024,100") << one << QPoint(maxLeft, 100);
    QTest::newRow("just below the screen") << QByteArray("100,768") << one << QPoint(100, maxTop);
    // At -407 the window's right edge lands exactly on x=0, so nothing overlaps and it is moved to
    // 0.
    QTest::newRow("just left of the screen") << QByteArray("-407,100") << one << QPoint(0, 100);
    QTest::newRow("just above the screen") << QByteArray("100,-472") << one << QPoint(100, 0);
    QTest::newRow("off a corner") << QByteArray("3000,-2000") << one << QPoint(maxLeft, 0);
    QTest::newRow("left of and above the screen") << QByteArray("-900,-800,-493,-328") << one << QPoint(0, 0);
    QTest::newRow("far off") << QByteArray("-1000000,5000000") << one << QPoint(0, maxTop);
    QTest::newRow("integer maximum") << QByteArray("2147483647,2147483647,0,0") << one << QPoint(maxLeft, maxTop);
    // Extreme values still land at a reachable place.
    QTest::newRow("integer minimum") << QByteArray("-2147483648,-2147483648,0,0") << one << QPoint(0, 0);
    QTest::newRow("minimum place, maximum right and bottom")
        << QByteArray("-2147483648,-2147483648,2147483647,2147483647") << one << QPoint(0, 0);
    QTest::newRow("second screen, on it") << QByteArray("2000,900") << two << QPoint(2000, 900);
    // The second screen's right edge is 1024+1280=2304, so the largest left there is 1897.
    QTest::newRow("right of the second screen") << QByteArray("5000,300") << two << QPoint(2304 - 407, 300);
    QTest::newRow("above the second screen") << QByteArray("1500,-600") << two << QPoint(1500, 100);
    // The place moves into the second screen: left clamps to its left edge, 1024, and top to its
    // bottom edge 1124 minus 472.
    QTest::newRow("below the first, nearer the second")
        << QByteArray("600,1300") << two << QPoint(1024, 1124 - 472);
    QTest::newRow("integer maximum, two screens")
        << QByteArray("2147483647,2147483647") << two << QPoint(2304 - 407, 1124 - 472);
    QTest::newRow("area without the top panel")
        << QByteArray("10,-500") << QList<QRect> { QRect(0, 32, 1024, 736) } << QPoint(10, 32);
    QTest::newRow("screen smaller than the window")
        << QByteArray("900,900") << QList<QRect> { QRect(0, 0, 320, 240) } << QPoint(0, 0);
}

void TestFormStorage::unreachablePlaceMovesOnScreen()
{
    QFETCH(QByteArray, normPos);
    QFETCH(QList<QRect>, areas);
    QFETCH(QPoint, expected);

    writeFile(iniPath(), "[pingapplication]\nNormPos=" + normPos + "\n");
    {
        Run run(iniPath());
        // Replaces the list of real screens for this run only.
        run.storage->setScreenAreas([&] { return areas; });
        run.show();
        QCOMPARE(run.form->pos(), expected);
        QCOMPARE(run.form->size(), kDesignedSize);
        run.close();
    }
    // Saved where it opened, with right and bottom from the designed size.
    const QByteArray saved = QStringLiteral("\nNormPos=%1,%2,%3,%4\n")
                                 .arg(expected.x())
                                 .arg(expected.y())
                                 .arg(expected.x() + 407)
                                 .arg(expected.y() + 472)
                                 .toLatin1();
    QVERIFY2(readAll(iniPath()).contains(saved), readAll(iniPath()).constData());
}

// The first run saves 100,110 under 1024x768 at 96 ppi. The second run, at 120 ppi, opens at the
// designed place and saves its own 800x600 key and the plain key. The 1024x768 line from the first
// run is kept.
void TestFormStorage::saveKeepsOtherScreenSizes()
{
    {
        Run run(iniPath(), { 1024, 768, 96 });
        run.show();
        run.form->move(100, 110);
        run.close();
    }
    {
        Run run(iniPath(), { 800, 600, 120 });
        run.show();
        QCOMPARE(run.form->pos(), kDesignedPos); // saved under 96 pixels per inch
        run.close();
    }
    const QByteArray file = readAll(iniPath());
    QVERIFY(file.contains("\nPixelsPerInch=120\n"));
    QVERIFY(file.contains("\nNormPos(1024x768)=100,110,507,582\n"));
    QVERIFY(file.contains("\nNormPos(800x600)=50,60,457,532\n"));
    QVERIFY(file.contains("\nNormPos=50,60,457,532\n"));
    QVERIFY(file.contains("\nMinMaxPos(1024x768)=-1,-1,0,0\n"));
}

// A FormVersion below zero skips the whole restore, including the hook. The save then rewrites the
// version as 0 with the current values.
void TestFormStorage::versionBelowZeroAppliesNothing()
{
    writeFile(iniPath(), "[pingapplication]\nFormVersion=-1\nNormPos=1,2,3,4\npingtimeout1_Tag=9\n");
    Run run(iniPath());
    int hookCalls = 0;
    run.storage->OnRestorePlacement = [&](QObject*) { ++hookCalls; };
    run.show();
    QCOMPARE(hookCalls, 0);
    QCOMPARE(run.pingtimeout1->Tag(), 500);
    QCOMPARE(run.form->pos(), kDesignedPos);
    run.close();
    QVERIFY(readAll(iniPath()).startsWith("[pingapplication]\nFormVersion=0\n"));
    QVERIFY(readAll(iniPath()).contains("\npingtimeout1_Tag=500\n"));
}

// A normal window writes ShowCmd=1; a minimised one writes 2.
void TestFormStorage::minimisedWindowWritesShowCmd2()
{
    Run run(iniPath());
    run.show();
    run.form->setWindowState(Qt::WindowMinimized);
    run.close();
    QVERIFY(readAll(iniPath()).contains("\nShowCmd=2\n"));
}

// Closing without a prior show writes nothing, so a file is never made from an unrestored form.
void TestFormStorage::noSaveBeforeRestore()
{
    Run run(iniPath());
    run.close();
    QVERIFY(!QFile::exists(iniPath()));
}

// With Active false, neither the restore nor the save happens, and the file's bytes stay as they
// were.
void TestFormStorage::inactiveStoreDoesNothing()
{
    writeFile(iniPath(), "[pingapplication]\nEdit1_Text=10.0.0.0\n");
    Run run(iniPath());
    run.storage->Active = false;
    run.show();
    QCOMPARE(run.Edit1->text(), kDetected);
    run.close();
    QCOMPARE(readAll(iniPath()), QByteArray("[pingapplication]\nEdit1_Text=10.0.0.0\n"));
}

void TestFormStorage::unwritableFileKeepsItsContents()
{
    const QByteArray old = "; kept\n[pingapplication]\nEdit1_Text=10.5.0.0\n";
    writeFile(iniPath(), old);
    Run run(iniPath());
    run.show();
    QCOMPARE(run.Edit1->text(), QStringLiteral("10.5.0.0"));
    run.Edit1->setText("10.6.0.0");
    {
        // While this limit object lives, both save attempts report failure. The old bytes, comment
        // included, survive, and only the lock file is left beside them.
        const FileSizeLimit limit(16);
        run.storage->formCloseAccepted();
        QVERIFY(!run.storage->saved());
        run.storage->formDestroying();
        QVERIFY(!run.storage->saved());
    }
    QCOMPARE(readAll(iniPath()), old);
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden), QStringList({ ".pingapp.lock", "pingapp" }));
}

// The close-time save fails under a limit of 0 and creates no file. The destroy-time save runs
// after the limit ends and succeeds.
void TestFormStorage::destroyTimeSaveRetriesFailedClose()
{
    Run run(iniPath());
    run.show();
    {
        const FileSizeLimit limit(0);
        run.storage->formCloseAccepted();
    }
    QVERIFY(!QFile::exists(iniPath()));
    run.storage->formDestroying();
    QVERIFY(run.storage->saved());
    const QByteArray file = readAll(iniPath());
    QVERIFY(file.contains("\nVisible=1\n"));
    QVERIFY(file.endsWith("\nchosts_Value=255\n"));
}

void TestFormStorage::handEditedFileKeptIntact_data()
{
    QTest::addColumn<QByteArray>("eol");
    QTest::newRow("LF") << QByteArray("\n");
    QTest::newRow("CR LF") << QByteArray("\r\n");
}

// The section name and keys match without regard to case. An existing line is rewritten in place,
// keeping its spelling and spacing. Other sections, comments and blank lines stay. Keys that are
// missing are appended at the end of the section, before its blank line. No chosts_Value is
// appended, since CHOSTS_VALUE already holds it. The file's line endings are kept.
void TestFormStorage::handEditedFileKeptIntact()
{
    QFETCH(QByteArray, eol);
    const auto lines = [&](const QList<QByteArray>& list) { return list.join(eol) + eol; };
    writeFile(iniPath(),
        lines({ "; written by hand", "[other]", "Edit1_Text=not ours", "", "[PingApplication]", "; my network",
            "edit1_text = 10.9.8.0", "CHOSTS_VALUE=12", "", "[tail]", "x=1" }));
    Run run(iniPath());
    run.show();
    QCOMPARE(run.Edit1->text(), QStringLiteral("10.9.8.0"));
    QCOMPARE(run.chosts->Value(), 12.0);
    run.Edit1->setText("10.9.7.0");
    run.close();

    QCOMPARE(readAll(iniPath()),
        lines({ "; written by hand", "[other]", "Edit1_Text=not ours", "", "[PingApplication]", "; my network",
            "edit1_text = 10.9.7.0", "CHOSTS_VALUE=12", "FormVersion=0", "Flags=0", "ShowCmd=1", "PixelsPerInch=96",
            "MinMaxPos(1024x768)=-1,-1,0,0", "MinMaxPos=-1,-1,0,0", "NormPos(1024x768)=50,60,457,532",
            "NormPos=50,60,457,532", "Visible=0", "nosound1_Checked=False", "pingtimeout1_Tag=500",
            "cbverbose_Checked=False", "cbalsobad_Checked=False", "", "[tail]", "x=1" }));
}

QTEST_MAIN(TestFormStorage)
#include "tst_formstorage.moc"
