// TMenuItem: one item of the window's popup menu. Options live in the items
// themselves (check marks and the timeout in Tag), so the settings store reads
// and writes them through the Checked and Tag properties.
#ifndef SONDRIX2_UI_MENUITEM_H
#define SONDRIX2_UI_MENUITEM_H

#include <QAction>

class TMenuItem : public QAction
{
    Q_OBJECT
    Q_PROPERTY(bool Checked READ Checked WRITE setChecked)
    Q_PROPERTY(int Tag READ Tag WRITE setTag)
    Q_PROPERTY(QString Caption READ Caption WRITE setCaption)
    Q_PROPERTY(int ShortCut READ ShortCut)

public:
    explicit TMenuItem(const QString& caption, QObject* parent = nullptr);

    bool Checked() const { return isChecked(); }
    int Tag() const { return m_tag; }
    void setTag(int tag) { m_tag = tag; }
    QString Caption() const { return text(); }
    void setCaption(const QString& caption) { setText(caption); }
    // The shortcut as a classic shortcut code: the virtual-key code plus 0x2000
    // for Shift, 0x4000 for Ctrl and 0x8000 for Alt (Ctrl+C is 16451, F5 is 116);
    // 0 when there is none or the key has no such code.
    int ShortCut() const;

private:
    int m_tag = 0;
};

#endif // SONDRIX2_UI_MENUITEM_H
