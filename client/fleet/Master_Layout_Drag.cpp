// The board's mouse: a tile pressed is selected, dragged it moves on the
// board's grid and, released, keeps its place (saved for the user); moving over
// a tile shows the hover panel, moving elsewhere (or off the board) hides it.
#include "Master_Layout.h"

#include "Common_Types_Settings.h"
#include "Master_Layout_Geometry.h"
#include "T11_Controls_Labels.h"
#include "T11_Guard.h"

#include <QContextMenuEvent>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMouseEvent>

#include <algorithm>


bool TMasterLayout::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == HinTx11Panel) {
        if (event->type() == QEvent::MouseMove)
            guarded([&] { HideVehicleHint(); });
        return false;
    }
    auto* tile = qobject_cast<TVehicle*>(watched);
    if (tile && std::find(m_tiles.begin(), m_tiles.end(), tile) != m_tiles.end()) {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
            guarded([&] { tileMouseDown(tile, static_cast<QMouseEvent*>(event)); });
            return true;
        case QEvent::MouseMove:
            guarded([&] { tileMouseMove(tile, static_cast<QMouseEvent*>(event)); });
            return true;
        case QEvent::MouseButtonRelease:
            guarded([&] { boardMouseUp(); });
            return true;
        case QEvent::MouseButtonDblClick:
            guarded([&] { tileDoubleClick(tile); });
            return true;
        case QEvent::ContextMenu:
            guarded([&] { tileContextMenu(tile, static_cast<QContextMenuEvent*>(event)->globalPos()); });
            return true;
        default:
            return false;
        }
    }
    if (event->type() == QEvent::MouseButtonRelease && qobject_cast<TVehicleCaption*>(watched)) {
        guarded([&] { boardMouseUp(); });
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void TMasterLayout::mouseMoveEvent(QMouseEvent*)
{
    if (!m_dragging)
        guarded([&] { HideVehicleHint(); });
}

void TMasterLayout::leaveEvent(QEvent* event)
{
    // The pointer left the board and its tiles (onto the status bar, another window, off the screen):
    // no move over the board comes to take the panel away.
    TBoardWindow::leaveEvent(event);
    if (!m_dragging)
        guarded([&] { HideVehicleHint(); });
}

void TMasterLayout::mouseReleaseEvent(QMouseEvent*)
{
    guarded([&] { boardMouseUp(); });
}

void TMasterLayout::tileMouseDown(TVehicle* tile, QMouseEvent* event)
{
    if (m_skipMouseDown) {
        m_skipMouseDown = false;
        return;
    }
    m_selected = tile;
    m_dragStart = event->position().toPoint();
    if (event->button() == Qt::LeftButton)
        m_dragging = true;
    Box1->move(tile->x() - 4, tile->y() - 4);
    ShowVehicleHint(tile, false);
}

void TMasterLayout::tileMouseMove(TVehicle* tile, QMouseEvent* event)
{
    using Master_Layout::Grid;
    if (m_dragging) {
        if (SetupData.LockDesktop || tile != m_selected)
            return;
        const QPoint p = event->position().toPoint();
        // Truncating division: a move of 23 pixels stays, 24 to 47 moves one step.
        const int left = (p.x() + tile->x() - m_dragStart.x()) / Grid * Grid;
        const int top = (p.y() + tile->y() - m_dragStart.y()) / Grid * Grid;
        tile->move(left, top);
        tile->Label()->move(Master_Layout::RoundHalf(tile->width()) + left - Master_Layout::RoundHalf(tile->Label()->width()),
                            top + tile->height() + 2);
        Box1->move(left - 4, top - 4);
        HideVehicleHint();
        return;
    }
    if (m_hintTile->Item_id != tile->Item_id) {
        Box->move(tile->x() - 4, tile->y() - 4);
        ShowVehicleHint(tile, false);
    }
}

void TMasterLayout::sendToBack()
{
    auto* sub = qobject_cast<QMdiSubWindow*>(parentWidget());
    if (!sub)
        return;
    if (QMdiArea* area = sub->mdiArea()) {
        if (area->subWindowList().size() > 1)
            area->activateNextSubWindow();
    }
    sub->lower();
}

void TMasterLayout::boardMouseUp()
{
    sendToBack();
    if (m_skipMouseDown) {
        // The release that ends a double click; the click has been served.
        m_skipMouseDown = false;
    }
    if (!m_dragging)
        return;
    m_dragging = false;
    TVehicle* tile = m_selected;
    if (!tile)
        return;
    int left = tile->x(), top = tile->y();
    left = std::max(left, 5);
    top = std::max(top, 5);
    left = std::min(left, width() - Master_Layout::FrameWidth);
    top = std::min(top, height() - Master_Layout::FrameHeight);
    tile->IconInfoRec.Gx = left;
    tile->IconInfoRec.Gy = top;
    tile->PlaceTile();
    tile->SavePosition();
    SelectVehicle(tile);
    if (HinTx11Panel->isVisible())
        PositionHint();
}
