#pragma once
// The handler guard. Qt does not let an exception leave an event handler or a slot, so every handler that
// can throw runs inside guarded(...): the silent abort (`EAbort`, thrown by `ShowErrorAndAbort` after its
// message) ends the handler without a further message; any other error is shown through `ShowError`.
//
//     connect(btnSave, &QAbstractButton::clicked, this, guardedSlot([this] { Save(); }));
//     guarded([&] { ... });   // returns true when the code ran to its end

#include "Errors.h"

#include <QString>
#include <exception>
#include <type_traits>
#include <utility>

// Shows the message of an error caught by the guard; never throws.
void ReportGuardedError(const QString& message) noexcept;

template <class F>
bool guarded(F&& f) noexcept
{
    try {
        std::forward<F>(f)();
        return true;
    } catch (const EAbort&) {
    } catch (const Exception& e) {
        ReportGuardedError(e.message());
    } catch (const std::exception& e) {
        ReportGuardedError(QString::fromUtf8(e.what()));
    } catch (...) {
        ReportGuardedError(QStringLiteral("Unknown error."));
    }
    return false;
}

// A slot or callback that runs f inside the guard, whatever arguments the signal passes along.
template <class F>
auto guardedSlot(F f)
{
    return [f = std::move(f)](auto&&... args) mutable {
        guarded([&] {
            if constexpr (std::is_invocable_v<F&, decltype(args)...>)
                f(std::forward<decltype(args)>(args)...);
            else
                f();
        });
    };
}
