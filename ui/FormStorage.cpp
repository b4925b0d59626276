#include "ui/FormStorage.h"

#include "platform/Profile.h"
#include "ui/IntegerText.h"

#include <QFile>
#include <QGuiApplication>
#include <QLocale>
#include <QMetaProperty>
#include <QScreen>
#include <QVariant>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

namespace {

// The window's values kept besides its position, in the order they are written.
const char* const kStoredProps[] = {
    "nosound1.Checked",
    "pingtimeout1.Tag",
    "cbverbose.Checked",
    "cbalsobad.Checked",
    "Edit1.Text",
    "chosts.Value",
};

// Codes 32 and below go at both ends.
QString trimControls(const QString& s)
{
    qsizetype begin = 0;
    qsizetype end = s.size();
    while (begin < end && s[begin].unicode() <= 32)
        ++begin;
    while (end > begin && s[end - 1].unicode() <= 32)
        --end;
    return s.mid(begin, end - begin);
}

// Words of a position: runs of characters other than blanks and commas.
QList<QStringView> positionWords(const QString& text)
{
    QList<QStringView> words;
    qsizetype start = -1;
    for (qsizetype i = 0; i <= text.size(); ++i) {
        const bool separator = i == text.size() || text[i] == u' ' || text[i] == u',';
        if (!separator && start < 0)
            start = i;
        else if (separator && start >= 0) {
            words.append(QStringView(text).mid(start, i - start));
            start = -1;
        }
    }
    return words;
}

int wordAsInteger(const QList<QStringView>& words, int index, int fallback)
{
    if (index >= words.size())
        return fallback;
    return parseInteger(words[index]).value_or(fallback);
}

QString positionText(qint64 a, qint64 b, qint64 c, qint64 d)
{
    return QStringLiteral("%1,%2,%3,%4").arg(a).arg(b).arg(c).arg(d);
}

// A stretch [begin, end) of one axis, in 64 bits: the stored place may lie at
// the integer limits, where its far edge does not fit an int.
struct Span
{
    qint64 begin;
    qint64 end;
};

Span horizontal(const QRect& r)
{
    return { r.x(), qint64(r.x()) + r.width() };
}

Span vertical(const QRect& r)
{
    return { r.y(), qint64(r.y()) + r.height() };
}

// How far a window span lies outside an area span; 0 when they overlap.
qint64 gap(Span window, Span area)
{
    if (window.end <= area.begin)
        return area.begin - window.end + 1;
    if (window.begin >= area.end)
        return window.begin - area.end + 1;
    return 0;
}

// The start of a span of `length` moved into `area` as little as possible; the
// area's start when it is too short.
qint64 moveInto(qint64 begin, qint64 length, Span area)
{
    return std::max(area.begin, std::min(begin, area.end - length));
}

// Where a window of `size` stored at `left`, `top` opens. A place that meets
// some screen's available area stands; one that meets none (a monitor gone, a
// changed layout, a hand edit) moves onto the nearest screen, wholly inside its
// available area, as the borderless window could not be reached otherwise.
QPoint reachablePlace(qint64 left, qint64 top, QSize size, const QList<QRect>& areas)
{
    const Span x { left, left + size.width() };
    const Span y { top, top + size.height() };
    const QRect* nearest = nullptr;
    double nearestDistance = 0;
    for (const QRect& area : areas) {
        if (area.isEmpty())
            continue;
        const qint64 dx = gap(x, horizontal(area));
        const qint64 dy = gap(y, vertical(area));
        if (dx == 0 && dy == 0)
            return QPoint(int(left), int(top));
        const double distance = double(dx) * double(dx) + double(dy) * double(dy);
        if (!nearest || distance < nearestDistance) {
            nearest = &area;
            nearestDistance = distance;
        }
    }
    if (!nearest) {
        // No screen known: at least keep the window's far edges within the coordinates.
        const Span all { std::numeric_limits<int>::min(), std::numeric_limits<int>::max() };
        return QPoint(int(moveInto(left, size.width(), all)), int(moveInto(top, size.height(), all)));
    }
    return QPoint(
        int(moveInto(left, size.width(), horizontal(*nearest))), int(moveInto(top, size.height(), vertical(*nearest))));
}

// How each kind of property is stored: the stored form of a value, and the
// value a stored form gives back (nullopt: the property keeps its value).
struct KindRule
{
    int metaType;
    bool writtenWhenEmpty;
    QString (*store)(const QVariant& value);
    std::optional<QVariant> (*load)(const QString& text);
};

const KindRule kKinds[] = {
    { QMetaType::Bool, false,
        [](const QVariant& v) { return v.toBool() ? QStringLiteral("True") : QStringLiteral("False"); },
        [](const QString& text) -> std::optional<QVariant> {
            if (text.compare(u"False", Qt::CaseInsensitive) == 0)
                return QVariant(false);
            if (text.compare(u"True", Qt::CaseInsensitive) == 0)
                return QVariant(true);
            return std::nullopt;
        } },
    { QMetaType::Int, false, [](const QVariant& v) { return QString::number(v.toInt()); },
        [](const QString& text) -> std::optional<QVariant> { return QVariant(parseInteger(text).value_or(0)); } },
    { QMetaType::QString, true, [](const QVariant& v) { return v.toString(); },
        [](const QString& text) -> std::optional<QVariant> { return QVariant(text); } },
    // Written with "." whatever the locale; read in the locale after turning "." into its separator.
    { QMetaType::Double, false,
        [](const QVariant& v) { return QString::number(v.toDouble(), 'g', QLocale::FloatingPointShortest); },
        [](const QString& text) -> std::optional<QVariant> {
            const QLocale locale;
            QString localText = text;
            localText.replace(u'.', locale.decimalPoint());
            bool ok = false;
            const double value = locale.toDouble(localText, &ok);
            if (!ok || !std::isfinite(value))
                return std::nullopt;
            return QVariant(value);
        } },
};

const KindRule* kindOf(const QMetaProperty& property)
{
    for (const KindRule& rule : kKinds) {
        if (rule.metaType == property.metaType().id())
            return &rule;
    }
    return nullptr;
}

// The most derived declaration wins, so a "Checked" declared by a subclass is
// found before its base's "checked".
std::optional<QMetaProperty> findProperty(const QObject* object, const QString& name)
{
    const QMetaObject* meta = object->metaObject();
    for (int i = meta->propertyCount() - 1; i >= 0; --i) {
        const QMetaProperty property = meta->property(i);
        if (name.compare(QLatin1StringView(property.name()), Qt::CaseInsensitive) == 0)
            return property;
    }
    return std::nullopt;
}

std::string latin1(const QString& s)
{
    return s.toLatin1().toStdString();
}

} // namespace

TFormStorage::TFormStorage(QWidget* form, QObject* parent)
    : QObject(parent)
    , m_form(form)
{
    Q_ASSERT(form);
    for (const char* entry : kStoredProps)
        StoredProps.append(QString::fromLatin1(entry));

    const QList<QObject*> components = form->findChildren<QObject*>();
    for (const QString& entry : std::as_const(StoredProps)) {
        const qsizetype dot = entry.indexOf(u'.');
        if (dot < 0)
            continue;
        const QString componentName = entry.left(dot).trimmed();
        const QString propertyName = entry.mid(dot + 1).trimmed();
        if (componentName.isEmpty() || propertyName.isEmpty())
            continue;
        for (QObject* component : components) {
            if (component->objectName().compare(componentName, Qt::CaseInsensitive) == 0) {
                m_entries.push_back({ component, propertyName });
                break;
            }
        }
    }
}

TFormStorage::~TFormStorage() = default;

void TFormStorage::setScreenMetrics(std::function<ScreenMetrics()> provider)
{
    m_screen = std::move(provider);
}

void TFormStorage::formShown()
{
    if (!Active)
        return;
    // Nothing of a failed restore reaches the user; the window opens all the same.
    try {
        restore();
    } catch (...) {
    }
}

void TFormStorage::formCloseAccepted()
{
    if (!Active)
        return;
    try {
        save();
    } catch (...) {
    }
}

void TFormStorage::formDestroying()
{
    if (!Active || m_saved)
        return;
    m_destroying = true;
    try {
        save();
    } catch (...) {
    }
    m_destroying = false;
}

void TFormStorage::restore()
{
    m_saved = false;
    if (readInteger(QStringLiteral("FormVersion"), 0) >= Version) {
        applyPosition();
        m_restored = true;
        readProperties();
        if (OnRestorePlacement)
            OnRestorePlacement(this);
    }
    m_restored = true;
    if (m_form)
        m_shownPosition = m_form->pos();
    // The form has no border: a maximised form sits at the screen's corner.
    m_maxPosition = QPoint(0, 0);
}

void TFormStorage::applyPosition()
{
    if (!m_form)
        return;
    const QPoint current = m_form->pos();
    const QSize size = m_form->size();
    const QString suffix = screenSuffix();

    const int flags = readInteger(QStringLiteral("Flags"), m_flags);
    bool found = false;
    QPoint minPosition = m_minPosition;
    QPoint maxPosition = m_maxPosition;
    QString text = readString(QStringLiteral("MinMaxPos") + suffix, QString());
    if (text.isEmpty())
        text = readString(QStringLiteral("MinMaxPos"), QString());
    if (!text.isEmpty()) {
        found = true;
        const auto words = positionWords(text);
        minPosition = QPoint(wordAsInteger(words, 0, 0), wordAsInteger(words, 1, 0));
        maxPosition = QPoint(wordAsInteger(words, 2, 0), wordAsInteger(words, 3, 0));
    }
    int left = current.x();
    int top = current.y();
    text = readString(QStringLiteral("NormPos") + suffix, QString());
    if (text.isEmpty())
        text = readString(QStringLiteral("NormPos"), QString());
    if (!text.isEmpty()) {
        found = true;
        // Right and bottom (words 3 and 4) are read but cannot take effect: the form keeps its designed size.
        const auto words = positionWords(text);
        left = wordAsInteger(words, 0, current.x());
        top = wordAsInteger(words, 1, current.y());
    }
    const int pixelsPerInch = screen().pixelsPerInch;
    if (readInteger(QStringLiteral("PixelsPerInch"), pixelsPerInch) != pixelsPerInch)
        found = false;

    if (found && size.width() > 0) {
        m_flags = flags;
        m_minPosition = minPosition;
        m_maxPosition = maxPosition;
        m_form->move(reachablePlace(left, top, size, screenAreas()));
    }
}

void TFormStorage::readProperties()
{
    for (const Entry& entry : m_entries) {
        try {
            QObject* component = entry.component;
            if (!component)
                continue;
            const auto property = findProperty(component, entry.property);
            const KindRule* kind = property ? kindOf(*property) : nullptr;
            if (!kind)
                continue;
            const QString key = component->objectName() + u'_' + QLatin1StringView(property->name());
            const QString defaultText = trimControls(kind->store(property->read(component)));
            const auto value = kind->load(trimControls(readString(key, defaultText)));
            if (value)
                property->write(component, *value);
        } catch (...) {
        }
    }
}

bool TFormStorage::save()
{
    if (!m_restored || !m_form)
        return false;
    if (!writeString(QStringLiteral("FormVersion"), QString::number(Version)))
        return false;

    // Show states as the classic placement numbers them: 1 normal, 2 minimised, 3 maximised.
    const int showCmd = m_form->isMinimized() ? 2 : m_form->isMaximized() ? 3 : 1;
    QRect normal(m_form->pos(), m_form->size());
    if ((m_form->isMinimized() || m_form->isMaximized()) && m_form->normalGeometry().isValid())
        normal = m_form->normalGeometry();
    // A Wayland compositor places the window and never tells where: the
    // position the form was given is kept for the window systems that use it.
    if (QGuiApplication::platformName().startsWith(QLatin1StringView("wayland")))
        normal.moveTopLeft(m_shownPosition);
    const QString minMax = positionText(m_minPosition.x(), m_minPosition.y(), m_maxPosition.x(), m_maxPosition.y());
    const QString normPos = positionText(
        normal.left(), normal.top(), qint64(normal.left()) + normal.width(), qint64(normal.top()) + normal.height());
    const QString suffix = screenSuffix();
    const std::pair<QString, QString> placement[] = {
        { QStringLiteral("Flags"), QString::number(m_flags) },
        { QStringLiteral("ShowCmd"), QString::number(showCmd) },
        { QStringLiteral("PixelsPerInch"), QString::number(screen().pixelsPerInch) },
        { QStringLiteral("MinMaxPos") + suffix, minMax },
        { QStringLiteral("MinMaxPos"), minMax },
        { QStringLiteral("NormPos") + suffix, normPos },
        { QStringLiteral("NormPos"), normPos },
        { QStringLiteral("Visible"), m_destroying ? QStringLiteral("1") : QStringLiteral("0") },
    };
    for (const auto& [key, value] : placement) {
        if (!writeString(key, value))
            return false;
    }

    for (const Entry& entry : m_entries) {
        QObject* component = entry.component;
        if (!component)
            continue;
        const auto property = findProperty(component, entry.property);
        const KindRule* kind = property ? kindOf(*property) : nullptr;
        if (!kind)
            continue;
        QString text = trimControls(kind->store(property->read(component)));
        if (text.isEmpty() && !kind->writtenWhenEmpty)
            continue;
        // A read strips one pair of enclosing quotes, so a value that has them gets one more.
        if (!text.isEmpty() && (text.front() == u'"' || text.front() == u'\'') && text.back() == text.front())
            text = u'"' + text + u'"';
        const QString key = component->objectName() + u'_' + QLatin1StringView(property->name());
        if (!writeString(key, text))
            return false;
    }
    m_saved = true;
    return true;
}

TFormStorage::ScreenMetrics TFormStorage::screen() const
{
    if (m_screen)
        return m_screen();
    const QScreen* s = m_form ? m_form->screen() : nullptr;
    if (!s)
        s = QGuiApplication::primaryScreen();
    if (!s)
        return {};
    return { s->size().width(), s->size().height(), qRound(s->logicalDotsPerInch()) };
}

void TFormStorage::setScreenAreas(std::function<QList<QRect>()> provider)
{
    m_screenAreas = std::move(provider);
}

QList<QRect> TFormStorage::screenAreas() const
{
    if (m_screenAreas)
        return m_screenAreas();
    QList<QRect> areas;
    for (const QScreen* s : QGuiApplication::screens())
        areas.append(s->availableGeometry());
    return areas;
}

QString TFormStorage::screenSuffix() const
{
    const ScreenMetrics metrics = screen();
    return QStringLiteral("(%1x%2)").arg(metrics.width).arg(metrics.height);
}

QString TFormStorage::readString(const QString& key, const QString& defaultValue) const
{
    return QString::fromLatin1(GetPrivateProfileString(
        latin1(IniSection), latin1(key), latin1(defaultValue), QFile::encodeName(IniFileName).toStdString()));
}

int TFormStorage::readInteger(const QString& key, int defaultValue) const
{
    return parseInteger(readString(key, QString())).value_or(defaultValue);
}

bool TFormStorage::writeString(const QString& key, const QString& value) const
{
    return WritePrivateProfileString(
        latin1(IniSection), latin1(key), latin1(value), QFile::encodeName(IniFileName).toStdString());
}
