#pragma once
// What controls attach to. A DataSource stands between a client data set and the controls
// that show it (and the detail data sets that follow it); a window can switch the data set of
// a source, or disable the source, without touching its controls.
//
// A control either connects to the source's signals or owns a DataLink (for the notices that
// must be able to refuse, such as writing a pending edit before a post).

#include "DataTypes.h"

#include <QObject>
#include <QPointer>

class ClientDataSet;
class DataLink;
class Field;

class DataSource : public QObject {
    Q_OBJECT
public:
    explicit DataSource(QObject* parent = nullptr);
    explicit DataSource(ClientDataSet* dataSet, QObject* parent = nullptr);
    ~DataSource() override;

    ClientDataSet* dataSet() const { return m_dataSet; }
    void setDataSet(ClientDataSet* dataSet);
    // A disabled source shows its controls an inactive data set.
    bool enabled() const { return m_enabled; }
    void setEnabled(bool enabled);
    // Controls put the data set into edit state when the user starts typing (default on).
    bool autoEdit() const { return m_autoEdit; }
    void setAutoEdit(bool autoEdit) { m_autoEdit = autoEdit; }
    // Active through this source: a data set is set, open, and the source enabled.
    bool isActive() const;
    // Browse, edit or insert through this source (Inactive when not active).
    DataSetState state() const;
    // What a control calls when the user starts typing: edit() when autoEdit allows it.
    void edit();

signals:
    void activeChanged();
    void stateChanged();
    // The rows changed as a whole (opened, refreshed, posted, deleted, filtered, sorted…).
    void dataChanged();
    // A value of the active record changed; field is null when the whole record did.
    void recordChanged(Field* field);
    // The cursor moved to another record.
    void scrolled();

private:
    friend class ClientDataSet;
    friend class DataLink;

    enum class Notice { Active, State, Data, Record, Scrolled, UpdateData, FocusControl };
    void notify(Notice notice, Field* field = nullptr);
    void attachLink(DataLink* link);
    void detachLink(DataLink* link);

    QPointer<ClientDataSet> m_dataSet;
    QList<DataLink*> m_links;
    bool m_enabled = true;
    bool m_autoEdit = true;
};

// The notices of a data source as virtual calls, for controls that keep their own binding
// object (field bindings, data-action buttons, the master link of a detail data set).
class DataLink {
public:
    DataLink() = default;
    virtual ~DataLink();
    DataLink(const DataLink&) = delete;
    DataLink& operator=(const DataLink&) = delete;

    DataSource* dataSource() const { return m_source; }
    void setDataSource(DataSource* source);
    ClientDataSet* dataSet() const;
    bool active() const;
    // The data set is in edit or insert state.
    bool editing() const;

protected:
    virtual void activeChanged() {}
    virtual void stateChanged() {}
    virtual void dataSetChanged() {}
    virtual void recordChanged(Field* field) { (void)field; }
    virtual void dataSetScrolled() {}
    // Before a post: write what the control holds but has not written yet into its field.
    // May throw to refuse the post (for instance a date text that does not parse).
    virtual void updateData() {}
    // A field asks for the focus (after a refused post, ShowError with a field).
    virtual void focusControl(Field* field) { (void)field; }

private:
    friend class DataSource;
    DataSource* m_source = nullptr;
};
