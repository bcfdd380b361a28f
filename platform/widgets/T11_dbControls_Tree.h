#pragma once
// Tx11dbTreeView: a self-referencing data set (an id, the id of the parent row — 0 or null at the top —
// and an Arabic and an English text) shown as a tree, built when the data set opens. Selecting a node
// moves the data set to its row; moving the data set selects the row's node.
//
//     auto* tree = new Tx11dbTreeView(this);
//     tree->set_Node_id("User_ID");
//     tree->set_Parent_id("Parent_id");
//     tree->set_NodeText_a("User_Name");
//     tree->set_NodeText_e("User_Name");
//     tree->set_DataSource(ds);          // built now when ds is open, else when it opens
//
// Every parent is placed before its children whatever order the rows come in; siblings keep the data
// set's order. A row whose parent is missing (or that is its own ancestor) is left out with its
// descendants.

#include "T11_dbControls_Link.h"

#include <QTreeWidget>
#include <vector>

// One row of the tree as the build reads it.
struct TxTreeRecord {
    int id = 0;
    int parentId = 0;
    QString text;
};

// The records in an order that puts every parent before its children (top-level records, then the
// children of each placed record in their input order). Records whose ancestors are missing, and records
// in a cycle, are left out. A record's parent is the first record with that id.
std::vector<TxTreeRecord> OrderTreeRecords(const std::vector<TxTreeRecord>& records);

class Tx11dbTreeDataLink;

class Tx11dbTreeView : public QTreeWidget {
    Q_OBJECT
public:
    explicit Tx11dbTreeView(QWidget* parent = nullptr);
    ~Tx11dbTreeView() override;

    void set_DataSource(DataSource* source);
    DataSource* dataSource() const;
    // Column names; setting one does not rebuild the tree.
    void set_Node_id(const QString& name) { m_nodeId = name; }
    void set_Parent_id(const QString& name) { m_parentId = name; }
    void set_NodeText_a(const QString& name) { m_textA = name; }
    void set_NodeText_e(const QString& name) { m_textE = name; }
    QString Node_id() const { return m_nodeId; }
    QString Parent_id() const { return m_parentId; }
    QString NodeText_a() const { return m_textA; }
    QString NodeText_e() const { return m_textE; }
    // Prefix each node's text with its id and ": ".
    void set_ShowKey(bool on) { m_showKey = on; }
    bool ShowKey() const { return m_showKey; }

    // Selects the first node of that id: false (the selection unchanged) when there is none.
    bool SelectItem(int nodeId);
    // The node of an id, or none.
    QTreeWidgetItem* FindNode(int nodeId) const;
    // The id a node keeps (Qt::UserRole).
    static int NodeId(const QTreeWidgetItem* item);
    // Set while the tree is being built.
    bool BusyDrawing() const { return m_busy; }
    // Builds the tree from the data set again (what opening the data set does).
    void Rebuild();

private:
    friend class Tx11dbTreeDataLink;
    void followDataSet();
    void editingChanged();
    void nodeSelected();
    int currentRowId() const;

    std::unique_ptr<Tx11dbTreeDataLink> m_link;
    QString m_nodeId;
    QString m_parentId;
    QString m_textA;
    QString m_textE;
    bool m_showKey = false;
    bool m_busy = false;
    bool m_following = false;
};
