/*
 * Passes the notices of a client data set on to the attached links and the connected signals. A
 * notice enters through notify(), which calls the links first and then emits the matching signal,
 * if there is one. Source and link point at each other, so whichever is destroyed first clears the
 * other's reference. Activity depends on the data set and on the enabled flag together, and a
 * change of either is announced as Active.
 */
#include "DataSource.h"

#include "ClientDataSet.h"

DataSource::DataSource(QObject* parent)
    : QObject(parent)
{
}

DataSource::DataSource(ClientDataSet* dataSet, QObject* parent)
    : QObject(parent)
{
    setDataSet(dataSet);
}

DataSource::~DataSource()
{
    if (m_dataSet) {
        m_dataSet->detachSource(this);
    }
    // Links are not owned. Those that outlive the source get a null pointer, so their destructors
    // do not call back into it; activeChanged() is not called here.
    const auto links = m_links;
    for (DataLink* link : links) {
        link->m_source = nullptr;
    }
}

void DataSource::setDataSet(ClientDataSet* dataSet)
{
    if (m_dataSet == dataSet) {
        return;
    }
    if (m_dataSet) {
        m_dataSet->detachSource(this);
    }
    m_dataSet = dataSet;
    if (m_dataSet) {
        m_dataSet->attachSource(this);
    }
    notify(Notice::Active);
}

void DataSource::setEnabled(bool enabled)
{
    if (m_enabled == enabled) {
        return;
    }
    m_enabled = enabled;
    notify(Notice::Active);
}

bool DataSource::isActive() const { return m_enabled && m_dataSet && m_dataSet->active(); }

// Tests isActive() first, so a disabled source reports Inactive even while its data set is being
// edited.
DataSetState DataSource::state() const { return isActive() ? m_dataSet->state() : DataSetState::Inactive; }

void DataSource::edit()
{
    // Only Browse leads to edit(): a record already in Edit or Insert is left as it is.
    if (m_autoEdit && isActive() && m_dataSet->state() == DataSetState::Browse) {
        m_dataSet->edit();
    }
}

void DataSource::attachLink(DataLink* link)
{
    if (!m_links.contains(link)) {
        m_links.append(link);
    }
}

void DataSource::detachLink(DataLink* link) { m_links.removeAll(link); }

void DataSource::notify(Notice notice, Field* field)
{
    // Active passes even when disabled, because setEnabled(false) clears the flag before notifying
    // and the controls must still learn of it.
    if (notice != Notice::Active && !m_enabled) {
        return;
    }
    // A handler may attach or detach links while we go through them.
    const auto links = m_links;
    auto each = [&](auto call) {
        for (DataLink* link : links) {
            // The copy keeps the iteration valid; this check skips a link that an earlier handler
            // has detached and perhaps destroyed. A link attached meanwhile waits for the next
            // notice.
            if (m_links.contains(link)) {
                call(link);
            }
        }
    };
    switch (notice) {
    case Notice::Active:
        each([](DataLink* l) { l->activeChanged(); });
        emit activeChanged();
        break;
    case Notice::State:
        each([](DataLink* l) { l->stateChanged(); });
        emit stateChanged();
        break;
    case Notice::Data:
        each([](DataLink* l) { l->dataSetChanged(); });
        emit dataChanged();
        break;
    case Notice::Record:
        each([field](DataLink* l) { l->recordChanged(field); });
        emit recordChanged(field);
        break;
    case Notice::Scrolled:
        each([](DataLink* l) { l->dataSetScrolled(); });
        emit scrolled();
        break;
    // No signal goes with this one. An exception from a link leaves notify() at once, so the
    // remaining links are not asked and the caller sees the refusal.
    case Notice::UpdateData: each([](DataLink* l) { l->updateData(); }); break;
    case Notice::FocusControl: each([field](DataLink* l) { l->focusControl(field); }); break;
    }
}

DataLink::~DataLink()
{
    if (m_source) {
        m_source->detachLink(this);
    }
}

void DataLink::setDataSource(DataSource* source)
{
    if (m_source == source) {
        return;
    }
    if (m_source) {
        m_source->detachLink(this);
    }
    m_source = source;
    if (m_source) {
        m_source->attachLink(this);
    }
    // Called for a null source too, so that a control can clear itself when it is unbound.
    activeChanged();
}

ClientDataSet* DataLink::dataSet() const { return m_source ? m_source->dataSet() : nullptr; }

bool DataLink::active() const { return m_source && m_source->isActive(); }

bool DataLink::editing() const
{
    const DataSetState s = m_source ? m_source->state() : DataSetState::Inactive;
    return s == DataSetState::Edit || s == DataSetState::Insert;
}
