#pragma once
// TDBXCallback: the progress callback a server method reports to while it
// works (the bytes of an upload, the passes of a journal posting). Each report
// is one JSON value.
//
// The wire has no callback frames, so a remote caller asks for the reports
// instead: it passes true for the callback argument (null or false: no
// callback) and receives every report, in order, as a JSON array in the last
// out value of the reply.

#include "Errors.h"
#include "RpcMessage.h"

#include <QJsonArray>
#include <QJsonValue>

#include <functional>
#include <memory>

using TDBXCallback = std::function<void(const QJsonValue&)>;

class TCallbackReports {
public:
    // Reads the callback argument: null, or a Boolean.
    explicit TCallbackReports(const RpcValue& arg) : m_wanted(!arg.isNull() && arg.toBool()) {}

    bool Wanted() const { return m_wanted; }
    // The callback to hand to the method; empty when none was asked for.
    TDBXCallback Callback()
    {
        if (!m_wanted)
            return {};
        return [this](const QJsonValue& report) { m_reports.append(report); };
    }
    // Appends the reports to out when they were asked for.
    void AppendTo(QJsonArray& out) const
    {
        if (m_wanted)
            out.append(m_reports);
    }

private:
    bool m_wanted;
    QJsonArray m_reports;
};
