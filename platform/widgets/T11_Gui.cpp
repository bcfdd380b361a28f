/*
 * Connects the application's language, colours and windows to Qt. SetApplicationLanguage sets the
 * core's direction and Qt's layout direction, then swaps the one translator kept by
 * qtTranslator(). The window helpers search the top-level widgets and the MDI areas inside them:
 * BringFormToFront raises what FindFormByName finds, and CloseAllMDIChildren closes the children
 * first and then checks which are still visible.
 */
#include "T11_Gui.h"

#include "T11.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPalette>
#include <QTranslator>
#include <QWidget>

// Red sits in the lowest byte: 0x00FF8000 gives red 0, green 128, blue 255. With the top bit set,
// the low byte instead selects a system colour, read from the current palette at each call; an
// unlisted one falls back to the button face.
QColor FromTColor(quint32 color)
{
    if (color & 0x80000000u) {
        const QPalette pal = QApplication::palette();
        switch (color & 0xFF) {
        case 0x05: return pal.color(QPalette::Base);            // clWindow
        case 0x06: return pal.color(QPalette::Shadow);          // clWindowFrame
        case 0x08: return pal.color(QPalette::Text);            // clWindowText
        case 0x0D: return pal.color(QPalette::Highlight);       // clHighlight
        case 0x0E: return pal.color(QPalette::HighlightedText); // clHighlightText
        case 0x10: return pal.color(QPalette::Dark);            // clBtnShadow
        case 0x12: return pal.color(QPalette::ButtonText);      // clBtnText
        case 0x14: return pal.color(QPalette::Light);           // clBtnHighlight
        case 0x0F:                                              // clBtnFace
        default: return pal.color(QPalette::Button);
        }
    }
    return QColor(int(color & 0xFF), int((color >> 8) & 0xFF), int((color >> 16) & 0xFF));
}

// Labels, buttons and edits draw their text with different palette roles, so all three are set.
// Without a colour group, setColor covers the disabled and inactive states too.
void SetTextColor(QWidget* widget, const QColor& color)
{
    QPalette pal = widget->palette();
    pal.setColor(QPalette::WindowText, color);
    pal.setColor(QPalette::ButtonText, color);
    pal.setColor(QPalette::Text, color);
    widget->setPalette(pal);
}

namespace T11_GuiImpl {

// Qt's own texts (the standard buttons of its dialogs, its context menus) in the interface language, from
// the translations the system installs for Qt (qtbase_ar.qm).
QTranslator*& qtTranslator()
{
    // Null while no translator is installed. The function returns a reference so that
    // loadQtTranslations can replace the pointer itself.
    static QTranslator* translator = nullptr;
    return translator;
}

void loadQtTranslations(bool arabic)
{
    QTranslator*& translator = qtTranslator();
    if (translator) {
        QCoreApplication::removeTranslator(translator);
        delete translator;
        translator = nullptr;
    }
    // Qt's built-in texts are English, so removing the old translator is all that a switch to
    // English needs.
    if (!arabic || !QCoreApplication::instance())
        return;
    auto* t = new QTranslator;
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    if (!t->load(QLocale(QLocale::Arabic), QStringLiteral("qtbase"), QStringLiteral("_"), folder)) {
        delete t;
        WriteLog(QStringLiteral("Qt's own texts stay English: no qtbase_ar.qm in %1 (Debian package qt6-translations-l10n).")
                     .arg(folder));
        return;
    }
    QCoreApplication::installTranslator(t);
    // Remembered only after a successful load, so the next call removes exactly what was
    // installed.
    translator = t;
}

}  // namespace T11_GuiImpl

void SetApplicationLanguage(bool rightToLeft)
{
    SetApplicationBiDiMode(rightToLeft ? bdRightToLeft : bdLeftToRight);
    // A process without a GUI application still gets its BiDi mode but has no layout direction to
    // set.
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        QGuiApplication::setLayoutDirection(rightToLeft ? Qt::RightToLeft : Qt::LeftToRight);
    T11_GuiImpl::loadQtTranslations(rightToLeft);
}

QStringList ApplicationFontFamilies()
{
    return {QStringLiteral("Noto Sans"), QStringLiteral("Noto Sans Arabic UI")};
}

void ApplyApplicationFont()
{
    QFont f = QApplication::font();
    // Only the families change; the size and weight of the current font stay.
    f.setFamilies(ApplicationFontFamilies());
    QApplication::setFont(f);
}

QColor ShiftColor(const QColor& Color, int Delta)
{
    const QColor c = Color.toRgb();
    auto clamp = [](int v) { return std::clamp(v, 0, 255); };
    // Shifting (250, 100, 0) by 10 gives (255, 110, 10). The result is opaque, whatever the alpha
    // of the input.
    return QColor(clamp(c.red() + Delta), clamp(c.green() + Delta), clamp(c.blue() + Delta));
}

QWidget* FindFormByName(const QString& FormName)
{
    if (FormName.isEmpty() || !qobject_cast<QApplication*>(QCoreApplication::instance()))
        return nullptr;
    const auto tops = QApplication::topLevelWidgets();
    for (QWidget* w : tops) {
        if (w->objectName() == FormName)
            return w;
    }
    // Searched second, so a top-level window wins over an MDI child of the same name. The name
    // compared is that of the widget inside the sub-window, not of its frame.
    for (QWidget* w : tops) {
        for (QMdiArea* area : w->findChildren<QMdiArea*>()) {
            for (QMdiSubWindow* sub : area->subWindowList()) {
                if (sub->widget() && sub->widget()->objectName() == FormName)
                    return sub->widget();
            }
        }
    }
    return nullptr;
}

bool BringFormToFront(const QString& FormName)
{
    QWidget* w = FindFormByName(FormName);
    if (!w)
        return false;
    if (auto* sub = qobject_cast<QMdiSubWindow*>(w->parentWidget())) {
        // Restored only when minimized, because showNormal() would also undo a maximized state.
        if (sub->isMinimized())
            sub->showNormal();
        if (sub->mdiArea())
            sub->mdiArea()->setActiveSubWindow(sub);
        sub->raise();
        return true;
    }
    if (w->isMinimized())
        w->showNormal();
    w->raise();
    w->activateWindow();
    return true;
}

bool CloseAllMDIChildren()
{
    QList<QMdiArea*> areas;
    if (qobject_cast<QApplication*>(QCoreApplication::instance())) {
        for (QWidget* w : QApplication::topLevelWidgets())
            areas += w->findChildren<QMdiArea*>();
    }
    for (QMdiArea* area : areas)
        area->closeAllSubWindows();
    // Closed sub-windows may be deleted through deleteLater(), and processEvents() alone does not
    // reliably carry out such deletions.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    for (QMdiArea* area : areas) {
        for (QMdiSubWindow* sub : area->subWindowList()) {
            if (sub->isVisible())
                return false;
        }
    }
    return true;
}
