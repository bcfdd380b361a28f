#include "T11_Guard.h"

#include "T11_Messages.h"

void ReportGuardedError(const QString& message) noexcept
{
    try {
        ShowError(message);
    } catch (...) {
        // The message routines do not throw; nothing may leave the guard in any case.
    }
}
