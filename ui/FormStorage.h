// The window's settings store: keeps the window's position and a list of its
// properties in one section of a profile file, read when the window is first
// shown and written when it closes.
#ifndef SONDRIX2_UI_FORMSTORAGE_H
#define SONDRIX2_UI_FORMSTORAGE_H

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

class QWidget;

class TFormStorage : public QObject
{
    Q_OBJECT

public:
    struct ScreenMetrics
    {
        int width = 0;
        int height = 0;
        int pixelsPerInch = 96;
    };

    // Attaches to the form: resolves StoredProps against the form's descendants.
    explicit TFormStorage(QWidget* form, QObject* parent = nullptr);
    ~TFormStorage() override;

    QString IniFileName = QStringLiteral("pingapp");
    QString IniSection = QStringLiteral("pingapplication");
    // "component.Property" entries; resolved once, by the constructor.
    QStringList StoredProps;
    int Version = 0;
    bool Active = true;
    // Raised after a restore has applied the stored position and values.
    std::function<void(QObject* Sender)> OnRestorePlacement;

    // The form's first show event, before the form becomes visible.
    void formShown();
    // A close request that the form accepted.
    void formCloseAccepted();
    // First thing in the form's destructor.
    void formDestroying();

    // Replaces the form's screen as the source of size and pixels per inch.
    void setScreenMetrics(std::function<ScreenMetrics()> provider);
    // Replaces the platform's screens as the source of the areas (in global
    // coordinates, without panels and docks) where a restored window must land.
    void setScreenAreas(std::function<QList<QRect>()> provider);

    bool restored() const { return m_restored; }
    bool saved() const { return m_saved; }

private:
    struct Entry
    {
        QPointer<QObject> component;
        QString property;
    };

    void restore();
    void applyPosition();
    void readProperties();
    bool save();
    ScreenMetrics screen() const;
    QList<QRect> screenAreas() const;
    QString screenSuffix() const;
    QString readString(const QString& key, const QString& defaultValue) const;
    int readInteger(const QString& key, int defaultValue) const;
    bool writeString(const QString& key, const QString& value) const;

    QPointer<QWidget> m_form;
    std::vector<Entry> m_entries;
    std::function<ScreenMetrics()> m_screen;
    std::function<QList<QRect>()> m_screenAreas;
    // What this platform has of a window placement besides the normal rectangle;
    // carried through the file, not applied.
    int m_flags = 0;
    QPoint m_minPosition { -1, -1 };
    QPoint m_maxPosition { -1, -1 };
    // The position the form had when the stored one was applied: what is saved
    // where the window system places windows itself and tells no position.
    QPoint m_shownPosition;
    bool m_restored = false;
    bool m_saved = false;
    bool m_destroying = false;
};

#endif // SONDRIX2_UI_FORMSTORAGE_H
