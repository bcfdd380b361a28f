/*
 * Selects the Tx60 generation of the shared grid, which does the work.
 */
#include "T60_dbGrid.h"

#include "T60.h"

Tx60DBGrid::Tx60DBGrid(QWidget* parent)
    : TxCustomDBGrid(parent, TxGridGeneration::Tx60)
{
}

QString Tx60DBGrid::About() const { return T60::VersionText(); }
