#pragma once
// Unit T11: the routine unit of both programs. Include this one header for the
// whole unit, or one of its parts for less.

#include "T11_LetterPairs.h"
#include "T11_BiStrings.h"
#include "T11_Dates.h"
#include "T11_Messages.h"
#include "T11_Routines.h"
