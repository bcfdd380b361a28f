/*
 * Shows a data set's id and parent id rows as a tree and keeps the current node and the current
 * record together. Rebuild reads the rows through a model, has OrderTreeRecords put parents before
 * children, and creates the nodes. After that, data set notices go through followDataSet to select
 * a node, and a node picked by the user goes through nodeSelected to move the cursor. Two flags
 * break the loop between these directions: m_busy while nodes are remade, m_following while either
 * side moves the other.
 */
#include "T11_dbControls_Tree.h"

#include "DataSetModel.h"
#include "T11_Guard.h"

#include <QHash>
#include <QMultiHash>
#include <deque>

// Returns the records level by level, so a parent precedes its children. With (id 3, parent 1),
// (1, 0), (2, 1) the only root is index 1, its children are indexes 0 and 2, and the result is 1,
// 3, 2. A record whose parent id is absent is left out.
std::vector<TxTreeRecord> OrderTreeRecords(const std::vector<TxTreeRecord>& records)
{
    // The children of each id, in input order; a record hangs under the first record of its parent id.
    QHash<int, int> firstOfId;
    for (int i = 0; i < int(records.size()); ++i) {
        if (!firstOfId.contains(records[size_t(i)].id))
            firstOfId.insert(records[size_t(i)].id, i);
    }
    std::vector<std::vector<int>> children(records.size());
    std::vector<int> roots;
    for (int i = 0; i < int(records.size()); ++i) {
        const TxTreeRecord& r = records[size_t(i)];
        if (r.parentId == 0) {
            roots.push_back(i);
            continue;
        }
        const auto parent = firstOfId.constFind(r.parentId);
        // A record naming itself as parent is not linked, and since it is no root either, it does
        // not reach the result.
        if (parent != firstOfId.constEnd() && parent.value() != i)
            children[size_t(parent.value())].push_back(i);
    }
    // Breadth first from the top-level records: only records reached from the top are placed, so a cycle
    // (and whatever hangs under it) never is.
    std::vector<TxTreeRecord> ordered;
    ordered.reserve(records.size());
    std::deque<int> queue(roots.begin(), roots.end());
    std::vector<bool> placed(records.size(), false);
    while (!queue.empty()) {
        const int i = queue.front();
        queue.pop_front();
        if (placed[size_t(i)])
            continue;
        placed[size_t(i)] = true;
        ordered.push_back(records[size_t(i)]);
        for (int c : children[size_t(i)])
            queue.push_back(c);
    }
    return ordered;
}

// ---------------------------------------------------------------------------------------------------

class Tx11dbTreeDataLink : public DataLink {
public:
    explicit Tx11dbTreeDataLink(Tx11dbTreeView* tree)
        : m_tree(tree)
    {
    }

protected:
    void activeChanged() override
    {
        if (!TxTearingDown(m_tree))
            m_tree->Rebuild();
    }
    void dataSetChanged() override
    {
        // A change of data or position moves the selection; the nodes themselves are remade when
        // the data set opens or closes, or when Rebuild is called.
        if (!TxTearingDown(m_tree))
            m_tree->followDataSet();
    }
    void dataSetScrolled() override { dataSetChanged(); }
    void stateChanged() override
    {
        const bool now = editing();
        // Passes on both entering and leaving the edit state, but not a notice that leaves
        // editing() as it was.
        if (now != m_editing && !TxTearingDown(m_tree)) {
            m_editing = now;
            m_tree->editingChanged();
        }
    }

private:
    Tx11dbTreeView* m_tree;
    bool m_editing = false;
};

Tx11dbTreeView::Tx11dbTreeView(QWidget* parent)
    : QTreeWidget(parent)
    , m_link(std::make_unique<Tx11dbTreeDataLink>(this))
{
    RegisterClientDataSetProbe();
    setHeaderHidden(true);
    setColumnCount(1);
    // nodeSelected lets the exceptions of locate through, so the slot is wrapped to catch them
    // before they reach Qt's event code.
    connect(this, &QTreeWidget::currentItemChanged, this, guardedSlot([this] { nodeSelected(); }));
}

Tx11dbTreeView::~Tx11dbTreeView()
{
    // The link goes first: no notice may reach a tree half destroyed.
    m_link.reset();
}

void Tx11dbTreeView::set_DataSource(DataSource* source) { m_link->setDataSource(source); }

DataSource* Tx11dbTreeView::dataSource() const { return m_link->dataSource(); }

int Tx11dbTreeView::NodeId(const QTreeWidgetItem* item) { return item ? item->data(0, Qt::UserRole).toInt() : 0; }

QTreeWidgetItem* Tx11dbTreeView::FindNode(int nodeId) const
{
    // Visits a node before its children and returns the first match, so of two nodes with the same
    // id the upper one is found.
    for (QTreeWidgetItemIterator it(const_cast<Tx11dbTreeView*>(this)); *it; ++it) {
        if (NodeId(*it) == nodeId)
            return *it;
    }
    return nullptr;
}

bool Tx11dbTreeView::SelectItem(int nodeId)
{
    QTreeWidgetItem* item = FindNode(nodeId);
    if (!item)
        return false;
    // Changing the current item fires nodeSelected, so a call from outside also moves the data set
    // to that record; a call from followDataSet does not, as m_following is set.
    setCurrentItem(item);
    return true;
}

void Tx11dbTreeView::Rebuild()
{
    // Clearing and filling the tree can change the current item; the flag keeps those signals from
    // moving the data set's cursor.
    m_busy = true;
    clear();
    ClientDataSet* ds = m_link->active() ? m_link->dataSet() : nullptr;
    const bool ok = guarded([&] {
        if (!ds || ds->isEmpty())
            return;
        // The rows are read where they are: the data set's cursor does not move.
        DataSetModel rows(ds);
        const int idCol = rows.columnOf(m_nodeId);
        const int parentCol = rows.columnOf(m_parentId);
        // A missing text column is tolerated and gives empty captions, unlike the two id columns,
        // whose absence ends the build with the tree left empty.
        const int textCol = rows.columnOf(isRightToLeft() ? m_textA : m_textE);
        if (idCol < 0)
            ds->fieldByName(m_nodeId);   // the data set's "Field 'X' not found"
        if (parentCol < 0)
            ds->fieldByName(m_parentId);
        std::vector<TxTreeRecord> records;
        records.reserve(size_t(rows.rowCount()));
        for (int r = 0; r < rows.rowCount(); ++r) {
            TxTreeRecord rec;
            rec.id = rows.data(rows.index(r, idCol), DataSetModel::ValueRole).toInt();
            // A value that does not convert to a number reads as 0, which makes the record a
            // top-level one.
            rec.parentId = rows.data(rows.index(r, parentCol), DataSetModel::ValueRole).toInt();
            if (textCol >= 0)
                rec.text = rows.data(rows.index(r, textCol), Qt::DisplayRole).toString();
            records.push_back(rec);
        }
        QHash<int, QTreeWidgetItem*> nodes;
        for (const TxTreeRecord& rec : OrderTreeRecords(records)) {
            // With m_showKey, id 7 and text "Sales" give "7: Sales".
            const QString text = m_showKey ? QString::number(rec.id) + QStringLiteral(": ") + rec.text : rec.text;
            QTreeWidgetItem* item = nullptr;
            if (rec.parentId == 0) {
                item = new QTreeWidgetItem(this, QStringList{text});
            } else {
                // The lookup finds a node because the ordering placed a record with the parent's
                // id earlier.
                item = new QTreeWidgetItem(nodes.value(rec.parentId), QStringList{text});
            }
            item->setData(0, Qt::UserRole, rec.id);
            // The first node of an id stays the one that children hang under; a duplicate gets its
            // own node.
            if (!nodes.contains(rec.id))
                nodes.insert(rec.id, item);
        }
        expandAll();
    });
    m_busy = false;
    // Selection waits until m_busy is off, since followDataSet returns at once while it is on.
    if (ok)
        followDataSet();
}

int Tx11dbTreeView::currentRowId() const
{
    ClientDataSet* ds = m_link->dataSet();
    Field* f = ds ? ds->findField(m_nodeId) : nullptr;
    // Without a data set or the id field the answer is 0, the same value NodeId gives for no item.
    return f ? f->asInteger() : 0;
}

void Tx11dbTreeView::followDataSet()
{
    if (m_busy || m_following || !m_link->active())
        return;
    m_following = true;
    guarded([this] {
        ClientDataSet* ds = m_link->dataSet();
        // An empty data set has no current record to look up, so the selection is left as it is.
        if (!ds->isEmpty())
            SelectItem(currentRowId());
    });
    m_following = false;
}

void Tx11dbTreeView::editingChanged()
{
    if (m_busy || !m_link->active())
        return;
    guarded([this] {
        ClientDataSet* ds = m_link->dataSet();
        QTreeWidgetItem* item = FindNode(currentRowId());
        Field* text = ds->findField(isRightToLeft() ? m_textA : m_textE);
        // Rereads the caption of the current record's node alone; other nodes and the tree's shape
        // stay as they are.
        if (item && text)
            item->setText(0, text->displayText());
    });
}

void Tx11dbTreeView::nodeSelected()
{
    if (m_busy || m_following || !m_link->active())
        return;
    QTreeWidgetItem* item = currentItem();
    if (!item)
        return;
    m_following = true;
    // Clears the flag on every way out, including an exception from locate; left set, it would
    // stop both directions of following.
    struct Reset {
        bool& flag;
        ~Reset() { flag = false; }
    } reset{m_following};
    // The scroll notice this raises comes back to followDataSet, which returns because m_following
    // is set.
    m_link->dataSet()->locate(m_nodeId, NodeId(item));
}
