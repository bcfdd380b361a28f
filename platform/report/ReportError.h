#pragma once
// Errors of the report engine: a template that cannot be read, an expression that names
// an unknown field or variable, an output that cannot be written. The message names the
// template file and line where there is one.

#include "Errors.h"

NORVANTA_DECLARE_EXCEPTION(EReportError, Exception)
