// PlainText: lines of printable ASCII drawn from glyphs looked up once per
// font, instead of being laid out and shaped anew at every draw.
//
// Only for a font whose shaping of printable ASCII is plainly one glyph per
// character, each at the advance of the one before (no kerning, ligatures
// or other contextual forms), which is checked once per font: every pair of
// such characters is shaped by Qt and compared, and a line drawn both ways
// must give the same pixels. For any other font, or a line with other
// characters, draw() does nothing and says so; the caller then draws the text
// itself. UI thread only.
//
//   const TPlainText* plain = TPlainText::forFont(font());   // kept while the font is
//   if (!plain || !plain->draw(painter, baseline, line))
//       painter.drawText(baseline, line);
#ifndef SONDRIX2_UI_PLAINTEXT_H
#define SONDRIX2_UI_PLAINTEXT_H

#include <QFont>
#include <QPointF>
#include <QRawFont>
#include <QStringView>

#include <array>

class QPainter;

class TPlainText
{
public:
    // The glyphs of a font that passed the checks, or nullptr. The object
    // lives as long as the program.
    static const TPlainText* forFont(const QFont& font);

    // Draws text with its baseline starting at origin, as
    // QPainter::drawText(origin, text) would; false (nothing drawn) when the
    // text holds a character outside printable ASCII.
    bool draw(QPainter& painter, QPointF origin, QStringView text) const;

private:
    explicit TPlainText(const QFont& font);
    // One glyph per character at the advances looked up: how Qt shapes
    // every pair of printable characters, and how it draws them.
    bool shapedPlainly();
    bool shapedPlainly(const QString& text, std::array<bool, 0x7e - 0x20 + 1>& seen);
    bool drawnAlike() const;

    static constexpr char16_t First = 0x20;
    static constexpr char16_t Last = 0x7e;
    QFont m_font;
    QRawFont m_raw;
    std::array<quint32, Last - First + 1> m_glyphs {};
    std::array<qreal, Last - First + 1> m_advances {};
};

#endif // SONDRIX2_UI_PLAINTEXT_H
