#include "ui/PlainText.h"

#include <QGlyphRun>
#include <QHash>
#include <QImage>
#include <QList>
#include <QPainter>
#include <QTextLayout>

#include <memory>

const TPlainText* TPlainText::forFont(const QFont& font)
{
    // One entry per font, also for a font that failed: it is not checked again.
    static QHash<QString, std::shared_ptr<const TPlainText>> fonts;
    const QString key = font.key();
    if (const auto found = fonts.constFind(key); found != fonts.constEnd())
        return found->get();
    std::shared_ptr<const TPlainText> plain(new TPlainText(font));
    if (!plain->m_raw.isValid() || !plain->drawnAlike())
        plain.reset();
    fonts.insert(key, plain);
    return plain.get();
}

TPlainText::TPlainText(const QFont& font)
    : m_font(font)
{
    // Decorations and spacing are added by the text layout alone.
    if (font.underline() || font.overline() || font.strikeOut() || font.letterSpacing() != 0
        || font.wordSpacing() != 0 || font.capitalization() != QFont::MixedCase)
        return;
    if (!shapedPlainly())
        m_raw = QRawFont();
}

bool TPlainText::shapedPlainly()
{
    // Every ordered pair of printable characters side by side, a line per
    // first character ("a a!a\"...a~", then "b b!b\"...b~"), so that no
    // single layout of thousands of characters is ever held.
    std::array<bool, Last - First + 1> seen {};
    for (char16_t a = First; a <= Last; ++a) {
        QString pairs;
        pairs.reserve(2 * (Last - First + 1));
        for (char16_t b = First; b <= Last; ++b) {
            pairs += QChar(a);
            pairs += QChar(b);
        }
        if (!shapedPlainly(pairs, seen))
            return false;
    }
    return true;
}

bool TPlainText::shapedPlainly(const QString& text, std::array<bool, Last - First + 1>& seen)
{
    QTextLayout layout(text, m_font);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    if (!line.isValid())
        return false;
    line.setLineWidth(400000);
    layout.endLayout();
    if (layout.lineCount() != 1 || line.textLength() != text.size())
        return false;
    const QList<QGlyphRun> runs = layout.glyphRuns();
    if (runs.isEmpty())
        return false;
    QList<quint32> glyphs;
    QList<QPointF> positions;
    for (const QGlyphRun& run : runs) {
        // All from one font, not from fallback fonts.
        if (run.rawFont() != runs.first().rawFont() || (m_raw.isValid() && run.rawFont() != m_raw))
            return false;
        glyphs += run.glyphIndexes();
        positions += run.positions();
    }
    if (glyphs.size() != text.size())
        return false;
    m_raw = runs.first().rawFont();
    // Each character always gets the same glyph, and the next glyph stands
    // its advance further on the same baseline.
    for (qsizetype i = 0; i < text.size(); ++i) {
        const auto c = static_cast<size_t>(text.at(i).unicode() - First);
        const qreal next = i + 1 < positions.size() ? positions[i + 1].x() : line.horizontalAdvance();
        const qreal advance = next - positions[i].x();
        if (positions[i].y() != positions.first().y() || (i == 0 && positions[i].x() != 0))
            return false;
        if (!seen[c]) {
            seen[c] = true;
            m_glyphs[c] = glyphs[i];
            m_advances[c] = advance;
        } else if (m_glyphs[c] != glyphs[i] || m_advances[c] != advance) {
            return false;
        }
    }
    return true;
}

bool TPlainText::drawnAlike() const
{
    // A line of every character, drawn by Qt and from the glyphs looked up.
    QString line;
    for (char16_t c = First; c <= Last; ++c)
        line += QChar(c);
    const int width = static_cast<int>(QFontMetricsF(m_font).horizontalAdvance(line)) + 20;
    const int height = QFontMetrics(m_font).height() * 2 + 4;
    QImage byQt(width, height, QImage::Format_RGB32);
    byQt.fill(Qt::black);
    QImage byGlyphs = byQt;
    const QPointF origin(3, QFontMetrics(m_font).ascent() + 2);
    {
        QPainter painter(&byQt);
        painter.setFont(m_font);
        painter.setPen(QColor(0, 255, 0));
        painter.drawText(origin, line);
    }
    {
        QPainter painter(&byGlyphs);
        painter.setFont(m_font);
        painter.setPen(QColor(0, 255, 0));
        if (!draw(painter, origin, line))
            return false;
    }
    return byQt == byGlyphs;
}

bool TPlainText::draw(QPainter& painter, QPointF origin, QStringView text) const
{
    QList<quint32> glyphs(text.size());
    QList<QPointF> positions(text.size());
    qreal x = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c < First || c > Last)
            return false;
        glyphs[i] = m_glyphs[c - First];
        positions[i] = QPointF(x, 0);
        x += m_advances[c - First];
    }
    if (text.isEmpty())
        return true;
    QGlyphRun run;
    run.setRawFont(m_raw);
    run.setGlyphIndexes(glyphs);
    run.setPositions(positions);
    painter.drawGlyphRun(origin, run);
    return true;
}
