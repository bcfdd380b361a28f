#pragma once
// Errors of the RPC layer itself. ERpcError is a call the other side could not
// make sense of (malformed message, unknown method, wrong arguments, unknown
// session); ERpcConnectionError is a transport that failed (refused, closed,
// timed out), after which the channel must be opened again.

#include "Errors.h"

NORVANTA_DECLARE_EXCEPTION(ERpcError, Exception)
NORVANTA_DECLARE_EXCEPTION(ERpcConnectionError, ERpcError)
