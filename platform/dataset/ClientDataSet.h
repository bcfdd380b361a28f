#pragma once
// The client data set: the rows of one provider query (or of a local table) held on the
// workstation, with a cursor, edit and insert states, events, calculated and lookup fields,
// filters, an index, aggregates, master-detail links, and a log of the changes not yet applied.
// docs/dataset.md describes the behaviour in full.
//
//   ClientDataSet db;
//   db.setProvider(provider);
//   db.beforePost = [&](ClientDataSet& ds) { if (ds.fieldByName("Name_a")->asString().isEmpty()) throw EAbort(); };
//   db.open();
//   db.append();
//   db.fieldByName("Item_id")->setAsInteger(7);
//   db.post();
//   db.applyUpdates(0);

#include "DataPacket.h"
#include "DataTypes.h"
#include "Delta.h"
#include "Field.h"
#include "Provider.h"
#include "RowStore.h"

#include <QFlags>
#include <QHash>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

class DataSource;
class DataSetModel;

// What an item model over a data set is told about its rows (see DataSetModel). Rows are
// the records in view, plus the record being inserted at its place.
class DataSetViewObserver {
public:
    virtual ~DataSetViewObserver() = default;
    // Each change of rows is announced before it is made and reported after it.
    virtual void viewAboutToInsert(int row) = 0;
    virtual void viewInserted() = 0;
    virtual void viewAboutToRemove(int row) = 0;
    virtual void viewRemoved() = 0;
    virtual void viewRowChanged(int row) = 0;
    virtual void viewReset() = 0;
    virtual void viewCurrentChanged() = 0;
};

// A position of a record that survives moves, sorts and filters; invalid after the data set
// is loaded again.
struct Bookmark {
    int row = -1;
    quint32 generation = 0;
    bool isValid() const { return row >= 0; }
    bool operator==(const Bookmark&) const = default;
};

class ClientDataSet : public QObject {
    Q_OBJECT
public:
    using State = DataSetState;
    enum class LocateOption { CaseInsensitive = 1, PartialKey = 2 };
    Q_DECLARE_FLAGS(LocateOptions, LocateOption)
    enum class Aggregate { Sum, Count, Min, Max, Avg };
    enum class UpdateStatus { Unmodified, Modified, Inserted, Deleted };

    explicit ClientDataSet(QObject* parent = nullptr);
    ~ClientDataSet() override;

    // --- where the rows come from ---
    void setProvider(std::shared_ptr<DataSetProvider> provider);
    DataSetProvider* provider() const { return m_provider.get(); }
    // Parameters sent with every fetch (a detail adds its master's values to them).
    Params& params() { return m_params; }
    void setParam(const QString& name, const QVariant& value) { m_params.setValue(name, value); }
    // The table the provider resolves changes against ("" for a local data set).
    const QString& tableName() const { return m_table; }

    // --- fields ---
    // Declares a field before the data set opens; the data set owns it. A data field binds to
    // the packet column of its name (an error at open when there is none or its type does not
    // fit); calculated and lookup fields are filled by the data set.
    template <class F> F* addField(std::unique_ptr<F> field)
    {
        F* raw = field.get();
        declareField(std::unique_ptr<Field>(std::move(field)));
        return raw;
    }
    Field* addCalculatedField(const QString& name, DataType type, int size = 0);
    Field* addLookupField(const QString& name, DataType type, int size, const QString& keyFields,
                          ClientDataSet* lookupDataSet, const QString& lookupKeyFields, const QString& lookupResultField);
    int fieldCount() const { return int(m_fields.size()); }
    Field* field(int index) const { return m_fields[size_t(index)]; }
    const std::vector<Field*>& fields() const { return m_fields; }
    // Names compare without regard to case. findField: null when none; fieldByName throws
    // EDatabaseError "Field 'X' not found".
    Field* findField(const QString& name) const;
    Field* fieldByName(const QString& name) const;
    // Local data sets: the columns createDataSet makes.
    QList<FieldDef>& fieldDefs() { return m_fieldDefs; }

    // --- opening and closing ---
    // Fetches the rows from the provider (with params()); without a provider, an error.
    void open();
    void close();
    bool active() const { return m_state != State::Inactive; }
    void setActive(bool active) { active ? open() : close(); }
    // A local data set, without provider: empty, with the columns of fieldDefs() (or of the
    // declared data fields when there are no definitions).
    void createDataSet();
    void createDataSet(const QList<FieldDef>& defs);
    // Opens on rows already at hand (a packet from elsewhere, a copy of another data set).
    void loadPacket(DataPacket packet);
    // Fetches the rows again and keeps the current record when its key is still there.
    // Refused while changes are pending ("Must apply updates before refreshing data.").
    void refresh();

    // --- state and cursor ---
    State state() const { return m_state; }
    bool modified() const { return m_modified; }
    // True while cancel() takes the edited record away: what views do meanwhile (a grid moving its
    // current row off the vanishing record) must not post it.
    bool cancelling() const { return m_cancelling; }
    int recordCount() const;
    bool isEmpty() const;
    // 1-based position of the current record; 0 when there is none.
    int recNo() const;
    void setRecNo(int recNo);
    bool bof() const { return m_bof; }
    bool eof() const { return m_eof; }
    // Each move first posts a pending edit (or cancels an untouched new record).
    void first();
    void last();
    void next();
    void prior();
    int moveBy(int distance);

    Bookmark bookmark() const;
    bool bookmarkValid(const Bookmark& bookmark) const;
    void gotoBookmark(const Bookmark& bookmark);   // EDatabaseError "Record not found" when gone

    // --- editing ---
    void append();
    void insert();
    void edit();
    void post();
    void cancel();
    void remove();
    // Posts a pending edit when something was changed, else cancels it.
    void checkBrowseMode();
    // A write of a data set under way on this thread for as long as the
    // object lives: its post or delete with their before and after handlers
    // (a window's save), and what a Save button does before it.
    class Writing {
    public:
        explicit Writing(ClientDataSet* dataSet);
        ~Writing();
        Writing(const Writing&) = delete;
        Writing& operator=(const Writing&) = delete;
        // Given up (abandonWriting) since it began.
        bool abandoned() const { return m_abandoned; }

    private:
        friend class ClientDataSet;
        ClientDataSet* m_dataSet;
        Writing* m_outer;
        bool m_abandoned = false;
    };
    // The data set of the innermost write under way on this thread; null when
    // none is.
    static ClientDataSet* writingNow();
    // The writes under way on this thread are given up (the user stopped
    // waiting for a call one of them made): a post not begun yet, or whose
    // checks have just run, ends silently (EAbort), whatever swallowed the
    // failed call's error on the way.
    static void abandonWriting();
    bool readOnly() const { return m_readOnly; }
    void setReadOnly(bool readOnly) { m_readOnly = readOnly; }

    // --- finding ---
    // keyFields "A;B"; keyValues one value, or a QVariantList with one value per field.
    // Moves to the first matching record of the current view and returns true; else false
    // and the cursor stays.
    bool locate(const QString& keyFields, const QVariant& keyValues, LocateOptions options = {});
    // The resultFields ("A" or "A;B", the latter as a QVariantList) of the first matching
    // record, without moving; null when none matches.
    QVariant lookup(const QString& keyFields, const QVariant& keyValues, const QString& resultFields);

    // --- filter and index ---
    // Only records the handler accepts are in view while filtered() is on. After changing what
    // the handler tests, call refilter().
    bool filtered() const { return m_filtered; }
    void setFiltered(bool filtered);
    void refilter();
    // Sorts the view by these fields ("A;B", ascending; text without regard to case); empty
    // for the order of the rows as they came.
    const QString& indexFieldNames() const { return m_indexFieldNames; }
    void setIndexFieldNames(const QString& fieldNames);

    // Sum, count (of non-null values), min, max or average of a field over the records in
    // view. Currency stays Currency (exact; its average is rounded half to even), integers
    // sum to qlonglong, floats to double; null when no record has a value (count: 0).
    QVariant aggregate(const QString& fieldName, Aggregate kind) const;

    // --- master-detail ---
    // This data set shows the records whose detailFields equal the masterFields of the
    // master source's current record. With a provider it fetches them again whenever the
    // master moves, sending the master values as parameters named after the master fields;
    // without one (or with fetchOnMasterChange off) it filters the rows it holds.
    void setMasterSource(DataSource* master, const QString& masterFields, const QString& detailFields);
    DataSource* masterSource() const;
    bool fetchOnMasterChange() const { return m_fetchOnMasterChange; }
    void setFetchOnMasterChange(bool fetch) { m_fetchOnMasterChange = fetch; }

    // --- change log ---
    // Records with changes not yet applied (each record counts once).
    int changeCount() const;
    UpdateStatus updateStatus() const;
    // The changes as the provider receives them (docs/dataset.md).
    Delta delta() const;
    // Sends the changes to the provider. Those it wrote leave the log; those it refused stay
    // pending (all stay when the provider rolled the whole delta back). Returns the number of
    // refused changes; when there are any and no onReconcileError handler is set, throws
    // EDatabaseError with the first refusal's message after updating the log.
    int applyUpdates(int maxErrors);
    // Undoes every pending change (a pending edit too).
    void cancelUpdates();
    // Takes back the post of the current record while its change is pending (a
    // save the provider did not take): the change leaves the log, the record is
    // what the provider sent again, and the data set is back in edit (insert)
    // state with the values that were posted, as before post(); cancel() then
    // drops them. No event handler runs (no onNewRecord). False when the
    // current record has no pending insert or modification.
    bool unpost();
    // Takes the current values as the original ones: the log becomes empty.
    void mergeChangeLog();

    // --- controls ---
    void disableControls();
    void enableControls();
    bool controlsDisabled() const { return m_disableCount > 0; }

    // --- events (an exception thrown by a before-handler abandons the operation) ---
    using Handler = std::function<void(ClientDataSet&)>;
    Handler beforeInsert, afterInsert, onNewRecord;
    Handler beforeEdit, afterEdit;
    Handler beforePost, afterPost;
    Handler beforeCancel, afterCancel;
    Handler beforeDelete, afterDelete;
    Handler beforeScroll, afterScroll;
    Handler afterOpen, beforeClose, afterClose, afterRefresh;
    // Sets the calculated fields of the active record from its other fields.
    Handler onCalcFields;
    // Whether the active record is in view while filtered() is on.
    std::function<bool(ClientDataSet&)> onFilterRecord;
    // Called for each change the provider refused (instead of the exception of applyUpdates).
    std::function<void(ClientDataSet&, const ApplyError&)> onReconcileError;

    // Memory held by the rows (for the benchmarks).
    size_t rowMemoryUsage() const { return m_store.memoryUsage() + m_view.capacity() * sizeof(int) + m_status.capacity(); }

private:
    friend class Field;
    friend class DataSource;
    friend class DataSetModel;
    class MasterLink;

    // Row flags: inserted since loaded, modified, deleted (out of view, still in the log),
    // dead (gone for good), logged (in m_changeOrder).
    enum RowFlag : quint8 { Inserted = 1, Modified = 2, Deleted = 4, Dead = 8, Logged = 16 };
    enum class Context : quint8 { Current, Row, Buffer };

    // Makes field reads look at one record (a row of the store, or the edit buffer) while a
    // handler, a filter or an item model looks at it.
    struct ContextScope {
        const ClientDataSet* ds;
        Context savedContext;
        int savedRow;
        ContextScope(const ClientDataSet* d, Context c, int row)
            : ds(d)
            , savedContext(d->m_context)
            , savedRow(d->m_contextRow)
        {
            d->m_context = c;
            d->m_contextRow = row;
        }
        ~ContextScope()
        {
            ds->m_context = savedContext;
            ds->m_contextRow = savedRow;
        }
        ContextScope(const ContextScope&) = delete;
        ContextScope& operator=(const ContextScope&) = delete;
    };

    void declareField(std::unique_ptr<Field> field);
    void beginInsert(bool atEnd);
    void checkActive() const;
    void checkCanModify() const;
    [[noreturn]] void fail(const QString& message) const;
    void bindFields(const QList<FieldDef>& defs);
    void adopt(DataPacket&& packet, bool keepChanges);
    void resetView(int keepRow = -1);
    // The master range of a detail, worked out once for a pass over the rows.
    struct RangeTest {
        bool active = false;
        bool empty = false;
        std::vector<Field*> fields;
        QVariantList values;
    };
    RangeTest rangeTest() const;
    bool acceptsRow(int phys, const RangeTest& range);
    bool acceptsRow(int phys);
    std::vector<int> buildView();
    int sortedPosition(int phys, int skipViewIndex);
    bool lessRow(int a, int b);
    int currentPhys() const;
    int viewIndexOf(int phys) const;
    void moveTo(int viewIndex, bool events);
    Params fetchParams() const;
    QVariantList masterValues() const;
    void masterChanged(bool force);

    // Values of records.
    QVariant readValue(const Field* f) const;
    // Whether readValue would give null, without making the value.
    bool readsNull(const Field* f) const;
    // The stored column readValue would read f from, in f's own type, and the row in it; null
    // when f is read any other way (edit buffer, calculated or looked-up, converted column).
    const dataset::RowColumn* ownColumn(const Field* f, int* phys) const;
    QVariant valueAt(int phys, const Field* f) const;
    QVariant bufferValue(const Field* f) const;
    QVariant lookupValue(const Field* f) const;
    void writeValue(Field* f, const QVariant& converted);
    QVariant oldValueOf(const Field* f) const;
    void focusControlOf(Field* f);
    const QVariantList& calcValues(int phys) const;
    void calculateBuffer();
    QVariantList dataValuesOf(int phys) const;
    std::vector<Field*> fieldList(const QString& names) const;
    bool rowMatches(int phys, const std::vector<Field*>& fields, const QVariantList& values, LocateOptions options) const;
    int lookupRow(const QString& keyFields, const QVariantList& values) const;

    // Change log.
    bool resolvable(const Field* f) const;
    void markChanged(int phys);
    void unmarkChanged(int phys);
    void clearChange(int phys);
    bool buildChange(int phys, DeltaChange* change) const;

    // Notices.
    void notifyActive();
    void notifyState();
    void notifyData();
    void notifyRecord(Field* f);
    void notifyScrolled();
    void notifyUpdateData();
    void observersAboutToInsert(int row);
    void observersInserted();
    void observersAboutToRemove(int row);
    void observersRemoved();
    void observersRowChanged(int row);
    void observersReset();
    void observersCurrent();
    void addObserver(DataSetViewObserver* o) { m_observers.append(o); }
    void removeObserver(DataSetViewObserver* o) { m_observers.removeAll(o); }
    void attachSource(DataSource* s);
    void detachSource(DataSource* s);
    // Number of rows an item model shows: the view plus a record being inserted.
    int modelRowCount() const;
    // The record behind a row of the item model: a row of the store, or -1 for the buffer.
    int modelRowPhys(int modelRow, bool* isBuffer) const;
    int modelCurrentRow() const;

    void fire(const Handler& h) { if (h) h(*this); }
    // The look-ups of fields by name, after the fields changed.
    void indexFieldNames();

    std::shared_ptr<DataSetProvider> m_provider;
    Params m_params;
    QString m_table;
    QList<FieldDef> m_fieldDefs;

    std::vector<std::unique_ptr<Field>> m_owned;
    std::vector<Field*> m_fields;
    QHash<QString, Field*> m_byName;   // lower-case names
    QHash<QString, Field*> m_byExactName;  // the names as written, to the field m_byName gives
    int m_calcSlots = 0;

    dataset::RowStore m_store;
    std::vector<quint8> m_status;
    std::unordered_map<int, QVariantList> m_originals;
    std::vector<int> m_changeOrder;
    mutable std::unordered_map<int, QVariantList> m_calcCache;
    quint32 m_generation = 0;
    quint64 m_version = 0;

    std::vector<int> m_view;
    int m_cur = -1;
    bool m_bof = true;
    bool m_eof = true;

    State m_state = State::Inactive;
    QVariantList m_buffer;
    int m_editRow = -1;
    int m_insertPos = 0;
    bool m_modified = false;
    bool m_cancelling = false;
    bool m_readOnly = false;

    mutable Context m_context = Context::Current;
    mutable int m_contextRow = -1;
    mutable bool m_inCalc = false;
    mutable QVariantList* m_calcTarget = nullptr;
    mutable int m_calcRow = -1;

    bool m_filtered = false;
    QString m_indexFieldNames;
    std::vector<Field*> m_indexFields;

    std::unique_ptr<MasterLink> m_masterLink;
    QString m_masterFieldNames;
    QString m_detailFieldNames;
    QVariantList m_lastMasterValues;
    bool m_fetchOnMasterChange = true;

    mutable QHash<QString, QHash<QString, int>> m_lookupIndex;
    mutable quint64 m_lookupIndexVersion = ~quint64(0);

    QList<QPointer<DataSource>> m_sources;
    QList<DataSetViewObserver*> m_observers;
    int m_disableCount = 0;
    bool m_pendingData = false;
    bool m_pendingReset = false;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(ClientDataSet::LocateOptions)
