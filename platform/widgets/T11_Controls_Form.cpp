#include "T11_Controls_Form.h"

#include "T11.h"
#include "T11_Guard.h"

#include <QApplication>
#include <QCloseEvent>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPainter>
#include <QScreen>
#include <QWidget>

namespace T11_Controls_Form_detail {

QList<TxFormDataSetProbe>& probes()
{
    static QList<TxFormDataSetProbe> list;
    return list;
}

// An integer from the ini file; a value that is not a number counts as missing.
int readIniInt(const QString& section, const QString& key, int fallback)
{
    bool ok = false;
    const int v = ReadIniValue(section, key, fallback).toString().trimmed().toInt(&ok);
    return ok ? v : fallback;
}

// The window's child objects in creation order, depth first, so tab order and lookups follow the form.
void walk(QObject* o, QList<QObject*>& out)
{
    for (QObject* child : o->children()) {
        out.append(child);
        walk(child, out);
    }
}

}  // namespace T11_Controls_Form_detail

// ---------------------------------------------------------------------------------------------------
// Tx11Form

Tx11Form::Tx11Form(QWidget* owner, const QString& name, FormStyle style)
    : QObject(nullptr)
    , BiMenuItems(this)
    , m_owner(owner)
{
    setObjectName(name);
    if (!owner)
        ShowErrorAndAbort(name + QStringLiteral(".Create\r\nOnly Allowed for TForm classes."));
    if (Of(owner))
        ShowErrorAndAbort(name + QStringLiteral(".Create\r\nOnly one TxForm class is allowed for each form."));
    setParent(owner);
    m_ownerName = owner->objectName();

    if (style == Detect) {
        if (qobject_cast<QMdiSubWindow*>(owner->parentWidget()))
            style = MDIChild;
        else if (qobject_cast<QMainWindow*>(owner) && owner->findChild<QMdiArea*>())
            style = MDIForm;
        else
            style = Normal;
    }
    // MDI windows keep their place; dialogs are centred and keep nothing.
    Options = (style == MDIChild || style == MDIForm) ? TxFormOptions(FoSavePosition | FoSaveSize)
                                                      : TxFormOptions(FoAutoCenter);

    if (owner->isRightToLeft()) {
        m_lang = bdRightToLeft;
        m_capA = owner->windowTitle();
    } else {
        m_lang = bdLeftToRight;
        m_capE = owner->windowTitle();
    }
    TxHotKeyChain::Of(owner);
    owner->installEventFilter(this);
}

Tx11Form::~Tx11Form() = default;

Tx11Form* Tx11Form::Of(const QWidget* window)
{
    return window ? window->findChild<Tx11Form*>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

QWidget* Tx11Form::GeometryWidget() const
{
    if (auto* sub = qobject_cast<QMdiSubWindow*>(m_owner->parentWidget()))
        return sub;
    return m_owner;
}

QString Tx11Form::SectionName() const
{
    const QString form = m_ownerName.isEmpty() ? m_owner->objectName() : m_ownerName;
    return form + QLatin1Char('.') + objectName();
}

void Tx11Form::set_OnKeyDown(TxHotKeyChain::KeyHandler handler)
{
    TxHotKeyChain::Of(m_owner)->SetFormKeyHandler(std::move(handler));
}

void Tx11Form::updateCaption()
{
    // A name or file name in an Arabic title keeps its own order.
    m_owner->setWindowTitle(m_lang == bdRightToLeft ? IsolateLatinRuns(m_capA) : m_capE);
}

void Tx11Form::set_Caption_a(const QString& s)
{
    if (s == m_capA)
        return;
    m_capA = s;
    if (m_lang == bdRightToLeft)
        m_owner->setWindowTitle(IsolateLatinRuns(s));
}

void Tx11Form::set_Caption_e(const QString& s)
{
    if (s == m_capE)
        return;
    m_capE = s;
    if (m_lang != bdRightToLeft)
        m_owner->setWindowTitle(s);
}

void Tx11Form::set_Captions(const QString& captionA, const QString& captionE)
{
    m_capA = captionA;
    m_capE = captionE;
    updateCaption();
}

void Tx11Form::set_Language(TBiDiMode value)
{
    if (LangLocked)
        return;
    const bool rtl = value == bdRightToLeft;
    if (value == m_lang || m_owner->isRightToLeft() == rtl)
        return;
    // Hiding the window during the switch would flicker; holding its updates avoids that without
    // another show (which would run the first-show handling again).
    const bool updates = m_owner->updatesEnabled();
    m_owner->setUpdatesEnabled(false);
    m_lang = rtl ? bdRightToLeft : bdLeftToRight;
    m_owner->setLayoutDirection(rtl ? Qt::RightToLeft : Qt::LeftToRight);
    updateCaption();
    BiMenuItems.UpdateAllMenus();
    m_owner->setUpdatesEnabled(updates);
    if (OnLangChange && m_owner->isActiveWindow())
        guarded([&] { OnLangChange(this); });
}

void Tx11Form::Loaded()
{
    if (m_loaded)
        return;
    m_loaded = true;
    BiMenuItems.ResolveMenuItems();
    RestoreGeometry();
    set_Language(ApplicationIsRightToLeft() ? bdRightToLeft : bdLeftToRight);
    // The window keeps its language from now on, whatever the application's direction does later.
    if (!LangLocked)
        m_owner->setLayoutDirection(m_lang == bdRightToLeft ? Qt::RightToLeft : Qt::LeftToRight);
    // A window built in the application's language has its texts already; the caption and the menu items
    // (made with one language's words) still have to be the ones of that language.
    updateCaption();
    BiMenuItems.UpdateAllMenus();
}

QRect Tx11Form::screenArea() const
{
    QWidget* g = GeometryWidget();
    if (auto* sub = qobject_cast<QMdiSubWindow*>(g)) {
        if (QMdiArea* area = sub->mdiArea())
            return QRect(QPoint(0, 0), area->viewport()->size());
    }
    QScreen* screen = g->screen() ? g->screen() : QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
}

void Tx11Form::RestoreGeometry()
{
    using T11_Controls_Form_detail::readIniInt;
    QWidget* g = GeometryWidget();
    const QString section = SectionName();
    int left = g->x(), top = g->y(), width = g->width(), height = g->height();
    const QRect area = screenArea();
    // A window that was never sized (nothing stored, no size set by its code) opens at the size it was
    // designed at: its layout's size hint, never below its minimum, within the screen. Qt's own first
    // size would cut a large window down to two thirds of the screen.
    QSize designed;
    if (!g->testAttribute(Qt::WA_Resized) && g->sizeHint().isValid()) {
        designed = g->sizeHint().boundedTo(area.size()).expandedTo(g->minimumSize());
        width = designed.width();
        height = designed.height();
    }
    bool stored = false;
    if (Options & FoSaveSize) {
        const int w = readIniInt(section, QStringLiteral("Width"), 0);
        const int h = readIniInt(section, QStringLiteral("Height"), 0);
        if (w > 0) {
            width = w;
            stored = true;
        }
        if (h > 0) {
            height = h;
            stored = true;
        }
    }
    if (Options & FoSavePosition) {
        left = readIniInt(section, QStringLiteral("Left"), 0);
        top = readIniInt(section, QStringLiteral("Top"), 0);
    }
    if ((Options & FoAutoCenter) || (left == 0 && top == 0)) {
        left = area.left() + (area.width() - width) / 2;
        top = area.top() + (area.height() - height) / 3;
    }
    g->move(left, top);
    if (QSize(width, height) != g->size())
        g->resize(width, height);
    // The designed size is no size of the window's own: a later show works it out again, with the texts
    // of the window's language by then.
    if (!stored && designed.isValid())
        g->setAttribute(Qt::WA_Resized, false);
    if ((Options & FoSaveSize)
        && ReadIniValue(section, QStringLiteral("Maximized"), false).toString().compare(QLatin1String("True"), Qt::CaseInsensitive) == 0)
        g->setWindowState(g->windowState() | Qt::WindowMaximized);
}

void Tx11Form::SavePosition()
{
    if (!(Options & FoSavePosition))
        return;
    QWidget* g = GeometryWidget();
    if (g->isMaximized() && g->normalGeometry().isEmpty())
        return;  // an MDI child has no normal place while maximized; the stored one stays
    const QPoint p = g->isMaximized() ? g->normalGeometry().topLeft() : g->pos();
    guarded([&] {
        WriteIniValue(SectionName(), QStringLiteral("Left"), p.x());
        WriteIniValue(SectionName(), QStringLiteral("Top"), p.y());
    });
}

void Tx11Form::SaveSize()
{
    if (!(Options & FoSaveSize))
        return;
    QWidget* g = GeometryWidget();
    const bool maximized = g->isMaximized();
    guarded([&] {
        if (!maximized || !g->normalGeometry().isEmpty()) {
            const QSize s = maximized ? g->normalGeometry().size() : g->size();
            WriteIniValue(SectionName(), QStringLiteral("Width"), s.width());
            WriteIniValue(SectionName(), QStringLiteral("Height"), s.height());
        }
        WriteIniValue(SectionName(), QStringLiteral("Maximized"), maximized);
    });
}

void Tx11Form::RegisterDataSetProbe(TxFormDataSetProbe probe)
{
    T11_Controls_Form_detail::probes().append(std::move(probe));
}

QList<TxFormDataSet> Tx11Form::dataSets() const
{
    QList<TxFormDataSet> result;
    const auto& probes = T11_Controls_Form_detail::probes();
    if (probes.isEmpty())
        return result;
    QList<QObject*> objects;
    T11_Controls_Form_detail::walk(m_owner, objects);
    for (QObject* o : objects) {
        for (const TxFormDataSetProbe& probe : probes) {
            if (auto ds = probe(o)) {
                result.append(*ds);
                break;
            }
        }
    }
    return result;
}

std::optional<TxFormDataSet> Tx11Form::FindModifiedDataSet() const
{
    for (const TxFormDataSet& ds : dataSets()) {
        if (ds.modified || ds.editing)
            return ds;
    }
    return std::nullopt;
}

void Tx11Form::OwnerShow()
{
    if (!m_firstStart)
        return;
    RestoreGeometry();
    if (!BeforeOpen) {
        m_opened = true;
        return;
    }
    bool cancel = false;
    const bool ran = guarded([&] { BeforeOpen(m_owner, cancel); });
    if (cancel || !ran) {
        // The window never becomes usable: it closes again once the show is over.
        m_cancelled = true;
        QMetaObject::invokeMethod(GeometryWidget(), "close", Qt::QueuedConnection);
        while (QApplication::overrideCursor())
            QApplication::restoreOverrideCursor();
        return;
    }
    m_opened = true;
}

void Tx11Form::OwnerActivate()
{
    if (!m_firstStart || m_cancelled)
        return;
    m_firstStart = false;
    if (Options & FoRefreshData) {
        for (const TxFormDataSet& ds : dataSets()) {
            if (!ds.modified && ds.refresh) {
                try {
                    ds.refresh();
                } catch (...) {
                    // A refresh that fails leaves the data as it was; the window opens anyway.
                }
            }
        }
    }
    if (OnActivate)
        guarded([&] { OnActivate(); });
}

namespace T11_Controls_FormImpl {

// A close check that cannot reach the server must not trap the window while
// the connection is lost: the window closes, and the server lets go of what
// it held (record locks go stale). Any other error keeps it open, shown.
template <class F>
bool closeCheck(F&& check)
{
    return guarded([&] {
        try {
            check();
        } catch (const Exception& e) {
            const QString& c = e.className();
            if (c == QLatin1String("ERpcConnectionError") || c == QLatin1String("ERpcNotSentError")
                || c == QLatin1String("ERpcSessionLostError") || c == QLatin1String("ERpcOutcomeUnknownError")
                || c == QLatin1String("ERpcGaveUpError"))
                return;
            throw;
        }
    });
}

}  // namespace T11_Controls_FormImpl

bool Tx11Form::OwnerCloseQuery()
{
    if (Options & FoCheckModified) {
        if (auto ds = FindModifiedDataSet()) {
            const QString text = m_owner->isRightToLeft()
                                     ? QStringLiteral("من فضلك قم بحفظ أو إهمال التعديلات أولاً.")
                                     : QStringLiteral("Please save or cancel changes first.");
            guarded([&] { ShowErrorAndAbort(ds->name + QStringLiteral("\r\n") + text); });
            return false;
        }
    }
    bool canClose = true;
    if (OnCloseQuery && !T11_Controls_FormImpl::closeCheck([&] { OnCloseQuery(canClose); }))
        return false;
    if (!canClose)
        return false;
    // BeforeClose runs once the window may close; its Cancel keeps the window open.
    if (BeforeClose) {
        bool cancel = false;
        if (!T11_Controls_FormImpl::closeCheck([&] { BeforeClose(m_owner, cancel); }) || cancel)
            return false;
    }
    return true;
}

bool Tx11Form::CanClose()
{
    if (std::exchange(m_closeApproved, false))
        return true;
    return m_cancelled || OwnerCloseQuery();
}

void Tx11Form::Close()
{
    GeometryWidget()->close();
}

void Tx11Form::OwnerClose()
{
    if (Options & FoAutoFree) {
        m_owner->setAttribute(Qt::WA_DeleteOnClose);
        if (auto* sub = qobject_cast<QMdiSubWindow*>(m_owner->parentWidget()))
            sub->setAttribute(Qt::WA_DeleteOnClose);
    }
}

bool Tx11Form::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_watchedSub && m_watchedSub) {
        if (event->type() == QEvent::Hide && m_shownOnce && m_opened) {
            SavePosition();
            SaveSize();
        }
        return false;
    }
    if (watched != m_owner)
        return false;
    switch (event->type()) {
    case QEvent::Paint:
        // Under the window's own painting and its children.
        PaintTexture();
        break;
    case QEvent::Resize:
        if (!m_texture.isNull())
            m_owner->update();
        break;
    case QEvent::Show:
        if (event->spontaneous())
            break;
        if (!m_loaded)
            Loaded();
        if (auto* sub = qobject_cast<QMdiSubWindow*>(m_owner->parentWidget()); sub && sub != m_watchedSub) {
            m_watchedSub = sub;
            sub->installEventFilter(this);
        }
        m_shownOnce = true;
        m_closeApproved = false;
        OwnerShow();
        break;
    case QEvent::WindowActivate:
        if (Options & FoAutoCenter)
            OwnerActivate();
        break;
    case QEvent::Close:
        if (m_cancelled) {
            OwnerClose();
            break;
        }
        if (!OwnerCloseQuery()) {
            event->ignore();
            return true;
        }
        // A dialog's close ends in done(), which must not ask a second time.
        m_closeApproved = qobject_cast<QDialog*>(m_owner) != nullptr;
        OwnerClose();
        break;
    case QEvent::Hide:
        if (!m_watchedSub && m_shownOnce && m_opened) {
            SavePosition();
            SaveSize();
        }
        break;
    default:
        break;
    }
    return false;
}

void Tx11Form::set_Texture(const QPixmap& picture)
{
    m_texture = picture;
    if (m_owner)
        m_owner->update();
}

QList<QRect> Tx11Form::TextureRects(QSize Picture, QSize Client, bool Tile)
{
    if (Picture.width() <= 0 || Picture.height() <= 0)
        return {};
    if (!Tile)
        return {QRect(QPoint(0, 0), Client)};
    QList<QRect> tiles;
    int x = 0, y = 0;
    while (y <= Client.height()) {
        tiles << QRect(QPoint(x, y), Picture);
        x += Picture.width();
        if (x > Client.width()) {
            x = 0;
            y += Picture.height();
        }
    }
    return tiles;
}

void Tx11Form::PaintTexture()
{
    if (m_texture.isNull() || !m_owner)
        return;
    QPainter p(m_owner);
    for (const QRect& r : TextureRects(m_texture.size(), m_owner->rect().size(), Tile))
        p.drawPixmap(r, m_texture);
}

void TxDialog::done(int r)
{
    if (Tx11Form* fx = Tx11Form::Of(this)) {
        if (!fx->CanClose())
            return;
        if (fx->Options & FoAutoFree)
            setAttribute(Qt::WA_DeleteOnClose);
    }
    QDialog::done(r);
}
