// The window's own controls: pie gauge, image button, spin field and the
// properties the settings store relies on.
#include "ui/Edit.h"
#include "ui/FramePacer.h"
#include "ui/Gauge.h"
#include "ui/Label.h"
#include "ui/ImageButton.h"
#include "ui/MenuItem.h"
#include "ui/PlainText.h"
#include "ui/RxSpinEdit.h"

#include <QClipboard>
#include <QDropEvent>
#include <QFocusEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>

// Each private slot is a Qt Test function, and each slot ending in _data fills the table its
// namesake reads with QFETCH. QTest runs the namesake once per row, and QTEST_MAIN at the end runs
// them all.
class TestWidgets : public QObject
{
    Q_OBJECT

private slots:
    void gaugePercentage_data();
    void gaugePercentage();
    void gaugePixels_data();
    void gaugePixels();

    void imageButtonLooks();
    void imageButtonInput();

    void plainTextAsQtDrawsIt();
    void labelScreenFollowsItsLines_data();
    void labelScreenFollowsItsLines();
    void labelRowsAreTheFontsText_data();
    void labelRowsAreTheFontsText();

    void spinTyping_data();
    void spinTyping();
    void spinFocusLeaves_data();
    void spinFocusLeaves();
    void spinSteps_data();
    void spinSteps();
    void spinValueProperty_data();
    void spinValueProperty();

    void storedProperties();
    void editKeepsFirstLine_data();
    void editKeepsFirstLine();
    void fieldsSelectAllOnKeyboardFocus_data();
    void fieldsSelectAllOnKeyboardFocus();
};

// Each row's percent is the share of progress in the gauge's range with the fraction dropped: 2 of
// 3 is 66.67 and reads 66, and 1 of 254 is 0.39 and reads 0. Progress outside the range is stored
// clamped, so 11 of 10 reads 10 and 100%. With both bounds at 0, the progress becomes 0 and the
// percent 0.
void TestWidgets::gaugePercentage_data()
{
    QTest::addColumn<int>("maxValue");
    QTest::addColumn<int>("progress");
    QTest::addColumn<int>("storedProgress");
    QTest::addColumn<int>("percent");
    QTest::newRow("start") << 100 << 0 << 0 << 0;
    QTest::newRow("half") << 100 << 50 << 50 << 50;
    QTest::newRow("truncated") << 3 << 2 << 2 << 66;
    QTest::newRow("one of 254") << 254 << 1 << 1 << 0;
    QTest::newRow("127 of 254") << 254 << 127 << 127 << 50;
    QTest::newRow("above max") << 10 << 11 << 10 << 100;
    QTest::newRow("below min") << 10 << -3 << 0 << 0;
    QTest::newRow("equal bounds") << 0 << 5 << 0 << 0;
}

void TestWidgets::gaugePercentage()
{
    QFETCH(int, maxValue);
    QFETCH(int, progress);
    QFETCH(int, storedProgress);
    QFETCH(int, percent);
    TGauge gauge;
    // The default bounds of 0 and 100 are checked before setMaxValue. Each row builds a fresh
    // gauge, so no earlier row changes them.
    QCOMPARE(gauge.MinValue(), 0);
    QCOMPARE(gauge.MaxValue(), 100);
    gauge.setMaxValue(maxValue);
    gauge.setProgress(progress);
    QCOMPARE(gauge.Progress(), storedProgress);
    QCOMPARE(gauge.PercentDone(), percent);
}

// The rows expect the fill to cover the right half at 50% and both halves at 100%, with the
// percentage as the centred caption.
void TestWidgets::gaugePixels_data()
{
    QTest::addColumn<int>("progress");
    QTest::addColumn<bool>("rightHalfTeal");
    QTest::addColumn<bool>("leftHalfTeal");
    QTest::addColumn<QString>("text");
    QTest::newRow("0%") << 0 << false << false << "0%";
    QTest::newRow("50%") << 50 << true << false << "50%";
    QTest::newRow("100%") << 100 << true << true << "100%";
}

void TestWidgets::gaugePixels()
{
    QFETCH(int, progress);
    QFETCH(bool, rightHalfTeal);
    QFETCH(bool, leftHalfTeal);
    QFETCH(QString, text);
    const QColor teal(0, 128, 128);
    const QColor black(Qt::black);

    TGauge gauge;
    QFont font(QStringLiteral("Courier New"));
    font.setPixelSize(15);
    gauge.setFont(font);
    // At 137 by 137 pixels the centre is at 68, from 137 / 2. The four samples below lie in the
    // upper right, lower right, lower left and upper left quarters, well inside the ellipse.
    gauge.resize(137, 137);
    gauge.setProgress(progress);
    // grab() paints the widget into a pixmap, so the test needs no visible window.
    const QImage image = gauge.grab().toImage();

    QCOMPARE(image.pixelColor(0, 0), black); // outside the ellipse
    QCOMPARE(image.pixelColor(68, 0), teal); // the outline at 12 o'clock
    QCOMPARE(image.pixelColor(100, 30), rightHalfTeal ? teal : black);
    QCOMPARE(image.pixelColor(100, 106), rightHalfTeal ? teal : black);
    QCOMPARE(image.pixelColor(36, 106), leftHalfTeal ? teal : black);
    QCOMPARE(image.pixelColor(36, 30), leftHalfTeal ? teal : black);

    // The centred text inverts what lies beneath: white on black, and teal
    // turned into its inverse. Its width matches the text.
    const QColor inverse(255, 127, 127);
    // left starts past the last column and right before the first. Any text pixel narrows them, so
    // right > left afterwards proves that text was found.
    int left = image.width(), right = -1;
    // The band spans 30 to 106 across and 55 to 81 down, around the centre, where the caption
    // lies.
    for (int y = 55; y < 82; ++y) {
        for (int x = 30; x < 107; ++x) {
            const QColor c = image.pixelColor(x, y);
            // At 50% the pixels left of the centre lie over black and turn white, while those
            // right of it lie over teal and take the inverse. At 100% every pixel is over teal,
            // and at 0% every pixel is over black.
            const bool overBlack = x < 68 || !rightHalfTeal;
            const bool inverted = c == (overBlack && !leftHalfTeal ? QColor(Qt::white) : inverse);
            // Only the two backgrounds or the exact inversion pass. Any blended edge colour fails,
            // so the caption must be drawn without mixing into what lies beneath.
            QVERIFY2(c == black || c == teal || inverted, qPrintable(QStringLiteral("pixel %1,%2").arg(x).arg(y)));
            if (c != black && c != teal) {
                left = std::min(left, x);
                right = std::max(right, x);
            }
        }
    }
    // The run of changed pixels may differ from the font's advance for the text by up to 3 pixels.
    const int textWidth = QFontMetrics(font).horizontalAdvance(text);
    QVERIFY(right > left);
    QVERIFY2(std::abs((right - left + 1) - textWidth) <= 3, qPrintable(QString::number(right - left + 1)));
    // The midpoint of the run must lie within 2 pixels of the centre column, 68.
    QVERIFY(std::abs((left + right) / 2 - 68) <= 2);
}


// Lines drawn from the looked-up glyphs against QPainter::drawText, for
// every font here that passes the checks; the log's font must pass them.
void TestWidgets::plainTextAsQtDrawsIt()
{
    QFont courier(QStringLiteral("Courier New"));
    courier.setPixelSize(15);
    QFont sans(QStringLiteral("Sans"));
    sans.setPixelSize(13);
    QFont serif(QStringLiteral("Serif"));
    serif.setPixelSize(23);
    serif.setBold(true);
    QFont underlined = courier;
    underlined.setUnderline(true);
    // forFont is required to succeed only when Courier New resolves to the Liberation Mono family.
    // Elsewhere it may return null, and the loop below then skips that font.
    if (QFontInfo(courier).family() == QStringLiteral("Liberation Mono"))
        QVERIFY(TPlainText::forFont(courier));
    // An underlined font must be refused, so its text stays with QPainter.
    QVERIFY(!TPlainText::forFont(underlined));

    QStringList lines { "17 358 TERMINATED : 10.77.0.1:10.77.0.1;  ( 2/2 )", "Thread create 3 per 10.77.0.3",
        "  leading and trailing  ", "fi fl ffi AV To Wa LT P. y, \"quoted\" {braces} [x] <y> ~`'|" };
    QString all;
    // This line holds all 95 printable ASCII characters, from the blank at 0x20 to 0x7e.
    for (char16_t c = 0x20; c <= 0x7e; ++c)
        all += QChar(c);
    lines << all;
    // Random runs of printable characters, the same every run.
    quint32 seed = 12345;
    for (int n = 0; n < 40; ++n) {
        QString line;
        for (int i = 0; i < 30; ++i) {
            // Unsigned arithmetic wraps, so the update is well defined. (seed >> 16) % 95 lies in
            // 0..94, so adding 0x20 keeps each character printable. The fixed start value gives
            // the same 40 lines on every run.
            seed = seed * 1103515245u + 12345u;
            line += QChar(char16_t(0x20 + (seed >> 16) % 95));
        }
        lines << line;
    }
    // The default-constructed QFont is tried as well. Fonts that forFont refuses are skipped, not
    // failed.
    for (const QFont& font : { courier, sans, serif, QFont() }) {
        const TPlainText* plain = TPlainText::forFont(font);
        if (!plain)
            continue;
        for (const QString& line : lines) {
            // Both images start as the same black 700 by 40 canvas, wide enough for the longest
            // line. byGlyphs is a copy of byQt.
            QImage byQt(700, 40, QImage::Format_RGB32);
            byQt.fill(Qt::black);
            QImage byGlyphs = byQt;
            const QPointF origin(2, 25);
            // Both images get the same font, pen and origin, so the only difference is drawText
            // against the glyph drawer.
            for (QImage* image : { &byQt, &byGlyphs }) {
                QPainter painter(image);
                painter.setFont(font);
                painter.setPen(QColor(0, 255, 0));
                if (image == &byQt)
                    painter.drawText(origin, line);
                else
                    QVERIFY(plain->draw(painter, origin, line));
            }
            // Both images must be identical pixel for pixel, including antialiased edges. The
            // message names the font and the line.
            QVERIFY2(byQt == byGlyphs, qPrintable(font.family() + ": " + line));
        }
        // Anything beyond printable ASCII is left to Qt.
        QImage image(100, 40, QImage::Format_RGB32);
        QPainter painter(&image);
        // The accented letter lies above 0x7e and the tab below 0x20. Both must make draw return
        // false.
        QVERIFY(!plain->draw(painter, QPointF(2, 25), u"caf\u00e9"));
        QVERIFY(!plain->draw(painter, QPointF(2, 25), u"tab\there"));
    }
}

// A log-like label: its text grows, moves up by some lines at a time, or
// changes otherwise. After each frame the screen must show exactly what the
// label draws afresh, at any screen scale, and rows above the first that
// changed are not drawn again.
void TestWidgets::labelScreenFollowsItsLines_data()
{
    // A 17-pixel row matches the log's. At 10 pixels the 15-pixel glyphs overlap the rows above
    // and below, which tests repainting beyond a row's own band.
    QTest::addColumn<int>("lineHeight");
    QTest::newRow("the log's rows") << 17;
    QTest::newRow("glyphs reaching into the rows beside") << 10;
}

void TestWidgets::labelScreenFollowsItsLines()
{
    QFETCH(int, lineHeight);
    // Without a frame, the window's top-left corner is the screen's.
    QWidget window(nullptr, Qt::FramelessWindowHint);
    // The label sits at 8,10 inside a 270 by 380 window. The paint regions the spy collects are in
    // the label's own coordinates.
    window.setGeometry(0, 0, 270, 380);
    auto* label = new TLabel(QString(), &window);
    label->setGeometry(8, 10, 247, 353);
    QFont font(QStringLiteral("Courier New"));
    font.setPixelSize(15);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::Window, Qt::black);
    palette.setColor(QPalette::WindowText, QColor(0, 255, 0));
    label->setPalette(palette);
    label->setOpaque(true);
    label->setLineHeight(lineHeight);
    // rows is the count of rows the label's height can show, rounded up. At 17 pixels, (353 + 16)
    // / 17 = 21, and at 10 pixels, 362 / 10 = 36.
    const int rows = (353 + lineHeight - 1) / lineHeight;
    window.show();
    // Activation repaints the whole window: it is over before the label is watched.
    QVERIFY(QTest::qWaitForWindowActive(&window));
    // Waiting two frames lets the pacer finish the paints that came with showing the window.
    QTest::qWait(2 * FramePacer::FrameMs);

    // The filter collects the union of every paint region the label receives. Returning false lets
    // the label still paint.
    struct PaintSpy : QObject
    {
        QRegion painted;
        bool eventFilter(QObject*, QEvent* e) override
        {
            if (e->type() == QEvent::Paint)
                painted += static_cast<QPaintEvent*>(e)->region();
            return false;
        }
    } spy;
    // The filter is installed only after activation, so the full repaint from showing the window
    // is not counted.
    label->installEventFilter(&spy);
    // The window on the screen, and drawn afresh. Taken from the whole screen:
    // a part of the window alone comes out cut short where the screen is scaled.
    const auto onScreen = [&] {
        // Window id 0 grabs from the screen itself. The frameless window sits at the screen's
        // origin, so the rectangle from 0,0 covers exactly the window.
        return window.screen()->grabWindow(0, 0, 0, window.width(), window.height()).toImage()
            .convertToFormat(QImage::Format_RGB32);
    };
    // grab() paints every widget afresh into a pixmap, which gives the reference for what the
    // screen should show.
    const auto drawn = [&] { return window.grab().toImage().convertToFormat(QImage::Format_RGB32); };

    // Glyphs that reach above and below their row, and rows of every length.
    const QStringList words { "gjpqy", QString::fromUtf8("ÀÉÎÕÜ"), "|}{[]_", "10.0.0.1;  ( 0/2 )", "", "Wg" };
    QStringList lines;
    int next = 0;
    const auto caption = [&] {
        // Only the last rows - 1 lines are shown. Every shown line is preceded by a line break, so
        // row 0 stays blank and the first shown line sits in row 1.
        const QStringList shown = lines.mid(std::max<qsizetype>(0, lines.size() - (rows - 1)));
        return "\r\n" + shown.join("\r\n");
    };
    // painted: what was repainted on the screen for the change.
    QRegion painted;
    // settle waits a frame, then waits until the pacer has nothing pending, then delivers any
    // queued paints. Only then does it take the region painted for the change and compare the
    // screen with a fresh render.
    const auto settle = [&](const QString& step) {
        QTest::qWait(FramePacer::FrameMs);
        QTRY_COMPARE_WITH_TIMEOUT(FramePacer::pendingCount(), 0, 2000);
        QCoreApplication::processEvents();
        // std::exchange hands over the collected region and leaves the spy empty in one step.
        painted = std::exchange(spy.painted, QRegion());
        QVERIFY2(onScreen() == drawn(), qPrintable(step));
        // The fresh render in drawn() can itself deliver paint events to the label. They are
        // cleared here so they are not charged to the next change.
        spy.painted = QRegion();
    };
    // The label fills up, then its lines move.
    for (const int added : { 3, 1, 4 }) {
        for (int i = 0; i < added; ++i)
            lines << words[next++ % words.size()] + QString::number(lines.size());
        label->setCaption(caption());
        settle(QStringLiteral("%1 lines appended").arg(added));
        // A failed QVERIFY inside settle returns only from the lambda, so the test checks for the
        // failure itself and stops.
        QVERIFY(!QTest::currentTestFailed());
        // The point lies in row 1, which holds the first line. On the first step every line is
        // new, so the check starts once earlier lines stayed.
        if (lines.size() > added)
            QVERIFY2(!painted.contains(QPoint(5, lineHeight + 1)), "rows that stayed were drawn again");
    }
    // Filling to rows + 4 lines makes the text longer than the rows - 1 shown, so from now on
    // every addition moves the lines up.
    while (lines.size() < rows + 4)
        lines << words[next++ % words.size()] + QString::number(lines.size());
    label->setCaption(caption());
    settle("first full text");
    QVERIFY(!QTest::currentTestFailed());
    // The counts include moves of a few rows and moves of around a whole screenful or more. At 17
    // pixels, 20 lines is exactly the rows - 1 that are shown.
    for (const int added : { 1, 2, 5, 14, 16, 17, 19, 20, 3, 1 }) {
        for (int i = 0; i < added; ++i)
            lines << words[next++ % words.size()] + QString::number(lines.size());
        label->setCaption(caption());
        settle(QStringLiteral("%1 lines added").arg(added));
        QVERIFY(!QTest::currentTestFailed());
    }
    // A line changed in place: the rows above the one before it stay as they are.
    const qsizetype changed = lines.size() - 4;
    lines[changed] = QStringLiteral("changed");
    label->setCaption(caption());
    settle("line changed in place");
    QVERIFY(!QTest::currentTestFailed());
    // The shown lines start at index lines.size() - (rows - 1), and row 0 is blank, hence the + 1.
    // At 17 pixels, rows is 21, so the offset is 20 - 4 = 16 and the changed line sits in row 17.
    const int changedRow = static_cast<int>(changed - (lines.size() - (rows - 1))) + 1;
    // The row just above the changed one may be repainted, because glyphs can reach across rows.
    // Two rows above must stay untouched, while the changed row itself must be repainted.
    QVERIFY2(!painted.contains(QPoint(5, lineHeight * (changedRow - 2) + 1)), "rows that stayed were drawn again");
    QVERIFY(painted.contains(QPoint(5, lineHeight * changedRow + 1)));
    // The empty caption must also leave the screen matching a fresh render.
    label->setCaption(QString());
    settle("cleared");
}

// The label keeps each row's layout from one paint to the next; what it draws
// must still be the font's own text at each row's baseline, pixel for pixel,
// also when the rows have moved up since the last paint.
void TestWidgets::labelRowsAreTheFontsText_data()
{
    // Each scale renders into a canvas with that device pixel ratio, so at 1.5 and 2 the glyphs
    // are rasterised at fractional or doubled positions.
    QTest::addColumn<qreal>("scale");
    QTest::newRow("scale 1") << 1.0;
    QTest::newRow("scale 1.5") << 1.5;
    QTest::newRow("scale 2") << 2.0;
}

void TestWidgets::labelRowsAreTheFontsText()
{
    QFETCH(qreal, scale);
    QFont font(QStringLiteral("Courier New"));
    font.setPixelSize(15);
    TLabel label { QString() };
    label.resize(247, 120);
    label.setFont(font);
    QPalette palette = label.palette();
    palette.setColor(QPalette::Window, Qt::black);
    palette.setColor(QPalette::WindowText, QColor(0, 255, 0));
    label.setPalette(palette);
    label.setOpaque(true);
    label.setLineHeight(17);
    const QStringList lines { "gjpqy 10.77.0.1", QString::fromUtf8("ÀÉÎÕÜ 00 123 pinging"), "|}{[]_ ( 0/2 )",
        "attempting 254 pings", "Wg 3 hosts found", "10.77.0.12", "" };
    const auto image = [&] {
        // QSize times a scale rounds, so at 1.5 the 247 by 120 label becomes 371 by 180 device
        // pixels. The pixel ratio lets both painters work in the label's own coordinates.
        QImage canvas((label.size() * scale), QImage::Format_RGB32);
        canvas.setDevicePixelRatio(scale);
        return canvas;
    };
    // Starting at index 2 and then 3 moves the same lines up by two rows and then by one. The
    // label must redraw them correctly with the layouts it kept from the last paint.
    for (qsizetype first : { 0, 2, 3 }) {
        const QStringList shown = lines.mid(first);
        label.setCaption("\r\n" + shown.join("\r\n"));
        // Rendering waits until the pacer has no pending frames, so the label has taken in the new
        // caption.
        QTRY_COMPARE_WITH_TIMEOUT(FramePacer::pendingCount(), 0, 2000);
        QImage drawn = image();
        label.render(&drawn);
        QImage expected = image();
        QPainter painter(&expected);
        // The expected image paints each line at the top of its row plus the font's ascent,
        // leaving row 0 blank as the leading line break does.
        painter.fillRect(QRect(QPoint(), label.size()), Qt::black);
        painter.setFont(font);
        painter.setPen(QColor(0, 255, 0));
        const int ascent = QFontMetrics(font).ascent();
        for (qsizetype i = 0; i < shown.size(); ++i)
            painter.drawText(QPointF(0, 17 * (i + 1) + ascent), shown[i]);
        painter.end();
        QVERIFY2(drawn == expected, qPrintable(QStringLiteral("from line %1").arg(first)));
    }
}

void TestWidgets::imageButtonLooks()
{
    TsuiImageButton button(QStringLiteral("ping"));
    QFont font(QStringLiteral("Courier New"));
    font.setPixelSize(15);
    button.setFont(font);
    QPalette palette = button.palette();
    palette.setColor(QPalette::ButtonText, QColor(0, 255, 0));
    button.setPalette(palette);
    // The button is 133 by 32 pixels. The copies below use 132 by 31, the whole image less one
    // column and one row.
    button.resize(133, 32);

    const QImage normal = button.grab().toImage();
    QCOMPARE(normal.pixelColor(0, 0), QColor(Qt::black));
    QVERIFY(normal.pixelColor(0, 0) == QColor(Qt::black));
    // Every distinct colour in the normal image is collected, and the exact caption colour must be
    // among them.
    const QSet<QRgb> normalColours = [&] {
        QSet<QRgb> s;
        for (int y = 0; y < normal.height(); ++y)
            for (int x = 0; x < normal.width(); ++x)
                s.insert(normal.pixel(x, y));
        return s;
    }();
    QVERIFY(normalColours.contains(QColor(0, 255, 0).rgb()));

    // Pressed: the caption moves one pixel right and down.
    button.setDown(true);
    const QImage pressed = button.grab().toImage();
    button.setDown(false);
    QVERIFY(pressed != normal);
    // The whole pressed image is the normal one shifted by one pixel right and down, not only the
    // caption.
    QCOMPARE(pressed.copy(1, 1, 132, 31), normal.copy(0, 0, 132, 31));

    // Focus draws no rectangle: the focused button looks like the plain one.
    button.setFocus();
    QCOMPARE(button.grab().toImage(), normal);

    // Disabled: grey caption over a white copy one pixel right and down. Shown
    // at once while the button is hidden, at the next frame once it shows.
    button.setEnabled(false);
    const QImage disabled = button.grab().toImage();
    QVERIFY(disabled != normal);
    button.show();
    QVERIFY(QTest::qWaitForWindowExposed(&button));
    button.setEnabled(true);
    // Once the button is shown, a change of the enabled state does not show in the very next grab.
    // QTRY_COMPARE polls until the frame that applies it.
    QCOMPARE(button.grab().toImage(), disabled);
    QTRY_COMPARE(button.grab().toImage(), normal);
    button.setEnabled(false);
    QCOMPARE(button.grab().toImage(), normal);
    QTRY_COMPARE(button.grab().toImage(), disabled);
    // The disabled image must contain grey and white and no pixel in the caption colour.
    bool grey = false, white = false, lime = false;
    for (int y = 0; y < disabled.height(); ++y) {
        for (int x = 0; x < disabled.width(); ++x) {
            const QColor c = disabled.pixelColor(x, y);
            grey |= c == QColor(128, 128, 128);
            white |= c == QColor(Qt::white);
            lime |= c == QColor(0, 255, 0);
        }
    }
    QVERIFY(grey);
    QVERIFY(white);
    QVERIFY(!lime);
}

void TestWidgets::imageButtonInput()
{
    QWidget window;
    // The line edit holds the focus at the start, so the test can see whether the button takes it.
    auto* other = new QLineEdit(&window);
    auto* button = new TsuiImageButton(QStringLiteral("ping"), &window);
    // The button is 100 pixels wide at y 30, so the release point of 150,15 in its coordinates
    // lies outside it.
    button->setGeometry(0, 30, 100, 30);
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    other->setFocus();
    QSignalSpy clicks(button, &QAbstractButton::clicked);

    // A right press neither takes the focus nor clicks.
    QTest::mouseClick(button, Qt::RightButton);
    QCOMPARE(clicks.count(), 0);
    QVERIFY(other->hasFocus());

    // A left press takes the focus; the click comes on release over the button.
    QTest::mousePress(button, Qt::LeftButton);
    QVERIFY(button->hasFocus());
    QCOMPARE(clicks.count(), 0);
    QTest::mouseRelease(button, Qt::LeftButton);
    QCOMPARE(clicks.count(), 1);
    // Released outside: no click.
    QTest::mousePress(button, Qt::LeftButton);
    QTest::mouseRelease(button, Qt::LeftButton, {}, QPoint(150, 15));
    QCOMPARE(clicks.count(), 1);

    // Space, Return and Enter each add a click, which brings the count from 1 to 4.
    QTest::keyClick(button, Qt::Key_Space);
    QTest::keyClick(button, Qt::Key_Return);
    QTest::keyClick(button, Qt::Key_Enter);
    QCOMPARE(clicks.count(), 4);

    // While disabled, neither a mouse click nor Space changes the count.
    button->setEnabled(false);
    QTest::mouseClick(button, Qt::LeftButton);
    QTest::keyClick(button, Qt::Key_Space);
    QCOMPARE(clicks.count(), 4);
}

void TestWidgets::spinTyping_data()
{
    QTest::addColumn<QString>("keys");
    QTest::addColumn<QString>("text");
    // refused counts the keystrokes the field rejected, each one signalled by refused.
    QTest::addColumn<int>("refused");
    QTest::addColumn<double>("value");
    QTest::newRow("digits") << "42" << "42" << 0 << 42.0;
    QTest::newRow("letters refused") << "1a2b" << "12" << 2 << 12.0;
    QTest::newRow("blank and dot refused") << "1 .5" << "15" << 2 << 15.0;
    QTest::newRow("signs") << "+7" << "+7" << 0 << 7.0;
    QTest::newRow("minus") << "-3" << "-3" << 0 << -3.0;
    // While typing, the field keeps values outside its range. Clamping waits for the focus to
    // leave, as in spinFocusLeaves.
    QTest::newRow("out of range kept while typing") << "300" << "300" << 0 << 300.0;
    // A text with no number reads as 1, as does an empty one.
    QTest::newRow("no number reads 1") << "+-" << "+-" << 0 << 1.0;
    QTest::newRow("empty reads 1") << "" << "" << 0 << 1.0;
}

void TestWidgets::spinTyping()
{
    QFETCH(QString, keys);
    QFETCH(QString, text);
    QFETCH(int, refused);
    QFETCH(double, value);
    TRxSpinEdit spin;
    // A new field shows 255 before anything is typed.
    QCOMPARE(spin.text(), QStringLiteral("255"));
    QSignalSpy refusals(&spin, &TRxSpinEdit::refused);
    // Ctrl+A and then Backspace empty the field, so the typed keys alone make up its text.
    QTest::keyClick(&spin, Qt::Key_A, Qt::ControlModifier); // select all
    QTest::keyClick(&spin, Qt::Key_Backspace);
    QTest::keyClicks(&spin, keys);
    QCOMPARE(spin.text(), text);
    QCOMPARE(refusals.count(), refused);
    QCOMPARE(spin.Value(), value);
}

void TestWidgets::spinFocusLeaves_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("value");
    // On leaving, values are clamped to 1..255, so 300 becomes 255 and 0 or -5 become 1. An empty
    // field stays empty yet reads 1.
    QTest::newRow("above") << "300" << "255" << 255.0;
    QTest::newRow("zero") << "0" << "1" << 1.0;
    QTest::newRow("negative") << "-5" << "1" << 1.0;
    QTest::newRow("inside") << "17" << "17" << 17.0;
    QTest::newRow("bounds") << "255" << "255" << 255.0;
    QTest::newRow("empty stays") << "" << "" << 1.0;
}

void TestWidgets::spinFocusLeaves()
{
    QFETCH(QString, typed);
    QFETCH(QString, text);
    QFETCH(double, value);
    QWidget window;
    auto* spin = new TRxSpinEdit(&window);
    auto* other = new QLineEdit(&window);
    other->move(0, 40);
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    spin->setFocus();
    QTRY_VERIFY(spin->hasFocus());
    QTest::keyClick(spin, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(spin, Qt::Key_Backspace);
    QTest::keyClicks(spin, typed);
    // Moving the focus to the other field is what applies the clamping.
    other->setFocus();
    QTRY_VERIFY(other->hasFocus());
    QCOMPARE(spin->text(), text);
    QCOMPARE(spin->Value(), value);
}

void TestWidgets::spinSteps_data()
{
    QTest::addColumn<QString>("start");
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("text");
    QTest::newRow("up") << "100" << int(Qt::Key_Up) << "101";
    QTest::newRow("down") << "100" << int(Qt::Key_Down) << "99";
    QTest::newRow("up at max") << "255" << int(Qt::Key_Up) << "255";
    QTest::newRow("down at min") << "1" << int(Qt::Key_Down) << "1";
    // The step starts from the value clamped into range, so 300 with Up gives 255. An empty field
    // reads 1, so Up gives 2.
    QTest::newRow("up from above") << "300" << int(Qt::Key_Up) << "255";
    QTest::newRow("up from no number") << "" << int(Qt::Key_Up) << "2";
}

void TestWidgets::spinSteps()
{
    QFETCH(QString, start);
    QFETCH(int, key);
    QFETCH(QString, text);
    TRxSpinEdit spin;
    QTest::keyClick(&spin, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(&spin, Qt::Key_Backspace);
    QTest::keyClicks(&spin, start);
    QTest::keyClick(&spin, Qt::Key(key));
    QCOMPARE(spin.text(), text);
}

void TestWidgets::spinValueProperty_data()
{
    QTest::addColumn<double>("written");
    QTest::addColumn<double>("read");
    QTest::newRow("inside") << 17.0 << 17.0;
    QTest::newRow("above") << 300.0 << 255.0;
    QTest::newRow("zero") << 0.0 << 1.0;
    // The written value is rounded to the nearest whole number and then clamped: 12.5 gives 13,
    // 12.4 gives 12, and 254.6 gives 255.
    QTest::newRow("rounded up") << 12.5 << 13.0;
    QTest::newRow("rounded down") << 12.4 << 12.0;
    QTest::newRow("just below max") << 254.6 << 255.0;
}

void TestWidgets::spinValueProperty()
{
    QFETCH(double, written);
    QFETCH(double, read);
    TRxSpinEdit spin;
    // QObject::setProperty returns true only for a property the class declares. A false result
    // would mean a dynamic property had been added instead.
    QVERIFY(spin.setProperty("Value", written));
    QCOMPARE(spin.property("Value").toDouble(), read);
    // The text shows the stored whole number.
    QCOMPARE(spin.text(), QString::number(int(read)));
}

void TestWidgets::storedProperties()
{
    TMenuItem item(QStringLiteral("verbose"));
    item.setCheckable(true);
    // Each true result proves that the name is a declared property of the class, which a
    // name-based settings store can write.
    QVERIFY(item.setProperty("Checked", true));
    QVERIFY(item.isChecked());
    QVERIFY(item.setProperty("Tag", 750));
    QCOMPARE(item.Tag(), 750);
    QCOMPARE(item.property("Checked").toBool(), true);

    TEdit edit;
    QVERIFY(edit.setProperty("Text", QStringLiteral("10.0.0.0")));
    QCOMPARE(edit.text(), QStringLiteral("10.0.0.0"));
    QCOMPARE(edit.property("Text").toString(), QStringLiteral("10.0.0.0"));
}

void TestWidgets::editKeepsFirstLine_data()
{
    QTest::addColumn<QString>("way");
    QTest::addColumn<QString>("before");
    QTest::addColumn<int>("cursor");
    QTest::addColumn<QString>("inserted");
    QTest::addColumn<QString>("after");
    // Whichever way the three-line text arrives, only its part before the first break may stay.
    const QString pasted = QStringLiteral("10.0.0.0\n[x]\nFormVersion=-1");
    // A middle click pastes the selection through insert(); offscreen there is no selection to paste.
    for (const char* way : { "setText", "Text property", "edit menu paste", "insert", "drop" })
        QTest::newRow(way) << way << "" << 0 << pasted << "10.0.0.0";
    // A CR LF pair and a lone CR also end the first line. A text that starts with a break leaves
    // nothing.
    QTest::newRow("CR LF") << "edit menu paste" << "" << 0 << "10.1.1.0\r\n" << "10.1.1.0";
    QTest::newRow("CR alone") << "edit menu paste" << "" << 0 << "10.2.2.0\rx" << "10.2.2.0";
    QTest::newRow("break first") << "edit menu paste" << "" << 0 << "\n10.0.0.0" << "";
    // Pasted into the middle: the text after the cursor stays.
    QTest::newRow("into the middle") << "edit menu paste" << "10.0.0.0" << 3 << "9\n9" << "10.90.0.0";
    // The discarded second line equals the character before the cursor. The expected text shows
    // that it is dropped, not kept.
    QTest::newRow("its tail matches") << "edit menu paste" << "10.0" << 4 << "x\n0" << "10.0x";
    QTest::newRow("no break") << "edit menu paste" << "10." << 3 << "5.5.0" << "10.5.5.0";
}

void TestWidgets::editKeepsFirstLine()
{
    QFETCH(QString, way);
    QFETCH(QString, before);
    QFETCH(int, cursor);
    QFETCH(QString, inserted);
    QFETCH(QString, after);
    // A drop goes straight to the field; sent through the application it would need a drag behind it.
    struct DropTarget : TEdit
    {
        using TEdit::dropEvent;
    } edit;
    edit.setText(before);
    edit.setCursorPosition(cursor);
    // The spy starts after the starting text is set, so only changes from the insertion are
    // checked.
    QSignalSpy changes(&edit, &QLineEdit::textChanged);
    if (way == "setText") {
        edit.setText(inserted);
    } else if (way == "Text property") {
        QVERIFY(edit.setProperty("Text", inserted));
    } else if (way == "edit menu paste") {
        QGuiApplication::clipboard()->setText(inserted);
        // createStandardContextMenu returns a new menu that the caller owns, and unique_ptr
        // deletes it at the end of the branch.
        std::unique_ptr<QMenu> menu(edit.createStandardContextMenu());
        QAction* paste = nullptr;
        for (QAction* action : menu->actions()) {
            // The action text may carry a shortcut after the mnemonic, so only its start is
            // matched.
            if (action->text().startsWith(QStringLiteral("&Paste")))
                paste = action;
        }
        // Paste is enabled only while the clipboard holds text, which the clipboard text set above
        // provides.
        QVERIFY(paste && paste->isEnabled());
        paste->trigger();
    } else if (way == "insert") {
        edit.insert(inserted);
    } else {
        QMimeData data;
        data.setText(inserted);
        // The drop lands one pixel from the left edge, halfway down, with the text as its data.
        QDropEvent drop(QPointF(1, edit.height() / 2), Qt::CopyAction, &data, Qt::LeftButton, {});
        edit.dropEvent(&drop);
    }
    QCOMPARE(edit.text(), after);
    // Listeners never see the text with its line break.
    for (const QList<QVariant>& change : std::as_const(changes))
        QVERIFY(!change.at(0).toString().contains(u'\n') && !change.at(0).toString().contains(u'\r'));
}

// The focus from the keyboard or the window's activation selects the whole
// text, so the first keystroke replaces it; a mouse click places the cursor.
void TestWidgets::fieldsSelectAllOnKeyboardFocus_data()
{
    QTest::addColumn<bool>("spinField");
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("result");
    // Both kinds of field get the same five ways of taking the focus, each with its own text to
    // type and starting text.
    for (const bool spinField : { false, true }) {
        const char* field = spinField ? "spin field" : "address field";
        const QString typed = spinField ? QStringLiteral("7") : QStringLiteral("host.example");
        const QString start = spinField ? QStringLiteral("255") : QStringLiteral("192.0.2.0");
        for (const char* how : { "tab", "backtab", "shortcut", "activation" })
            QTest::addRow("%s, %s", field, how) << spinField << QString::fromLatin1(how) << typed << typed;
        // The click lands right of the text.
        QTest::addRow("%s, mouse", field) << spinField << QStringLiteral("mouse") << typed << start + typed;
    }
}

void TestWidgets::fieldsSelectAllOnKeyboardFocus()
{
    QFETCH(bool, spinField);
    QFETCH(QString, how);
    QFETCH(QString, typed);
    QFETCH(QString, result);

    QWidget window;
    // The ampersand gives the label the mnemonic Alt+N, and setBuddy makes that mnemonic move the
    // focus to the field.
    auto* label = new QLabel(QStringLiteral("&Net"), &window);
    // The widgets are created in the order before, field, after, which is the default tab order.
    // Tab from before and Backtab from after both land on the field.
    auto* before = new QLineEdit(&window);
    before->move(0, 20);
    QWidget* field = nullptr;
    QLineEdit* edit = nullptr;
    if (spinField) {
        auto* spin = new TRxSpinEdit(&window);
        field = spin;
        // A spin field's text is held by its inner QLineEdit. The selection is checked there,
        // while the focus and the typing go to the field itself.
        edit = spin->findChild<QLineEdit*>();
    } else {
        edit = new TEdit(&window);
        edit->setText(QStringLiteral("192.0.2.0"));
        field = edit;
    }
    field->setGeometry(0, 50, 160, 22);
    label->setBuddy(field);
    auto* after = new QLineEdit(&window);
    after->move(0, 80);
    // The second top-level window takes the activation away, so giving it back to the first window
    // can be tested.
    QWidget other; // another window, for the activation
    other.move(300, 0);

    if (how == "activation") {
        // The field is the window's focus widget when the window comes back.
        window.show();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        field->setFocus();
        QTRY_VERIFY(field->hasFocus());
        // Removing the selection first makes any selection found later come from the reactivation
        // alone.
        edit->deselect();
        other.show();
        other.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&other));
        // Losing the activation must not select anything by itself.
        QVERIFY(!edit->hasSelectedText());
        window.activateWindow();
    } else {
        window.show();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QWidget* from = how == "backtab" ? after : before;
        from->setFocus();
        QTRY_VERIFY(from->hasFocus());
        if (how == "tab")
            QTest::keyClick(from, Qt::Key_Tab);
        else if (how == "backtab")
            QTest::keyClick(from, Qt::Key_Backtab, Qt::ShiftModifier);
        else if (how == "shortcut")
            QTest::keyClick(&window, Qt::Key_N, Qt::AltModifier);
        else
            QTest::mouseClick(edit, Qt::LeftButton, {}, QPoint(edit->width() - 3, edit->height() / 2));
    }
    // Every way ends with the first window active and the field holding the focus.
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QTRY_VERIFY(field->hasFocus());
    // A keyboard focus or a reactivation selects the whole text, while a mouse click leaves
    // nothing selected.
    if (how == "mouse")
        QVERIFY(!edit->hasSelectedText());
    else
        QCOMPARE(edit->selectedText(), edit->text());

    // The typed text replaces a full selection, or is appended after the mouse click.
    QTest::keyClicks(field, typed);
    QCOMPARE(edit->text(), result);
}

QTEST_MAIN(TestWidgets)
#include "tst_widgets.moc"
