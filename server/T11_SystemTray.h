#pragma once
// Tx11SystemTray: the notification-area icon of the library's server side.
// It shows the application's icon with a bilingual hint (the Arabic one when
// the application runs right-to-left, else the English one; at creation an
// empty hint falls back to the application's title; at most 127 characters),
// runs the default item of its menu on a double click (then OnDblClick) and
// opens the menu on a right click.
//
// The icon exists only where the desktop has a notification area
// (QSystemTrayIcon::isSystemTrayAvailable()); without one the object still
// keeps its hint and menu, so its logic works (and is tested) everywhere.

#include <QObject>
#include <QString>

#include <functional>

class QMenu;
class QSystemTrayIcon;

class Tx11SystemTray : public QObject {
    Q_OBJECT
public:
    static constexpr int MaxHintLength = 127;

    Tx11SystemTray(const QString& hintA, const QString& hintE, QMenu* popupMenu, QObject* owner = nullptr);
    ~Tx11SystemTray() override;

    QString Hint_a;
    QString Hint_e;
    QMenu* PopupMenu;
    std::function<void()> OnDblClick;

    // The hint for a language: hintA right-to-left, else hintE; an empty one
    // gives the title when titleFallback; cut to MaxHintLength.
    static QString HintFor(const QString& hintA, const QString& hintE, bool rightToLeft, const QString& title,
                           bool titleFallback);

    // The hint shown now.
    QString Hint() const { return m_hint; }
    // Shows the current language's hint (no title fallback).
    void ChangeHint();
    // The double click: the menu's default item, if any, then OnDblClick.
    void DoubleClick();
    // A balloon message, where the icon exists.
    void ShowMessage(const QString& title, const QString& text);
    bool HasIcon() const { return m_icon != nullptr; }

private:
    QString m_hint;
    QSystemTrayIcon* m_icon = nullptr;
};
