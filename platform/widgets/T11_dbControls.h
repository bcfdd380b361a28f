#pragma once
// Unit T11_dbControls: the data-aware controls over a client data set. Include this one header for all of
// them, or one of its parts for less. The grids are in T11_dbGrid.h and T60_dbGrid.h, the drop list that
// fills itself from a table in T11_AdoDB_DropList.h, the older data-aware check box in
// T60_Ctrls_DBCheckBox.h.

#include "T11_dbControls_Buttons.h"
#include "T11_dbControls_Choice.h"
#include "T11_dbControls_Edits.h"
#include "T11_dbControls_Fields.h"
#include "T11_dbControls_Link.h"
#include "T11_dbControls_Memo.h"
#include "T11_dbControls_Tree.h"
