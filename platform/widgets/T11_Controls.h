#pragma once
// Unit T11_Controls: the bilingual controls and the form component. Include this one header for all of
// them, or one of its parts for less.

#include "T11_Controls_Buttons.h"
#include "T11_Controls_Choice.h"
#include "T11_Controls_Edits.h"
#include "T11_Controls_Form.h"
#include "T11_Controls_HotKeys.h"
#include "T11_Controls_Labels.h"
#include "T11_Controls_Pages.h"
#include "T11_Controls_Strings.h"
#include "T11_Guard.h"
